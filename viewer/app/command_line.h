#pragma once
// The viewer's command line from the launcher: marker words, then up to 17 space-separated positional
// fields, most of them base64. Older launchers send shorter lines, in which the access token or the
// connection kind is the last item; the field an item carries therefore depends on how many spaces the
// line has (FieldOfItem). The line carries the host key, the access token and the host OS password,
// so anything logged from it goes through the redaction below.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/secret_channel.h"

namespace viewer {

// The start-up copies the line into a 4,000-byte buffer; a longer line is cut to this many bytes.
inline constexpr size_t kMaxCommandLine = 3999;
// A first field holding a vertical bar is read from at most this many characters.
inline constexpr size_t kMaxBarredTopic = 255;
inline constexpr std::string_view kRedacted = "[redacted]";

struct LaunchLine {
  std::string line;  // marker words cut out, at most kMaxCommandLine bytes
  bool IsFromWeb = false;
  bool IsHostDescUnicode = false;
  bool IsInstant = false;
};

// The whole line "H265", exactly, asks for the decoder probe instead of a session.
bool IsProbeCommandLine(std::string_view line);

// Removes the first occurrence of LAUNCH_WEB, HOSTDESC_UNICODE and LAUNCH_INSTANT (in that order, each
// exactly its own characters; the blanks around it stay) and sets the word's flag.
LaunchLine CutMarkerWords(std::string_view raw);

// Rebuilds the Windows-style command line from the program's arguments (argv[1] onwards joined by
// single blanks), which is how the launcher's line arrives on this platform.
std::string CommandLineFromArgs(std::span<const char* const> args);

struct ViewerCommandLine {
  std::string OwnerTopicId{};
  std::string ProxyTopic{};
  std::string HostMacID{};
  std::string HostKey{};
  std::string HostDesc{};
  std::string UdpServerAddress{};
  std::string HostIp{};
  std::string scriptHostDesc{};
  std::string EnableSound{};
  std::string hostVersion{};
  std::string HostOSDetail{};
  std::string AccessToken{};
  std::string IsLANorTCP{};
  std::string HostOsUsername{};
  std::string CommandTail{};  // the host OS password
  int Proxy = 0;
  int IsNewAcc = 1;
  int IsAdminMode = 1;

  bool operator==(const ViewerCommandLine&) const = default;
};

enum class CommandLineField {
  kIgnored,
  kTopic,  // ProxyTopic, or OwnerTopicId|ProxyTopic
  kHostMacID,
  kHostKey,
  kHostDesc,
  kIsNewAcc,
  kProxy,
  kUdpServerAddress,
  kHostIp,
  kScriptHostDesc,
  kEnableSound,
  kHostVersion,
  kHostOSDetail,
  kIsAdminMode,
  kAccessToken,
  kIsLANorTCP,
  kHostOsUsername,
  kCommandTail,          // everything after the 16th space
  kAdminModeByLayout,    // the item is ignored and IsAdminMode becomes 1
};

// The field that item `item` (1-based; item k follows the (k-1)-th space) of a line with `spaces`
// spaces carries.
CommandLineField FieldOfItem(size_t item, size_t spaces);

// The fields of the line (marker words already cut); nothing when it has fewer than four spaces.
std::optional<ViewerCommandLine> ParseCommandLine(std::string_view line, bool IsHostDescUnicode);

// Overwrites, in the program's own argument memory, every character of the items that carry the host
// key, the access token or the host OS password (with '*', so the layout other readers see stays), so
// that other local users cannot read them in /proc/<pid>/cmdline. `args` is argv, argv[0] included;
// call it once the line has been rebuilt with CommandLineFromArgs.
void WipeSecretArguments(std::span<char* const> args);

// The fields a current launcher writes, all of which start-up asks for.
inline constexpr size_t kLauncherFields = 17;

// The first field a line cut short lacks (marker words already cut), as "field 11 (hostVersion) is
// missing: the line ends after field 10"; nothing when all 17 are there. The parser still reads the
// shorter layouts of older launchers, but a viewer given one would only try a relay nobody named
// until its connection time-out ran out.
std::optional<std::string> FindMissingField(std::string_view line);

// Puts in place of each item that is a secret marker the secret it names, which the launcher passed
// beside the line (platform/process/secret_channel.h): the item's text as it would have stood on the
// line. Nothing when every marker was answered; else what is wrong, naming the field, as
// "field 3 (HostKey) names a secret that did not arrive". A secret holding a blank or a control
// character is refused: it would move or break the fields behind it.
std::optional<std::string> ResolveSecretItems(std::string& line, const platform::process::ReceivedSecrets& secrets);

// What is wrong with a line that parses (marker words already cut): the first field whose text a
// launcher never writes — a base64 field that is not base64 (a line cut short ends in one), control
// characters in a plain-text field — as "field 3 (HostKey) is not base64"; nothing when it is sound.
// Unpadded base64 is accepted.
std::optional<std::string> FindCommandLineFault(std::string_view line, bool IsHostDescUnicode);

// The line with the host key, the access token and the host OS password replaced by kRedacted.
std::string RedactCommandLine(std::string_view line);

// The start-up's "CMD : …" log lines for a parsed line, in their order, secrets redacted.
std::vector<std::string> CommandLineLogLines(const LaunchLine& launch, const ViewerCommandLine& fields);

}  // namespace viewer
