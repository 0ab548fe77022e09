#pragma once
// The command line the session service starts the host with: 26 fields separated by single blanks, no
// quoting, some fields of fixed width. ParseCommandLine cuts the texts exactly as the service expects;
// HostCommandLine turns them into the typed values the start-up uses.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

inline constexpr int kCommandLineFieldCount = 26;
using CommandLineFields = std::array<std::string, kCommandLineFieldCount>;  // [0] is field 1

// Where each field lies in the line: its first character and its length.
using CommandLineSpans = std::array<std::pair<size_t, size_t>, kCommandLineFieldCount>;

// Fills `fields` (all cleared first) by the service's cutting rules. False only when the line has no
// blank at all; then field 1 is the whole line. `spans`, when given, receives where each field lies.
bool ParseCommandLine(std::string_view line, CommandLineFields& fields, CommandLineSpans* spans = nullptr);

// The decimal reading the start-up applies to numeric fields: leading white space, one sign, digits up
// to the first other character; no digits give 0. Values beyond 32 bits saturate instead of wrapping.
int32_t ParseDecimal(std::string_view text);

// The numbers of a "main||sound||redirect" port text, in order; empty pieces are skipped.
std::vector<int32_t> SplitIpcPorts(std::string_view text);

// The three loopback ports. A piece that is missing or not a TCP port (1 to 65535) is 0, so a bad
// port never turns into another port by truncation.
struct IpcPorts {
  uint16_t main = 0;
  uint16_t sound = 0;
  uint16_t redirect = 0;
  bool has_main() const { return main != 0; }
};
IpcPorts ToIpcPorts(const std::vector<int32_t>& numbers);

struct HostCommandLine {
  CommandLineFields fields;  // the texts as cut, for the log and the text values below

  bool connection_type_flag = false;  // field 1 is exactly "1"
  int32_t viewer_type = 0;            // 2
  int32_t ack_reqd = 0;               // 3
  int32_t sound_stats = 0;            // 4
  int32_t audio_video_support = 0;    // 5
  int32_t host_pref = 0;              // 6
  IpcPorts ports;                     // 7
  int32_t sync_remote_cursor = 0;     // 8
  int32_t relaunch_host = 0;          // 9
  int32_t sound_continue_running = 0; // 10
  int32_t show_remote_cursor = 0;     // 11
  int32_t selected_monitor = 0;       // 12
  int32_t lan_connection = 0;         // 13: not 0 reports the session as LAN
  int32_t is_relaunch = 0;            // 14
  int32_t content_copy_paste = 0;     // 15
  int32_t session_state = 0;          // 18
  int32_t recording_enabled = 0;      // 19
  int32_t viewer_version = 0;         // 20
  int32_t decode_type = 0;            // 21
  int32_t block_input_status = 0;     // 22
  int32_t session_signout_state = 0;  // 24

  const std::string& ipc_port_text() const { return fields[6]; }
  const std::string& viewer_mac_id() const { return fields[15]; }
  const std::string& monitor_name() const { return fields[16]; }
  const std::string& viewer_proxy_topic() const { return fields[22]; }
  const std::string& resolution() const { return fields[24]; }
  const std::string& viewer_resolution() const { return fields[25]; }

  static HostCommandLine FromFields(const CommandLineFields& fields);
};

// Parses and converts in one step; `had_blank` receives ParseCommandLine's result.
HostCommandLine ParseHostCommandLine(std::string_view line, bool* had_blank = nullptr);

// The older release's line: 22 fields, one service port P in field 7 (sound P + 10, microphone
// redirect P + 20). Fields 12 to 19 are of fixed width (2,1,1,1,12,1,1,1) and the field behind one runs
// from the blank found after that width, so a short field 16 shifts the fields behind it. Fields 23 to
// 26 stay empty. False only when the line has no blank; then field 1 is the whole line.
inline constexpr int kOlderCommandLineFieldCount = 22;
bool ParseOlderCommandLine(std::string_view line, CommandLineFields& fields);
// The three ports from P; one past 65535 is 0, and a bad P gives no port at all.
IpcPorts OlderIpcPorts(int32_t main_port);
HostCommandLine ParseOlderHostCommandLine(std::string_view line, bool* had_blank = nullptr);
// The older release's 22 "CMD : ..." lines, in field order.
std::vector<std::string> OlderCommandLineLogLines(const HostCommandLine& command_line);

// Fields whose values grant access to the session and so never reach a log (numbered from 1).
bool IsSecretCommandLineField(int field_number);
// Overwrites the secret fields with '*' in the program's own argument memory (`args` is argv; the line
// is argv[1] onwards joined by blanks), so no other user reads them in /proc/<pid>/cmdline.
void WipeSecretArguments(std::span<char* const> args);
// What a log shows in place of a secret: nothing for an empty value, a fixed mask otherwise, so the
// log still tells whether the value was given.
std::string RedactSecret(std::string_view value);

// The start-up's "CMD : ..." lines for the 26 fields in order, secrets redacted.
std::vector<std::string> CommandLineLogLines(const HostCommandLine& command_line);
void LogCommandLine(const HostCommandLine& command_line);

}  // namespace host
