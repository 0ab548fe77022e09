#include "host/app/host_command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr const char* kFullLine =
    "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0 700 1 0 ABCDEFGHIJ 0 1920*1080 1280*720";

// Each case: a line, the parser's result and the fields expected by number; every field not named must
// be empty.
struct Case {
  const char* name;
  std::string line;
  bool result;
  std::map<int, std::string> fields;
};

std::map<int, std::string> FullFields() {
  return {{1, "1"},     {2, "11"},       {3, "1"},  {4, "1"},  {5, "0"},  {6, "0"},  {7, "5000||5001||5002"},
          {8, "0"},     {9, "0"},        {10, "1"}, {11, "1"}, {12, "1 "}, {13, "0"}, {14, "0"},
          {15, "1"},    {16, "AA-BB-CC"}, {17, "0"}, {18, "0"}, {19, "0"}, {20, "700"}, {21, "1"},
          {22, "0"},    {23, "ABCDEFGHIJ"}, {24, "0"}, {25, "1920*1080"}, {26, "1280*720"}};
}

std::map<int, std::string> Upto(int last, std::map<int, std::string> all) {
  std::map<int, std::string> out;
  for (auto& [k, v] : all) {
    if (k <= last) out[k] = v;
  }
  return out;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"all 26 fields", kFullLine, true, FullFields()});
  cases.push_back({"no blank", "1", false, {{1, "1"}}});
  cases.push_back({"no blank, longer text", "abc||def", false, {{1, "abc||def"}}});
  cases.push_back({"ends after field 13", "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0", true, Upto(13, FullFields())});
  cases.push_back({"ends after field 19", "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0", true,
                   Upto(19, FullFields())});
  {
    auto f = FullFields();
    f[12] = "12";  // cut to two characters; field 13 still follows the blank behind all three
    cases.push_back({"three-character field 12",
                     "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 123 0 0 1 AA-BB-CC 0 0 0 700 1 0 ABCDEFGHIJ 0 1920*1080 "
                     "1280*720",
                     true, f});
  }
  {
    auto f = FullFields();
    f[23] = "ABCDEFGH 0";  // the topic's width runs into the blank and field 24
    cases.push_back({"eight-character topic",
                     "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0 700 1 0 ABCDEFGH 0 1920*1080 1280*720",
                     true, f});
  }
  cases.push_back({"ends in field 7", "1 11 1 1 0 0 5000||5001", true,
                   {{1, "1"}, {2, "11"}, {3, "1"}, {4, "1"}, {5, "0"}, {6, "0"}, {7, "5000||5001"}}});
  {
    auto f = Upto(11, FullFields());
    f[12] = "12";  // fixed width holds at the end of the line too
    cases.push_back({"ends in a long field 12", "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 123", true, f});
  }
  {
    auto f = Upto(20, FullFields());
    f[21] = "17";  // a field 21 that no blank follows takes the rest of the line
    cases.push_back({"ends in field 21", "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0 700 17", true, f});
  }
  {
    auto f = Upto(22, FullFields());
    f[23] = "ABCDEFGHIJKL";  // a topic at the end of the line is not cut
    cases.push_back({"ends in field 23",
                     "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0 700 1 0 ABCDEFGHIJKL", true, f});
  }
  {
    auto f = FullFields();
    cases.push_back({"text after field 26 is ignored", std::string(kFullLine) + " extra more", true, f});
  }
  {
    // An empty field 16 (two blanks) keeps the fields behind it in place.
    auto f = FullFields();
    f[16] = "";
    cases.push_back({"empty MAC id",
                     "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1  0 0 0 700 1 0 ABCDEFGHIJ 0 1920*1080 1280*720",
                     true, f});
  }
  cases.push_back({"line ends with a blank after field 1", "1 ", true, {{1, "1"}}});
  cases.push_back({"empty line", "", false, {}});
  return cases;
}

TEST(HostCommandLine, CutsFieldsAsTheServiceWritesThem) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    host::CommandLineFields fields;
    fields.fill("stale");
    EXPECT_EQ(host::ParseCommandLine(c.line, fields), c.result);
    for (int k = 1; k <= host::kCommandLineFieldCount; ++k) {
      auto it = c.fields.find(k);
      EXPECT_EQ(fields[k - 1], it == c.fields.end() ? "" : it->second) << "field " << k;
    }
  }
}

TEST(HostCommandLine, TypedRecordOfTheFullLine) {
  bool had_blank = false;
  host::HostCommandLine c = host::ParseHostCommandLine(kFullLine, &had_blank);
  EXPECT_TRUE(had_blank);
  EXPECT_TRUE(c.connection_type_flag);
  EXPECT_EQ(c.viewer_type, 11);
  EXPECT_EQ(c.ack_reqd, 1);
  EXPECT_EQ(c.sound_stats, 1);
  EXPECT_EQ(c.ports.main, 5000);
  EXPECT_EQ(c.ports.sound, 5001);
  EXPECT_EQ(c.ports.redirect, 5002);
  EXPECT_EQ(c.sound_continue_running, 1);
  EXPECT_EQ(c.show_remote_cursor, 1);
  EXPECT_EQ(c.selected_monitor, 1);  // "1 " reads as 1
  EXPECT_EQ(c.lan_connection, 0);
  EXPECT_EQ(c.content_copy_paste, 1);
  EXPECT_EQ(c.viewer_mac_id(), "AA-BB-CC");
  EXPECT_EQ(c.viewer_version, 700);
  EXPECT_EQ(c.decode_type, 1);
  EXPECT_EQ(c.viewer_proxy_topic(), "ABCDEFGHIJ");
  EXPECT_EQ(c.session_signout_state, 0);
  EXPECT_EQ(c.resolution(), "1920*1080");
  EXPECT_EQ(c.viewer_resolution(), "1280*720");
}

TEST(HostCommandLine, ConnectionTypeFlagOnlyForExactlyOne) {
  for (auto [field, flag] : std::vector<std::pair<const char*, bool>>{{"1", true}, {"01", false}, {"1x", false}, {"0", false}}) {
    auto c = host::ParseHostCommandLine(std::string(field) + " 11");
    EXPECT_EQ(c.connection_type_flag, flag) << field;
  }
}

TEST(HostCommandLine, AbsentFieldsReadAsZero) {
  auto c = host::ParseHostCommandLine("1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 1");
  EXPECT_EQ(c.lan_connection, 1);
  EXPECT_EQ(c.is_relaunch, 0);
  EXPECT_EQ(c.viewer_version, 0);
  EXPECT_TRUE(c.viewer_resolution().empty());
}

TEST(ParseDecimal, FollowsTheCRulesWithoutOverflow) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"700", 700},   {"  -12", -12},  {"+7", 7},          {"1 ", 1},
               {"12abc", 12},  {"abc", 0},      {"", 0},            {"-", 0},
               {"\t 42", 42},  {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX},
               {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN}, {"99999999999999999999", INT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(host::ParseDecimal(c.text), c.value) << c.text;
}

TEST(SplitIpcPorts, PiecesInOrderEmptyOnesSkipped) {
  struct {
    const char* text;
    std::vector<int32_t> numbers;
  } cases[] = {
      {"5000||5001||5002", {5000, 5001, 5002}},
      {"5000||5001", {5000, 5001}},
      {"5000||||5002", {5000, 5002}},
      {"||5000||", {5000}},
      {"", {}},
      {"5000", {5000}},
      {" 5000||-1||x", {5000, -1, 0}},
      {"5000|5001||5002", {5000, 5002}},
  };
  for (const auto& c : cases) EXPECT_EQ(host::SplitIpcPorts(c.text), c.numbers) << c.text;
}

TEST(SplitIpcPorts, OnlyRealPortsBecomePorts) {
  struct {
    const char* text;
    uint16_t main, sound, redirect;
  } cases[] = {
      {"5000||5001||5002", 5000, 5001, 5002},
      {"5000||5001", 5000, 5001, 0},
      {"70000||5001||5002", 0, 5001, 5002},  // not truncated to 4464
      {"0||-5||65535", 0, 0, 65535},
      {"junk", 0, 0, 0},
  };
  for (const auto& c : cases) {
    host::IpcPorts p = host::ToIpcPorts(host::SplitIpcPorts(c.text));
    EXPECT_EQ(p.main, c.main) << c.text;
    EXPECT_EQ(p.sound, c.sound) << c.text;
    EXPECT_EQ(p.redirect, c.redirect) << c.text;
  }
}

TEST(HostCommandLine, LogLinesCarryLabelsAndHideTheTopic) {
  auto lines = host::CommandLineLogLines(host::ParseHostCommandLine(kFullLine));
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], "CMD : Connection Type : 1");
  EXPECT_EQ(lines[4], "CMD : Is Audio video support\t: 0");
  EXPECT_EQ(lines[6], "CMD : IPC Port No : 5000||5001||5002");
  EXPECT_EQ(lines[11], "CMD : Selected monitor no : 1 ");
  EXPECT_EQ(lines[12], "CMD : Connection Type : 0");
  EXPECT_EQ(lines[15], "CMD : Viewer MAC ID : AA-BB-CC");
  EXPECT_EQ(lines[22], "CMD : Viewer Proxy Topic : ********");
  EXPECT_EQ(lines[23], "CMD : Session Signout State : 0");
  EXPECT_EQ(lines[25], "CMD : Viewer Resolution received from Client : 1280*720");
  for (const auto& l : lines) EXPECT_EQ(l.find("ABCDEFGHIJ"), std::string::npos) << l;
}

TEST(HostCommandLine, SignoutStateIsLoggedAsItsNumber) {
  auto lines = host::CommandLineLogLines(host::ParseHostCommandLine(
      "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0 700 1 0 ABCDEFGHIJ x"));
  EXPECT_EQ(lines[23], "CMD : Session Signout State : 0");
  EXPECT_EQ(lines[22], "CMD : Viewer Proxy Topic : ********");
  auto empty = host::CommandLineLogLines(host::ParseHostCommandLine("1 11"));
  EXPECT_EQ(empty[22], "CMD : Viewer Proxy Topic : ");  // absent stays visibly absent
}

}  // namespace

namespace {

// Lines of blanks and short tokens in every arrangement the service could garble: the cutting never
// reads outside the line and never gives a fixed field more than its width unless it ended the line.
TEST(HostCommandLine, ArbitraryLinesKeepFixedWidths) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const char alphabet[] = {' ', ' ', ' ', '1', '7', 'a', '|', '-'};
  for (int round = 0; round < 20000; ++round) {
    std::string line(next() % 80, ' ');
    for (char& c : line) c = alphabet[(next() >> 8) % sizeof alphabet];
    host::CommandLineFields f;
    bool ok = host::ParseCommandLine(line, f);
    EXPECT_EQ(ok, line.find(' ') != std::string::npos);
    if (!ok) {
      EXPECT_EQ(f[0], line);
    }
    EXPECT_LE(f[11].size(), 2u) << line;
    for (int k : {13, 14, 15, 17, 18, 19}) EXPECT_LE(f[k - 1].size(), 1u) << line;
    // Every field is a piece of the line.
    for (const auto& s : f) EXPECT_NE(line.find(s), std::string::npos) << line;
  }
}

// Every local user can read a process's command line: the host stars out the session's relay topic in
// its own arguments once it has read them, and every other argument keeps its text and place.
TEST(HostCommandLine, WipeSecretArgumentsStarsOutOnlyTheTopic) {
  struct WipeCase {
    const char* name;
    std::string line, expected;
  };
  const std::string before = "1 11 1 1 0 0 5000||5001||5002 0 0 1 1 1 0 0 1 AA-BB-CC 0 0 0 700 1 0 ";
  const WipeCase cases[] = {
      {"all 26 fields", kFullLine, before + "********** 0 1920*1080 1280*720"},
      {"a short topic ends at its blank", before + "ABCDEFGH 0 1920*1080 1280*720",
       before + "******** 0 1920*1080 1280*720"},
      {"the topic takes the rest of the line", before + "ABCDEFGHIJKL", before + "************"},
      {"a line that stops before the topic", "1 11 1 1 0 0 5000||5001||5002 0 0 1",
       "1 11 1 1 0 0 5000||5001||5002 0 0 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The service's blanks split the line into arguments as a shell would; argv[0] is the program.
    std::vector<std::string> storage = {"ZovizuvoDesktop"};
    for (size_t start = 0; start <= c.line.size();) {
      const size_t blank = std::min(c.line.find(' ', start), c.line.size());
      storage.push_back(c.line.substr(start, blank - start));
      start = blank + 1;
    }
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    host::WipeSecretArguments(std::span<char* const>(argv.data(), storage.size()));
    std::string joined;
    for (size_t i = 1; i < storage.size(); ++i) joined += (i > 1 ? " " : "") + std::string(argv[i]);
    EXPECT_EQ(joined, c.expected);
  }
}

}  // namespace

namespace {

constexpr const char* kOlderLine = "1 11 1 1 0 0 5000 0 0 1 1 01 0 0 1 AABBCCDDEEFF 2 0 0 7695 1 0";

std::map<int, std::string> OlderFields() {
  return {{1, "1"},  {2, "11"}, {3, "1"},  {4, "1"},  {5, "0"},  {6, "0"},  {7, "5000"}, {8, "0"},
          {9, "0"},  {10, "1"}, {11, "1"}, {12, "01"}, {13, "0"}, {14, "0"}, {15, "1"}, {16, "AABBCCDDEEFF"},
          {17, "2"}, {18, "0"}, {19, "0"}, {20, "7695"}, {21, "1"}, {22, "0"}};
}

std::map<int, std::string> With(std::map<int, std::string> base, const std::map<int, std::string>& changes) {
  for (const auto& [k, v] : changes) {
    if (v.empty()) {
      base.erase(k);
    } else {
      base[k] = v;
    }
  }
  return base;
}

}  // namespace

TEST(OlderCommandLine, CutsTheTwentyTwoFields) {
  const std::string head = "1 11 1 1 0 0 5000 0 0 1 1 ";
  const std::vector<Case> cases = {
      {"all 22 fields", kOlderLine, true, OlderFields()},
      {"no blank", "abc", false, {{1, "abc"}}},
      // Field 16 always takes 12 characters: a short MAC takes the fields behind it and shifts the rest.
      {"short field 16", head + "01 0 0 1 AABBCC 2 0 0 7695 1 0", true,
       With(Upto(15, OlderFields()), {{16, "AABBCC 2 0 0"}, {17, "7"}, {18, "1"}, {19, "0"}})},
      // The blank before field 14 is missing: it takes the rest from field 13's start.
      {"missing blank before 14", head + "01 0", true, With(Upto(13, OlderFields()), {{14, "0"}})},
      {"missing blank before 13", head + "01", true, With(Upto(12, OlderFields()), {{13, "01"}})},
      {"ends in field 20", head + "01 0 0 1 AABBCCDDEEFF 2 0 0 7695", true, Upto(20, OlderFields())},
      // Fields 21 and 22 take one character only when a blank follows.
      {"long field 21 ends the line", head + "01 0 0 1 AABBCCDDEEFF 2 0 0 7695 12", true,
       With(Upto(20, OlderFields()), {{21, "12"}})},
      {"long field 22 is kept whole", head + "01 0 0 1 AABBCCDDEEFF 2 0 0 7695 1 05", true,
       With(OlderFields(), {{22, "05"}})},
      {"blank after field 22", head + "01 0 0 1 AABBCCDDEEFF 2 0 0 7695 1 05 x", true,
       With(OlderFields(), {{22, "0"}})},
      // Field 20 begins two characters after the blank behind field 18, whatever field 19 holds.
      {"no blank after field 19", head + "01 0 0 1 AABBCCDDEEFF 2 0 0-7695 1 0", true, OlderFields()},
      {"field 19 runs long", head + "01 0 0 1 AABBCCDDEEFF 2 0 03 7695 1 0", true,
       With(OlderFields(), {{20, ""}, {21, "7"}, {22, "1"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::CommandLineFields fields;
    EXPECT_EQ(host::ParseOlderCommandLine(c.line, fields), c.result);
    for (int k = 1; k <= host::kCommandLineFieldCount; ++k) {
      const auto it = c.fields.find(k);
      EXPECT_EQ(fields[k - 1], it == c.fields.end() ? "" : it->second) << "field " << k;
    }
  }
}

TEST(OlderCommandLine, PortsComeFromTheOneServicePort) {
  struct PortCase {
    const char* text;
    uint16_t main, sound, redirect;
  };
  for (const PortCase& c : std::vector<PortCase>{{"5000", 5000, 5010, 5020},
                                                 {"65520", 65520, 65530, 0},
                                                 {"65530", 65530, 0, 0},
                                                 {"0", 0, 0, 0},
                                                 {"x", 0, 0, 0},
                                                 {"70000", 0, 0, 0}}) {
    SCOPED_TRACE(c.text);
    const std::string line = std::string("1 11 1 1 0 0 ") + c.text + " 0 0 1 1 01 0 0 1 AABBCCDDEEFF 2 0 0 7695 1 0";
    const host::HostCommandLine cmd = host::ParseOlderHostCommandLine(line);
    EXPECT_EQ(cmd.ports.main, c.main);
    EXPECT_EQ(cmd.ports.sound, c.sound);
    EXPECT_EQ(cmd.ports.redirect, c.redirect);
  }
  const host::HostCommandLine cmd = host::ParseOlderHostCommandLine(kOlderLine);
  EXPECT_EQ(cmd.viewer_type, 11);
  EXPECT_EQ(cmd.viewer_mac_id(), "AABBCCDDEEFF");
  EXPECT_EQ(cmd.viewer_version, 7695);
  EXPECT_EQ(cmd.selected_monitor, 1);
  EXPECT_EQ(cmd.block_input_status, 0);
  EXPECT_TRUE(cmd.viewer_proxy_topic().empty());
}

TEST(OlderCommandLine, LogLinesInFieldOrderWithTabs) {
  const auto lines = host::OlderCommandLineLogLines(host::ParseOlderHostCommandLine(kOlderLine));
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "CMD : Connection Type : 1");
  EXPECT_EQ(lines[3], "CMD : Sound\t: 1");
  EXPECT_EQ(lines[6], "CMD : IPC Port No : 5000");
  EXPECT_EQ(lines[8], "CMD : Relaunch Host\t: 0");
  EXPECT_EQ(lines[12], "CMD : Connection Type : 0");
  EXPECT_EQ(lines[15], "CMD : Viewer MAC ID\t: AABBCCDDEEFF");
  EXPECT_EQ(lines[19], "CMD : CUrrent viewer VIEWER_VERSION : 7695");
  EXPECT_EQ(lines[20], "CMD : CUrrent DECODER_TYPE : 1");
  EXPECT_EQ(lines[21], "CMD : BlockRemoteInput : 0");
}
