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

// Whether `text` is base64 as some encoder may have written it: the alphabet, then at most two "="
// that complete the last group; unpadded text leaves no single character over.
bool IsBase64(std::string_view text) {
  size_t body = text.size();
  while (body > 0 && text.size() - body < 2 && text[body - 1] == '=') --body;
  for (size_t i = 0; i < body; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!alphabet) return false;
  }
  if (body < text.size()) return text.size() % 4 == 0;
  return body % 4 != 1;
}

bool IsPlainText(std::string_view text) {
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

const char* FieldName(F field) {
  switch (field) {
    case F::kTopic: return "ProxyTopic";
    case F::kHostMacID: return "HostMacID";
    case F::kHostKey: return "HostKey";
    case F::kHostDesc: return "HostDesc";
    case F::kIsNewAcc: return "IsNewAcc";
    case F::kProxy: return "Proxy";
    case F::kUdpServerAddress: return "UDP Server address";
    case F::kHostIp: return "HostIp";
    case F::kScriptHostDesc: return "scriptHostDesc";
    case F::kEnableSound: return "EnableSound";
    case F::kHostVersion: return "hostVersion";
    case F::kHostOSDetail: return "HostOSDetail";
    case F::kIsAdminMode: return "IsAdminMode";
    case F::kAccessToken: return "AccessToken";
    case F::kIsLANorTCP: return "IsLANorTCP";
    case F::kHostOsUsername: return "HostOsUsername";
    case F::kCommandTail: return "host password";
    case F::kIgnored:
    case F::kAdminModeByLayout: break;
  }
  return "ignored";
}

// True when the item holds what a launcher writes into `field`.
bool ItemIsSound(F field, std::string_view item, bool unicode_desc) {
  switch (field) {
    case F::kIgnored:
    case F::kAdminModeByLayout: return true;
    case F::kAccessToken:
    case F::kIsLANorTCP: return IsPlainText(item);
    case F::kHostDesc:
    case F::kScriptHostDesc: return unicode_desc ? IsPlainText(item) : IsBase64(item);
    case F::kTopic: {
      for (size_t start = 0;;) {
        const size_t bar = item.find('|', start);
        if (!IsBase64(item.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)))
          return false;
        if (bar == std::string_view::npos) return true;
        start = bar + 1;
      }
    }
    case F::kCommandTail: return IsBase64(item.substr(0, item.find(' ')));
    default: return IsBase64(item);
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

void WipeSecretArguments(std::span<char* const> args) {
  // Where each character of the joined line lives; the blanks between arguments live nowhere.
  std::string line;
  std::vector<char*> where;
  for (size_t i = 1; i < args.size() && args[i]; ++i) {
    if (i > 1) {
      line += ' ';
      where.push_back(nullptr);
    }
    for (char* c = args[i]; *c; ++c) {
      line += *c;
      where.push_back(c);
    }
  }
  // Marker words hold no blank, so cutting them moves no item to another position.
  const std::vector<std::string_view> items = SplitItems(line);
  const size_t spaces = items.size() - 1;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!IsSecret(FieldOfItem(i + 1, spaces))) continue;
    const size_t start = static_cast<size_t>(items[i].data() - line.data());
    for (size_t k = start; k < start + items[i].size(); ++k)
      if (where[k]) *where[k] = '*';
  }
}

std::optional<std::string> FindMissingField(std::string_view line) {
  const size_t items = SplitItems(line).size();
  if (items >= kLauncherFields) return std::nullopt;
  const size_t missing = items + 1;
  const F field = missing <= kPositionalFields ? kFieldOfPosition[missing] : F::kCommandTail;
  return "field " + std::to_string(missing) + " (" + FieldName(field) + ") is missing: the line ends after field " +
         std::to_string(items);
}

std::optional<std::string> ResolveSecretItems(std::string& line, const platform::process::ReceivedSecrets& secrets) {
  const std::vector<std::string_view> items = SplitItems(line);
  const size_t spaces = items.size() - 1;
  std::string resolved;
  bool changed = false;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) resolved += ' ';
    if (!items[i].starts_with(platform::process::kSecretMarkerPrefix)) {
      resolved += items[i];
      continue;
    }
    const std::string field = "field " + std::to_string(i + 1) + " (" + FieldName(FieldOfItem(i + 1, spaces)) + ")";
    const std::optional<std::string> secret = secrets.Resolve(items[i]);
    if (!secret) return field + " names a secret that did not arrive";
    if (secret->find(' ') != std::string::npos || !IsPlainText(*secret))
      return field + " names a secret that holds a blank or a control character";
    resolved += *secret;
    changed = true;
  }
  if (changed) {
    if (resolved.size() > kMaxCommandLine) resolved.resize(kMaxCommandLine);
    line = std::move(resolved);
  }
  return std::nullopt;
}

std::optional<std::string> FindCommandLineFault(std::string_view line, bool IsHostDescUnicode) {
  const std::vector<std::string_view> items = SplitItems(line);
  const size_t spaces = items.size() - 1;
  for (size_t i = 0; i < items.size(); ++i) {
    const F field = FieldOfItem(i + 1, spaces);
    if (ItemIsSound(field, items[i], IsHostDescUnicode)) continue;
    const bool plain = field == F::kAccessToken || field == F::kIsLANorTCP ||
                       (IsHostDescUnicode && (field == F::kHostDesc || field == F::kScriptHostDesc));
    return "field " + std::to_string(i + 1) + " (" + FieldName(field) + ") " +
           (plain ? "holds control characters" : "is not base64");
  }
  return std::nullopt;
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
