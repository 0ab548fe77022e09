#include "viewer/app/command_line.h"

#include <array>

#include "base/base64.h"

namespace viewer {
namespace {

using F = CommandLineField;

// Items 1 to 16 when a space follows them.
constexpr std::array<F, 17> kFieldOfPosition = {
    F::kIgnored,      F::kTopic,          F::kHostMacID,    F::kHostKey,     F::kHostDesc,    F::kIsNewAcc,
    F::kProxy,        F::kUdpServerAddress, F::kHostIp,     F::kScriptHostDesc, F::kEnableSound, F::kHostVersion,
    F::kHostOSDetail, F::kIsAdminMode,    F::kAccessToken,  F::kIsLANorTCP,  F::kHostOsUsername};

// The last item of a line with 4 to 15 spaces: what the older launchers put there.
constexpr std::array<F, 16> kFieldOfLastItem = {
    F::kIgnored,     F::kIgnored,     F::kIgnored,     F::kIgnored,  // fewer than four spaces: no parse
    F::kIgnored,                                                     // 4
    F::kIgnored,                                                     // 5
    F::kUdpServerAddress,                                            // 6
    F::kIgnored,                                                     // 7
    F::kAccessToken, F::kAccessToken, F::kAccessToken, F::kAccessToken,  // 8 to 11
    F::kAdminModeByLayout,                                           // 12
    F::kAccessToken,                                                 // 13
    F::kIsLANorTCP,                                                  // 14
    F::kIgnored};                                                    // 15

constexpr size_t kPositionalFields = 16;

constexpr std::string_view kMarkerWords[] = {"LAUNCH_WEB", "HOSTDESC_UNICODE", "LAUNCH_INSTANT"};

// Items of the line: split at the first 16 spaces; the 17th item keeps any further spaces.
std::vector<std::string_view> SplitItems(std::string_view line) {
  std::vector<std::string_view> items;
  size_t start = 0;
  while (items.size() < kPositionalFields) {
    size_t space = line.find(' ', start);
    if (space == std::string_view::npos) break;
    items.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  items.push_back(line.substr(start));
  return items;
}

bool IsSecret(F field) { return field == F::kHostKey || field == F::kAccessToken || field == F::kCommandTail; }

void ReadTopic(std::string_view item, ViewerCommandLine& out) {
  if (item.find('|') == std::string_view::npos) {
    out.ProxyTopic = base::Base64Decode(item);
    return;
  }
  item = item.substr(0, kMaxBarredTopic);
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= item.size() && parts.size() < 2) {
    size_t bar = item.find('|', start);
    std::string_view part = item.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (!part.empty()) parts.push_back(part);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (parts.size() > 0) out.OwnerTopicId = base::Base64Decode(parts[0]);
  if (parts.size() > 1) out.ProxyTopic = base::Base64Decode(parts[1]);
}

void ReadField(F field, std::string_view item, bool unicode_desc, ViewerCommandLine& out) {
  auto b64 = [&] { return base::Base64Decode(item); };
  switch (field) {
    case F::kIgnored: break;
    case F::kTopic: ReadTopic(item, out); break;
    case F::kHostMacID: out.HostMacID = b64(); break;
    case F::kHostKey: out.HostKey = b64(); break;
    case F::kHostDesc: out.HostDesc = unicode_desc ? std::string(item) : b64(); break;
    case F::kIsNewAcc: out.IsNewAcc = b64() == "1" ? 1 : 0; break;
    case F::kProxy: if (b64() == "1") out.Proxy = 1; break;
    case F::kUdpServerAddress: out.UdpServerAddress = b64(); break;
    case F::kHostIp: out.HostIp = b64(); break;
    case F::kScriptHostDesc: out.scriptHostDesc = unicode_desc ? std::string(item) : b64(); break;
    case F::kEnableSound: out.EnableSound = b64(); break;
    case F::kHostVersion: out.hostVersion = b64(); break;
    case F::kHostOSDetail: out.HostOSDetail = b64(); break;
    case F::kIsAdminMode: out.IsAdminMode = b64() == "1" ? 1 : 0; break;
    case F::kAccessToken: out.AccessToken = std::string(item); break;
    case F::kIsLANorTCP: out.IsLANorTCP = std::string(item); break;
    case F::kHostOsUsername: out.HostOsUsername = b64(); break;
    case F::kCommandTail: out.CommandTail = b64(); break;
    case F::kAdminModeByLayout: out.IsAdminMode = 1; break;
  }
}

std::string Redact(const std::string& value) { return value.empty() ? std::string() : std::string(kRedacted); }

}  // namespace

bool IsProbeCommandLine(std::string_view line) { return line == "H265"; }

LaunchLine CutMarkerWords(std::string_view raw) {
  LaunchLine out;
  out.line = std::string(raw);
  bool* flags[] = {&out.IsFromWeb, &out.IsHostDescUnicode, &out.IsInstant};
  for (size_t i = 0; i < std::size(kMarkerWords); ++i) {
    size_t at = out.line.find(kMarkerWords[i]);
    if (at == std::string::npos) continue;
    *flags[i] = true;
    out.line.erase(at, kMarkerWords[i].size());
  }
  if (out.line.size() > kMaxCommandLine) out.line.resize(kMaxCommandLine);
  return out;
}

std::string CommandLineFromArgs(std::span<const char* const> args) {
  std::string line;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!args[i]) break;
    if (i > 1) line += ' ';
    line += args[i];
  }
  return line;
}

CommandLineField FieldOfItem(size_t item, size_t spaces) {
  if (item == 0) return F::kIgnored;
  if (item <= spaces && item <= kPositionalFields) return kFieldOfPosition[item];
  if (spaces >= kPositionalFields) return item == kPositionalFields + 1 ? F::kCommandTail : F::kIgnored;
  if (item != spaces + 1) return F::kIgnored;
  // A line too short to parse still names its first items; redaction relies on that.
  if (spaces < 4) return kFieldOfPosition[item];
  return kFieldOfLastItem[spaces];
}

std::optional<ViewerCommandLine> ParseCommandLine(std::string_view line, bool IsHostDescUnicode) {
  const std::vector<std::string_view> items = SplitItems(line);
  const size_t spaces = items.size() - 1;
  if (spaces < 4) return std::nullopt;
  ViewerCommandLine out;
  for (size_t i = 0; i < items.size(); ++i) ReadField(FieldOfItem(i + 1, spaces), items[i], IsHostDescUnicode, out);
  return out;
}

std::string RedactCommandLine(std::string_view line) {
  const std::vector<std::string_view> items = SplitItems(line);
  const size_t spaces = items.size() - 1;
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    if (IsSecret(FieldOfItem(i + 1, spaces)) && !items[i].empty()) out += kRedacted;
    else out += items[i];
  }
  return out;
}

std::vector<std::string> CommandLineLogLines(const LaunchLine& launch, const ViewerCommandLine& f) {
  auto text = [](const char* name, const std::string& value) { return std::string("CMD : ") + name + " : " + value; };
  auto number = [](const char* name, int value) { return std::string("CMD : ") + name + " : " + std::to_string(value); };
  return {
      "CMD :  " + RedactCommandLine(launch.line),
      text("ProxyTopic", f.ProxyTopic),
      text("HostMacID", f.HostMacID),
      text("HostDesc", f.HostDesc),
      text("UDP Server address", f.UdpServerAddress),
      number("Proxy", f.Proxy),
      number("IsNewAcc", f.IsNewAcc),
      text("AccessToken", Redact(f.AccessToken)),
      text("scriptHostDesc", f.scriptHostDesc),
      text("HostIp", f.HostIp),
      text("EnableSound", f.EnableSound),
      text("hostVersion", f.hostVersion),
      text("HostOSDetail", f.HostOSDetail),
      text("IsLANorTCP", f.IsLANorTCP),
      text("HostOsUsername", f.HostOsUsername),
      number("IsHostDescUnicode", launch.IsHostDescUnicode),
      number("IsFromWeb", launch.IsFromWeb),
      number("IsInstant", launch.IsInstant),
      text("OwnerTopicId", f.OwnerTopicId),
      number("IsAdminMode", f.IsAdminMode),
  };
}

}  // namespace viewer
