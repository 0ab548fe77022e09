#include "viewer/app/command_line.h"

#include <gtest/gtest.h>

#include "base/base64.h"

namespace viewer {

void PrintTo(const ViewerCommandLine& c, std::ostream* out);

namespace {

std::string B64(std::string_view text) { return base::Base64Encode(text); }

// The 17 items a current launcher sends, distinct enough that a value in the wrong slot shows.
std::vector<std::string> FullItems() {
  return {B64("topic"),  B64("mac-id"), B64("host-key"), B64("desc"),  B64("0"),     B64("1"),
          B64("udp.example"), B64("10.0.0.7"), B64("script"), B64("sound"), B64("7.8.0.0"), B64("os-detail"),
          B64("0"),      "tok+/en",     "LAN",          B64("user"), B64("secret-password")};
}

std::string Join(const std::vector<std::string>& items, size_t count) {
  std::string line;
  for (size_t i = 0; i < count; ++i) line += (i ? " " : "") + items[i];
  return line;
}

}  // namespace

void PrintTo(const ViewerCommandLine& c, std::ostream* out) {
  *out << "{" << c.OwnerTopicId << "|" << c.ProxyTopic << "|" << c.HostMacID << "|" << c.HostKey << "|"
            << c.HostDesc << "|" << c.UdpServerAddress << "|" << c.HostIp << "|" << c.scriptHostDesc << "|"
            << c.EnableSound << "|" << c.hostVersion << "|" << c.HostOSDetail << "|" << c.AccessToken << "|"
            << c.IsLANorTCP << "|" << c.HostOsUsername << "|" << c.CommandTail << "| Proxy " << c.Proxy
            << " IsNewAcc " << c.IsNewAcc << " IsAdminMode " << c.IsAdminMode << "}";
}

namespace {

// One row per layout, by the number of spaces on the line: what each layout yields from FullItems().
TEST(ParseCommandLine, EveryLayoutByNumberOfFields) {
  const auto items = FullItems();
  struct Case {
    size_t spaces;
    ViewerCommandLine expected;
  };
  const ViewerCommandLine four{.ProxyTopic = "topic", .HostMacID = "mac-id", .HostKey = "host-key", .HostDesc = "desc"};
  auto with = [](ViewerCommandLine c, auto&& change) {
    change(c);
    return c;
  };
  const Case cases[] = {
      {4, four},  // item 5 ignored
      {5, with(four, [](auto& c) { c.IsNewAcc = 0; })},
      {6, with(four, [](auto& c) { c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example"; })},
      {7, with(four, [](auto& c) { c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example"; })},
      {8, with(four, [&](auto& c) {
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.AccessToken = items[8];  // item 9, as written
       })},
      {9, with(four, [&](auto& c) {
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.scriptHostDesc = "script", c.AccessToken = items[9];
       })},
      {10, with(four, [&](auto& c) {
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.scriptHostDesc = "script", c.EnableSound = "sound", c.AccessToken = items[10];
       })},
      {11, with(four, [&](auto& c) {
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.scriptHostDesc = "script", c.EnableSound = "sound", c.hostVersion = "7.8.0.0", c.AccessToken = items[11];
       })},
      {12, with(four, [&](auto& c) {  // item 13 says "0", yet IsAdminMode is 1
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.scriptHostDesc = "script", c.EnableSound = "sound", c.hostVersion = "7.8.0.0", c.HostOSDetail = "os-detail";
       })},
      {13, with(four, [&](auto& c) {
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.scriptHostDesc = "script", c.EnableSound = "sound", c.hostVersion = "7.8.0.0", c.HostOSDetail = "os-detail";
         c.IsAdminMode = 0, c.AccessToken = "tok+/en";
       })},
      {14, with(four, [&](auto& c) {
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.scriptHostDesc = "script", c.EnableSound = "sound", c.hostVersion = "7.8.0.0", c.HostOSDetail = "os-detail";
         c.IsAdminMode = 0, c.AccessToken = "tok+/en", c.IsLANorTCP = "LAN";
       })},
      {15, with(four, [&](auto& c) {  // item 16 ignored
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.scriptHostDesc = "script", c.EnableSound = "sound", c.hostVersion = "7.8.0.0", c.HostOSDetail = "os-detail";
         c.IsAdminMode = 0, c.AccessToken = "tok+/en", c.IsLANorTCP = "LAN";
       })},
      {16, with(four, [&](auto& c) {
         c.IsNewAcc = 0, c.Proxy = 1, c.UdpServerAddress = "udp.example", c.HostIp = "10.0.0.7";
         c.scriptHostDesc = "script", c.EnableSound = "sound", c.hostVersion = "7.8.0.0", c.HostOSDetail = "os-detail";
         c.IsAdminMode = 0, c.AccessToken = "tok+/en", c.IsLANorTCP = "LAN", c.HostOsUsername = "user";
         c.CommandTail = "secret-password";
       })},
  };
  for (const auto& c : cases) {
    const std::string line = Join(items, c.spaces + 1);
    auto parsed = ParseCommandLine(line, false);
    ASSERT_TRUE(parsed) << c.spaces;
    EXPECT_EQ(*parsed, c.expected) << "spaces: " << c.spaces;
  }
}

TEST(ParseCommandLine, ShortAndUnusualLines) {
  struct Case {
    const char* name;
    std::string line;
    bool unicode_desc;
    std::optional<ViewerCommandLine> expected;
  };
  const std::string t = B64("topic"), m = B64("mac"), k = B64("key"), d = B64("desc");
  const Case cases[] = {
      {"no space", t, false, std::nullopt},
      {"three spaces", t + " " + m + " " + k + " " + d, false, std::nullopt},
      {"empty line", "", false, std::nullopt},
      {"trailing space moves to the next layout", t + " " + m + " " + k + " " + d + " " + B64("0") + " ", false,
       ViewerCommandLine{.ProxyTopic = "topic", .HostMacID = "mac", .HostKey = "key", .HostDesc = "desc", .IsNewAcc = 0}},
      {"two spaces give an empty field", t + " " + m + "  " + d + " x", false,
       ViewerCommandLine{.ProxyTopic = "topic", .HostMacID = "mac", .HostDesc = "desc"}},
      {"owner topic before a bar", B64("owner") + "|" + t + " " + m + " " + k + " " + d + " ", false,
       ViewerCommandLine{.OwnerTopicId = "owner", .ProxyTopic = "topic", .HostMacID = "mac", .HostKey = "key",
                         .HostDesc = "desc"}},
      {"empty bar parts skipped, third part ignored", "||" + B64("owner") + "||" + t + "|" + B64("more") + " " + m +
                                                          " " + k + " " + d + " ",
       false,
       ViewerCommandLine{.OwnerTopicId = "owner", .ProxyTopic = "topic", .HostMacID = "mac", .HostKey = "key",
                         .HostDesc = "desc"}},
      {"field ending with its only bar", B64("owner") + "| " + m + " " + k + " " + d + " ", false,
       ViewerCommandLine{.OwnerTopicId = "owner", .HostMacID = "mac", .HostKey = "key", .HostDesc = "desc"}},
      {"barred field read from its first 255 characters", std::string(250, 'A') + "|" + t + " " + m + " " + k + " " + d + " ",
       false,
       ViewerCommandLine{.OwnerTopicId = base::Base64Decode(std::string(250, 'A')), .ProxyTopic = "top",
                         .HostMacID = "mac", .HostKey = "key", .HostDesc = "desc"}},
      {"descriptions as written when unicode",
       t + " " + m + " " + k + " Büro-PC " + B64("1") + " " + B64("0") + " " + B64("u") + " " + B64("i") + " Büro-Skript " + B64("s") + " ", true,
       ViewerCommandLine{.ProxyTopic = "topic", .HostMacID = "mac", .HostKey = "key", .HostDesc = "Büro-PC",
                         .UdpServerAddress = "u", .HostIp = "i", .scriptHostDesc = "Büro-Skript", .EnableSound = "s"}},
  };
  for (const auto& c : cases) {
    auto parsed = ParseCommandLine(c.line, c.unicode_desc);
    if (!c.expected) {
      EXPECT_FALSE(parsed) << c.name;
      continue;
    }
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(*parsed, *c.expected) << c.name;
  }
}

TEST(ParseCommandLine, TailIsDecodedUpToItsFirstBlank) {
  const std::string line = Join(FullItems(), 16) + " " + B64("pw") + " and more";
  auto parsed = ParseCommandLine(line, false);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->HostOsUsername, "user");
  EXPECT_EQ(parsed->CommandTail, "pw");
  EXPECT_EQ(parsed->AccessToken, "tok+/en");
}

TEST(CommandLine, ProbeFormIsTheExactWord) {
  EXPECT_TRUE(IsProbeCommandLine("H265"));
  EXPECT_FALSE(IsProbeCommandLine("H265 "));
  EXPECT_FALSE(IsProbeCommandLine("h265"));
  EXPECT_FALSE(IsProbeCommandLine(" H265"));
  EXPECT_FALSE(ParseCommandLine("H265 ", false));  // an ordinary line that fails
}

TEST(CutMarkerWords, CutsTheFirstOccurrenceOfEachWord) {
  struct Case {
    std::string raw;
    std::string line;
    bool web, unicode, instant;
  };
  const Case cases[] = {
      {"a b c d e", "a b c d e", false, false, false},
      {"a b c d e LAUNCH_WEB", "a b c d e ", true, false, false},
      {"a b LAUNCH_WEB c d e", "a b  c d e", true, false, false},  // the blanks around it stay
      {"HOSTDESC_UNICODE a b c d e", " a b c d e", false, true, false},
      {"aLAUNCH_INSTANTb c d e f", "ab c d e f", false, false, true},  // even inside a field
      {"LAUNCH_WEB a LAUNCH_WEB", " a LAUNCH_WEB", true, false, false},  // only the first
      {"LAUNCH_INSTANT HOSTDESC_UNICODE LAUNCH_WEB x", "   x", true, true, true},
      {"LAUNCH_HOSTDESC_UNICODEWEB", "LAUNCH_WEB", false, true, false},  // cuts run in their order
  };
  for (const auto& c : cases) {
    LaunchLine out = CutMarkerWords(c.raw);
    EXPECT_EQ(out.line, c.line) << c.raw;
    EXPECT_EQ(out.IsFromWeb, c.web) << c.raw;
    EXPECT_EQ(out.IsHostDescUnicode, c.unicode) << c.raw;
    EXPECT_EQ(out.IsInstant, c.instant) << c.raw;
  }
}

TEST(CutMarkerWords, MarkerBetweenFieldsShiftsTheLayout) {
  const auto items = FullItems();
  // The launcher puts LAUNCH_WEB between fields: its cut leaves an empty field 5.
  std::string raw = Join(items, 4) + " LAUNCH_WEB " + items[4];
  LaunchLine launch = CutMarkerWords(raw);
  ASSERT_TRUE(launch.IsFromWeb);
  auto parsed = ParseCommandLine(launch.line, launch.IsHostDescUnicode);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->IsNewAcc, 0);  // read from the empty field, which is not "1"
  EXPECT_EQ(parsed->HostDesc, "desc");
}

TEST(CutMarkerWords, CutsTheLineToTheStartupBuffer) {
  std::string raw = "LAUNCH_WEB" + std::string(5000, 'x');
  LaunchLine out = CutMarkerWords(raw);
  EXPECT_TRUE(out.IsFromWeb);
  EXPECT_EQ(out.line.size(), kMaxCommandLine);
}

TEST(CommandLineFromArgs, JoinsArgumentsWithSingleBlanks) {
  const char* args[] = {"/opt/zav/ZAVCoreViewer", "a", "", "c", nullptr};
  EXPECT_EQ(CommandLineFromArgs(std::span<const char* const>(args, 4)), "a  c");
  const char* probe[] = {"ZAVCoreViewer", "H265"};
  EXPECT_TRUE(IsProbeCommandLine(CommandLineFromArgs(probe)));
}

// Whatever the layout, the host key, the access token and the host password never reach the log.
TEST(RedactCommandLine, SecretsNeverReachTheLogInAnyLayout) {
  const auto items = FullItems();
  const std::string secrets[] = {items[2], "host-key", "tok+/en", items[16], "secret-password"};
  for (size_t spaces = 4; spaces <= 16; ++spaces) {
    LaunchLine launch{Join(items, spaces + 1)};
    auto parsed = ParseCommandLine(launch.line, false);
    ASSERT_TRUE(parsed);
    std::string logged;
    for (const auto& line : CommandLineLogLines(launch, *parsed)) logged += line + "\n";
    if (!parsed->AccessToken.empty()) {
      EXPECT_EQ(logged.find(parsed->AccessToken), std::string::npos) << spaces << "\n" << logged;
    }
    for (const auto& secret : secrets) EXPECT_EQ(logged.find(secret), std::string::npos) << spaces << ": " << secret;
    EXPECT_NE(logged.find("CMD : HostMacID : mac-id"), std::string::npos);
  }
}

TEST(RedactCommandLine, KeepsEverythingElseInPlace) {
  const auto items = FullItems();
  std::vector<std::string> expected = items;
  expected[2] = std::string(kRedacted);
  expected[13] = std::string(kRedacted);
  expected[16] = std::string(kRedacted);
  EXPECT_EQ(RedactCommandLine(Join(items, 17)), Join(expected, 17));
  // A tail with blanks is redacted whole.
  EXPECT_EQ(RedactCommandLine(Join(items, 16) + " pass word"), Join(expected, 16) + " " + std::string(kRedacted));
  // The 9-item layout carries the token last.
  std::vector<std::string> nine(items.begin(), items.begin() + 9);
  nine[2] = nine[8] = std::string(kRedacted);
  EXPECT_EQ(RedactCommandLine(Join(items, 9)), Join(nine, 9));
  // Empty secret fields stay empty, so the log still shows the layout.
  EXPECT_EQ(RedactCommandLine("a b  d e"), "a b  d e");
}

// The secret items are starred out in the argument memory itself, in every layout and however the
// launcher split the line into arguments; nothing else changes.
TEST(WipeSecretArguments, StarsOutExactlyTheSecretItems) {
  const auto items = FullItems();
  auto stars = [](const std::string& s) { return std::string(s.size(), '*'); };
  std::vector<std::string> nine(items.begin(), items.begin() + 9);
  std::vector<std::string> nine_wiped = nine;
  nine_wiped[2] = stars(nine[2]);
  nine_wiped[8] = stars(nine[8]);
  std::vector<std::string> full_wiped = items;
  for (size_t i : {2, 13, 16}) full_wiped[i] = stars(items[i]);
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after argv[0]
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"17 items", items, full_wiped},
      {"9 items: the token last", nine, nine_wiped},
      {"a tail with blanks", [&] { auto a = items; a.push_back("more"); return a; }(),
       [&] { auto a = full_wiped; a.push_back("****"); return a; }()},
      {"one argument holding the whole line", {Join(items, 17)}, {Join(full_wiped, 17)}},
      // The launcher's LAUNCH_WEB between fields 4 and 5 moves every later field one place on, as the
      // parser reads it; what the parser takes for a secret is what goes.
      {"marker word between fields", [&] { auto a = items; a.insert(a.begin() + 4, "LAUNCH_WEB"); return a; }(),
       [&] {
         auto a = items;
         a.insert(a.begin() + 4, "LAUNCH_WEB");
         for (size_t i : {2, 13, 16, 17}) a[i] = stars(a[i]);
         return a;
       }()},
      {"the probe", {"H265"}, {"H265"}},
      {"too short to parse: only the key", {"a", "b", "key"}, {"a", "b", "***"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> storage = c.args;
    storage.insert(storage.begin(), "ZAVCoreViewer");
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    WipeSecretArguments(std::span<char* const>(argv.data(), storage.size()));
    std::vector<std::string> after;
    for (size_t i = 1; i < storage.size(); ++i) after.emplace_back(argv[i]);
    EXPECT_EQ(after, c.expected);
    EXPECT_EQ(storage[0], "ZAVCoreViewer");
  }
}

// Every layout a launcher writes passes; a field no launcher writes is named.
TEST(FindCommandLineFault, NamesTheFirstFieldNoLauncherWrites) {
  const auto items = FullItems();
  for (size_t spaces = 4; spaces <= 16; ++spaces)
    EXPECT_EQ(FindCommandLineFault(Join(items, spaces + 1), false), std::nullopt) << spaces;
  auto with = [&](size_t index, const std::string& text) {
    auto a = items;
    a[index] = text;
    return Join(a, 17);
  };
  struct Case {
    std::string line;
    bool unicode;
    std::optional<std::string> fault;
  };
  const Case cases[] = {
      {with(2, items[2].substr(0, 5)), false, "field 3 (HostKey) is not base64"},  // cut short
      {with(2, items[2].substr(0, 6)), false, std::nullopt},                      // unpadded is fine
      {with(2, "a2V5=="), false, "field 3 (HostKey) is not base64"},              // padding that completes nothing
      {with(1, std::string("\xff\xfe") + items[1]), false, "field 2 (HostMacID) is not base64"},
      {with(0, "!!"), false, "field 1 (ProxyTopic) is not base64"},
      {with(0, B64("owner") + "|" + B64("topic")), false, std::nullopt},
      {with(0, B64("owner") + "|to*pic"), false, "field 1 (ProxyTopic) is not base64"},
      {with(13, "tok\x01en"), false, "field 14 (AccessToken) holds control characters"},
      {with(3, "Caf\xc3\xa9-PC"), true, std::nullopt},  // a Unicode description is plain text
      {with(3, "Caf\xc3\xa9-PC"), false, "field 4 (HostDesc) is not base64"},
      {with(3, "Caf\x1b"), true, "field 4 (HostDesc) holds control characters"},
      {Join(items, 16) + " " + B64("pw") + " trailing words", false, std::nullopt},  // the tail is read to its blank
      {Join(items, 16) + " pass*word", false, "field 17 (host password) is not base64"},
      {"a b c d " + items[4], false, "field 1 (ProxyTopic) is not base64"},
  };
  for (const auto& c : cases) EXPECT_EQ(FindCommandLineFault(c.line, c.unicode), c.fault) << c.line;
}

// A line cut short names the first field it lacks, whichever older layout its length matches.
TEST(FindMissingField, NamesTheFirstFieldALineCutShortLacks) {
  const auto items = FullItems();
  struct Case {
    std::string line;
    std::optional<std::string> fault;
  };
  const Case cases[] = {
      {Join(items, 17), std::nullopt},
      {Join(items, 17) + " more words", std::nullopt},  // the tail keeps its blanks
      {Join(items, 16) + " ", std::nullopt},            // an empty password is a field of its own
      {Join(items, 16), "field 17 (host password) is missing: the line ends after field 16"},
      {Join(items, 15), "field 16 (HostOsUsername) is missing: the line ends after field 15"},
      {Join(items, 10), "field 11 (hostVersion) is missing: the line ends after field 10"},
      {Join(items, 4), "field 5 (IsNewAcc) is missing: the line ends after field 4"},
      {items[0], "field 2 (HostMacID) is missing: the line ends after field 1"},
      {"", "field 2 (HostMacID) is missing: the line ends after field 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(FindMissingField(c.line), c.fault) << c.line;
}

// The launcher puts markers where the secrets stood and passes the secrets beside the line: the line
// read back is the line the launcher would have written, and a marker left unanswered is named.
TEST(ResolveSecretItems, PutsEachSecretInItsFieldOrNamesTheFieldLeftWithout) {
  const auto items = FullItems();
  auto with = [&](std::vector<std::pair<size_t, std::string>> changes, size_t count = 17) {
    auto a = items;
    for (auto& [index, text] : changes) a[index] = text;
    return Join(a, count);
  };
  const platform::process::ReceivedSecrets secrets(std::map<std::string, std::string, std::less<>>{
      {"HostKey", items[2]}, {"AccessToken", items[13]}, {"HostOsPassword", items[16]},
      {"Blank", "to ken"}, {"Control", "tok\x01"}});
  struct Case {
    const char* name;
    std::string line;
    std::string resolved;
    std::optional<std::string> fault;
  };
  const Case cases[] = {
      {"every secret beside the line",
       with({{2, "ZVSECRET:HostKey"}, {13, "ZVSECRET:AccessToken"}, {16, "ZVSECRET:HostOsPassword"}}),
       Join(items, 17), std::nullopt},
      {"no marker: the line as it is", Join(items, 17), Join(items, 17), std::nullopt},
      {"an older layout: the token is the last item", with({{8, "ZVSECRET:AccessToken"}}, 9), Join(items, 8) + " " + items[13],
       std::nullopt},
      {"the key did not arrive", with({{2, "ZVSECRET:Missing"}}), Join(items, 17),
       "field 3 (HostKey) names a secret that did not arrive"},
      {"a broken marker", with({{13, "ZVSECRET:bad*name"}}), Join(items, 17),
       "field 14 (AccessToken) names a secret that did not arrive"},
      {"a secret that would move the fields", with({{13, "ZVSECRET:Blank"}}), Join(items, 17),
       "field 14 (AccessToken) names a secret that holds a blank or a control character"},
      {"a secret with a control character", with({{13, "ZVSECRET:Control"}}), Join(items, 17),
       "field 14 (AccessToken) names a secret that holds a blank or a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string line = c.line;
    EXPECT_EQ(ResolveSecretItems(line, secrets), c.fault);
    if (!c.fault) {
      EXPECT_EQ(line, c.resolved);
    } else {
      EXPECT_EQ(line, c.line);  // a refused line is left as it came
    }
  }
}

TEST(CommandLineLogLines, StartupLinesInTheirOrder) {
  const auto items = FullItems();
  LaunchLine launch = CutMarkerWords("LAUNCH_INSTANT" + Join(items, 17));
  auto parsed = ParseCommandLine(launch.line, launch.IsHostDescUnicode);
  ASSERT_TRUE(parsed);
  const std::vector<std::string> lines = CommandLineLogLines(launch, *parsed);
  const std::vector<std::string> expected_tail = {
      "CMD : ProxyTopic : topic",    "CMD : HostMacID : mac-id",      "CMD : HostDesc : desc",
      "CMD : UDP Server address : udp.example", "CMD : Proxy : 1",      "CMD : IsNewAcc : 0",
      "CMD : AccessToken : [redacted]", "CMD : scriptHostDesc : script", "CMD : HostIp : 10.0.0.7",
      "CMD : EnableSound : sound",   "CMD : hostVersion : 7.8.0.0",   "CMD : HostOSDetail : os-detail",
      "CMD : IsLANorTCP : LAN",      "CMD : HostOsUsername : user",   "CMD : IsHostDescUnicode : 0",
      "CMD : IsFromWeb : 0",         "CMD : IsInstant : 1",           "CMD : OwnerTopicId : ",
      "CMD : IsAdminMode : 0"};
  ASSERT_EQ(lines.size(), expected_tail.size() + 1);
  EXPECT_TRUE(lines[0].starts_with("CMD :  " + items[0] + " "));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected_tail);
}

}  // namespace
}  // namespace viewer
