#include "host/app/host_command_line.h"

#include <algorithm>
#include <climits>

#include "base/logger.h"

namespace host {
namespace {

constexpr size_t npos = std::string_view::npos;

// Log labels with their separators, as the service's support tools grep for them. Fields 1 and 13 share
// a label.
constexpr std::array<const char*, kCommandLineFieldCount> kLabels = {
    "Connection Type : ",
    "Viewer Type : ",
    "AckReqd : ",
    "Sound Stats : ",
    "Is Audio video support\t: ",
    "Host pref from viewer : ",
    "IPC Port No : ",
    "Sync Remote cursor\t: ",
    "Relaunch Host : ",
    "Sound Continue Running\t: ",
    "Show Remote Cursor\t: ",
    "Selected monitor no : ",
    "Connection Type : ",
    "Is Relaunch : ",
    "Is Content copy paste Enabled : ",
    "Viewer MAC ID : ",
    "Monitor Name : ",
    "Session State : ",
    "Is Recording Enabled : ",
    "Current viewer version : ",
    "Current Decode Type : ",
    "Block Input Status : ",
    "Viewer Proxy Topic : ",
    "Session Signout State : ",
    "Resolution received from Client : ",
    "Viewer Resolution received from Client : ",
};

constexpr int kSignoutStateField = 24;  // the one field logged as a number
constexpr int kProxyTopicField = 23;    // names the session's relay channel

// The cursor of the cutting rules: `blank` is the position of the blank that ended the previous field.
class Cutter {
 public:
  Cutter(std::string_view line, CommandLineFields& fields, CommandLineSpans* spans)
      : line_(line), fields_(fields), spans_(spans) {}

  // A field that runs to the next blank. False when no blank follows (the field took the rest).
  bool Free(int k, size_t start) {
    start = std::min(start, line_.size());
    size_t next = line_.find(' ', start);
    if (next == npos) {
      Set(k, start, npos);
      return false;
    }
    Set(k, start, next - start);
    blank_ = next;
    return true;
  }

  // A field of fixed width, cut to it even at the end of the line; the next blank is still searched
  // from the field's first character, so a short or long value never shifts the fields behind it.
  bool Fixed(int k, size_t width) {
    const size_t start = std::min(blank_ + 1, line_.size());
    Set(k, start, width);
    return Advance(start);
  }

  // One character when a blank follows it, else the rest of the line.
  bool FixedOrRest(int k, size_t width) {
    const size_t start = std::min(blank_ + 1, line_.size());
    if (line_.find(' ', start) == npos) {
      Set(k, start, npos);
      return false;
    }
    Set(k, start, width);
    return Advance(start);
  }

  bool Advance(size_t start) {
    size_t next = line_.find(' ', start);
    if (next == npos) return false;
    blank_ = next;
    return true;
  }

  size_t blank() const { return blank_; }

 private:
  void Set(int k, size_t start, size_t length) {
    const std::string_view text = line_.substr(start, length);
    fields_[k - 1] = std::string(text);
    if (spans_) (*spans_)[k - 1] = {start, text.size()};
  }

  std::string_view line_;
  CommandLineFields& fields_;
  CommandLineSpans* spans_;
  size_t blank_ = 0;
};

}  // namespace

bool ParseCommandLine(std::string_view line, CommandLineFields& fields, CommandLineSpans* spans) {
  for (auto& f : fields) f.clear();
  if (spans) spans->fill({0, 0});
  Cutter cut(line, fields, spans);
  if (!cut.Free(1, 0)) return false;
  for (int k = 2; k <= 11; ++k) {
    if (!cut.Free(k, cut.blank() + 1)) return true;
  }
  if (!cut.Fixed(12, 2)) return true;
  for (int k = 13; k <= 15; ++k) {
    if (!cut.Fixed(k, 1)) return true;
  }
  if (!cut.Free(16, cut.blank() + 1)) return true;
  if (!cut.Fixed(17, 1)) return true;
  if (!cut.Fixed(18, 1)) return true;
  const size_t before_19 = cut.blank();
  if (!cut.Fixed(19, 1)) return true;
  // Field 20 is found by position, not by the blank behind field 19: the service always writes field 19
  // as one character.
  if (!cut.Free(20, before_19 + 3)) return true;
  if (!cut.FixedOrRest(21, 1)) return true;
  if (!cut.FixedOrRest(22, 1)) return true;
  if (!cut.FixedOrRest(23, 10)) return true;
  if (!cut.FixedOrRest(24, 1)) return true;
  if (!cut.Free(25, cut.blank() + 1)) return true;
  cut.Free(26, cut.blank() + 1);
  return true;
}

bool ParseOlderCommandLine(std::string_view line, CommandLineFields& fields) {
  for (auto& f : fields) f.clear();
  auto cut = [&](int k, size_t start, size_t length) {
    start = std::min(start, line.size());
    fields[k - 1] = std::string(line.substr(start, length));
  };
  size_t blank = line.find(' ');
  if (blank == npos) {
    cut(1, 0, npos);
    return false;
  }
  cut(1, 0, blank);
  for (int k = 2; k <= 11; ++k) {
    const size_t start = blank + 1;
    const size_t next = line.find(' ', std::min(start, line.size()));
    cut(k, start, next == npos ? npos : next - start);
    if (next == npos) return true;
    blank = next;
  }
  static constexpr size_t kWidths[] = {2, 1, 1, 1, 12, 1, 1, 1};  // fields 12 to 19
  size_t blank_after_18 = npos;
  for (int k = 12; k <= 19; ++k) {
    const size_t start = blank + 1;
    const size_t width = kWidths[k - 12];
    cut(k, start, width);
    if (k == 19) break;
    const size_t next = line.find(' ', std::min(start + width, line.size()));
    if (next == npos) {
      // The blank before the next field is missing: it takes the rest from this field's start.
      cut(k + 1, start, npos);
      return true;
    }
    blank = next;
    if (k == 18) blank_after_18 = next;
  }
  // Field 20 is found by position: field 19 is always one character and a blank.
  {
    const size_t start = blank_after_18 + 3;
    const size_t next = line.find(' ', std::min(start, line.size()));
    cut(20, start, next == npos ? npos : next - start);
    if (next == npos) return true;
    blank = next;
  }
  for (int k = 21; k <= 22; ++k) {
    const size_t start = std::min(blank + 1, line.size());
    const size_t next = line.find(' ', start);
    if (next == npos) {
      cut(k, start, npos);
      return true;
    }
    cut(k, start, 1);
    blank = next;
  }
  return true;
}

IpcPorts OlderIpcPorts(int32_t main_port) {
  // Without a real P there is no service to derive the other two from.
  if (main_port < 1 || main_port > 65535) return IpcPorts{};
  const int64_t p = main_port;
  return ToIpcPorts({main_port, static_cast<int32_t>(std::min<int64_t>(p + 10, INT32_MAX)),
                     static_cast<int32_t>(std::min<int64_t>(p + 20, INT32_MAX))});
}

HostCommandLine ParseOlderHostCommandLine(std::string_view line, bool* had_blank) {
  CommandLineFields fields;
  const bool ok = ParseOlderCommandLine(line, fields);
  if (had_blank) *had_blank = ok;
  HostCommandLine c = HostCommandLine::FromFields(fields);
  c.ports = OlderIpcPorts(ParseDecimal(fields[6]));
  return c;
}

std::vector<std::string> OlderCommandLineLogLines(const HostCommandLine& command_line) {
  static constexpr std::array<const char*, kOlderCommandLineFieldCount> kOlderLabels = {
      "Connection Type : ",
      "Viewer Type : ",
      "AckReqd : ",
      "Sound\t: ",
      "Is Audio video support\t: ",
      "Host pref from viewer : ",
      "IPC Port No : ",
      "Sync Remote cursor\t: ",
      "Relaunch Host\t: ",
      "Sound Continue Running\t: ",
      "Show Remote Cursor\t: ",
      "Selected monitor no : ",
      "Connection Type : ",
      "Is Relaunch : ",
      "Is Content copy paste Enabled\t: ",
      "Viewer MAC ID\t: ",
      "Monitor Name : ",
      "Session State\t: ",
      "Is Recording Enabled : ",
      "CUrrent viewer VIEWER_VERSION : ",
      "CUrrent DECODER_TYPE : ",
      "BlockRemoteInput : ",
  };
  std::vector<std::string> lines;
  lines.reserve(kOlderCommandLineFieldCount);
  for (int k = 1; k <= kOlderCommandLineFieldCount; ++k)
    lines.push_back(std::string("CMD : ") + kOlderLabels[k - 1] + command_line.fields[k - 1]);
  return lines;
}

int32_t ParseDecimal(std::string_view text) {
  size_t i = 0;
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) break;  // saturated; the rest cannot matter
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::vector<int32_t> SplitIpcPorts(std::string_view text) {
  std::vector<int32_t> out;
  size_t start = 0;
  for (;;) {
    size_t sep = text.find("||", start);
    std::string_view piece = text.substr(start, sep == npos ? npos : sep - start);
    if (!piece.empty()) out.push_back(ParseDecimal(piece));
    if (sep == npos) break;
    start = sep + 2;
  }
  return out;
}

IpcPorts ToIpcPorts(const std::vector<int32_t>& numbers) {
  auto port = [&](size_t i) -> uint16_t {
    if (i >= numbers.size() || numbers[i] < 1 || numbers[i] > 65535) return 0;
    return static_cast<uint16_t>(numbers[i]);
  };
  return IpcPorts{port(0), port(1), port(2)};
}

HostCommandLine HostCommandLine::FromFields(const CommandLineFields& fields) {
  HostCommandLine c;
  c.fields = fields;
  auto num = [&](int k) { return ParseDecimal(fields[k - 1]); };
  c.connection_type_flag = fields[0] == "1";
  c.viewer_type = num(2);
  c.ack_reqd = num(3);
  c.sound_stats = num(4);
  c.audio_video_support = num(5);
  c.host_pref = num(6);
  c.ports = ToIpcPorts(SplitIpcPorts(fields[6]));
  c.sync_remote_cursor = num(8);
  c.relaunch_host = num(9);
  c.sound_continue_running = num(10);
  c.show_remote_cursor = num(11);
  c.selected_monitor = num(12);
  c.lan_connection = num(13);
  c.is_relaunch = num(14);
  c.content_copy_paste = num(15);
  c.session_state = num(18);
  c.recording_enabled = num(19);
  c.viewer_version = num(20);
  c.decode_type = num(21);
  c.block_input_status = num(22);
  c.session_signout_state = num(24);
  return c;
}

HostCommandLine ParseHostCommandLine(std::string_view line, bool* had_blank) {
  CommandLineFields fields;
  bool ok = ParseCommandLine(line, fields);
  if (had_blank) *had_blank = ok;
  return HostCommandLine::FromFields(fields);
}

bool IsSecretCommandLineField(int field_number) { return field_number == kProxyTopicField; }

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
  CommandLineFields fields;
  CommandLineSpans spans;
  ParseCommandLine(line, fields, &spans);
  for (int k = 1; k <= kCommandLineFieldCount; ++k) {
    if (!IsSecretCommandLineField(k)) continue;
    const auto [start, length] = spans[static_cast<size_t>(k - 1)];
    // A short value's fixed width runs into the next field: the secret ends at the blank.
    for (size_t i = start; i < start + length && where[i]; ++i) *where[i] = '*';
  }
}

std::string RedactSecret(std::string_view value) { return value.empty() ? std::string() : std::string("********"); }

std::vector<std::string> CommandLineLogLines(const HostCommandLine& command_line) {
  std::vector<std::string> lines;
  lines.reserve(kCommandLineFieldCount);
  for (int k = 1; k <= kCommandLineFieldCount; ++k) {
    std::string line = "CMD : ";
    line += kLabels[k - 1];
    if (k == kSignoutStateField) {
      line += std::to_string(command_line.session_signout_state);
    } else if (IsSecretCommandLineField(k)) {
      line += RedactSecret(command_line.fields[k - 1]);
    } else {
      line += command_line.fields[k - 1];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void LogCommandLine(const HostCommandLine& command_line) {
  for (const std::string& line : CommandLineLogLines(command_line)) WriteLog(0, "%s", line.c_str());
}

}  // namespace host
