// Every launch's argument vector, as the helper stand-in records it, against the launch tables; the
// base64 words are decoded with Python's base64, not with our own coder.
#include "viewer/session/helper_launches.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/ini.h"
#include "platform/process/process.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

const char* const kHelpers[] = {"KVTFTViewer.exe", "ZAVUtilityViewer.exe", "ZavDND_Console.exe", "ZavAppDND_Console.exe",
                                "KVTGAE.exe", "ZAVProxyLatency.exe", "ZAVViewerUIU.exe", "ZovizuvoLauncher.exe"};

// A word as the helper must receive it: base64 of `value`, `value` itself, or the marker of the secret
// `name`, whose text `value` must reach the helper beside its arguments.
struct Word {
  bool b64;
  std::string value;
  std::string secret_name;
};
Word B(std::string v) { return {true, std::move(v), ""}; }
Word P(std::string v) { return {false, std::move(v), ""}; }
Word S(std::string name, std::string text) { return {false, std::move(text), std::move(name)}; }

class HelperLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DISPLAY");  // the stand-ins inherit our environment; no window goes to a real display
    bin_ = dir_.path() + "/bin";
    for (const char* h : kHelpers) ASSERT_FALSE(zvtest::CopyProgram(std::string(HELPERS_DIR) + "/" + h, bin_).empty());
    data_ = dir_.path() + "/data";
    ::mkdir(data_.c_str(), 0700);
    zvtest::WriteFileBytes(bin_ + "/Path.ini", "[Path]\npath=" + data_ + "/\n");
    ini_ = data_ + "/ZAVSettings.ini";
    facts_.ProxyTopic = "topic-42";
    facts_.HostMacID = "AA:BB";
    facts_.HostDesc = "Office PC";
    facts_.HostKey = "secret-key";
    facts_.hostVersion = "7.8.0.0";
    facts_.UdpServerAddress = "udp.example:3478";
    facts_.scriptHostDesc = "";
    facts_.AccessToken = "tok en+/=";
    facts_.HostOsUsername = "alice";
    facts_.CommandTail = "p@ss word";
    facts_.settings_path = ini_;
    facts_.program_folder = bin_;
    facts_.host_section = "AA:BB";
    facts_.desc_section = "Office PC";
    state_.best_proxy = [this] { return best_proxy_; };
    state_.negotiated_host_os = [this] { return negotiated_os_; };
    state_.host_os_type = [this] { return host_os_; };
    state_.v2h_copied_paths = [this] { return v2h_paths_; };
  }
  void TearDown() override {
    for (const char* h : kHelpers) platform::process::GetProcesses().EndOwnProgramsNamed(h, 2000);
  }

  // The argument vector of the one start of `name` since the last call.
  std::vector<std::string> TakeRecord(const std::string& name) {
    std::string found;
    EXPECT_TRUE(zvtest::WaitUntil(
        [&] {
          DIR* d = ::opendir(bin_.c_str());
          while (dirent* e = d ? ::readdir(d) : nullptr) {
            std::string f = e->d_name;
            if (f.rfind(name + ".", 0) == 0 && f.size() > 5 && f.substr(f.size() - 5) == ".args") found = f;
          }
          if (d) ::closedir(d);
          return !found.empty();
        },
        20'000))
        << name;
    if (found.empty()) return {};
    last_pid_ = std::atoi(found.substr(name.size() + 1).c_str());
    const std::string path = bin_ + "/" + found;
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string bytes = zvtest::ReadFileBytes(path);
    ::unlink(path.c_str());
    std::vector<std::string> argv;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (bytes[i] == '\0') {
        argv.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
    last_record_bytes_ = bytes;
    const std::string secrets_path = bin_ + "/" + name + "." + std::to_string(last_pid_) + ".secrets";
    last_secrets_ = zvtest::ReadFileBytes(secrets_path);
    ::unlink(secrets_path.c_str());
    return argv;
  }

  // Compares argv[1..] with `expected`; base64 words are decoded by Python.
  void ExpectWords(const std::string& name, const std::vector<std::string>& argv, const std::vector<Word>& expected) {
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv[0], bin_ + "/" + name);
    ASSERT_EQ(argv.size(), expected.size() + 1) << name;
    const std::string script =
        "import base64,sys\n"
        "a=sys.stdin.buffer.read().split(b'\\0')[:-1]\n"
        "for w in a[1:]:\n"
        "  try: sys.stdout.write(base64.b64decode(w, validate=True).hex()+'\\n')\n"
        "  except Exception: sys.stdout.write('not-base64\\n')\n";
    const auto decoded = zvtest::RunCommand({"python3", "-c", script}, last_record_bytes_);
    ASSERT_EQ(decoded.exit_code, 0);
    std::vector<std::string> hex;
    size_t s = 0;
    for (size_t i = 0; i < decoded.out.size(); ++i)
      if (decoded.out[i] == '\n') {
        hex.push_back(decoded.out.substr(s, i - s));
        s = i + 1;
      }
    for (size_t i = 0; i < expected.size(); ++i) {
      if (!expected[i].secret_name.empty()) {
        // Only the marker is on the command line; the helper's record holds the secret's digest.
        EXPECT_EQ(argv[i + 1], "ZVSECRET:" + expected[i].secret_name) << name << " word " << i + 1;
        const auto digest = zvtest::RunCommand(
            {"python3", "-c", "import hashlib,sys;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())"},
            expected[i].value);
        ASSERT_EQ(digest.exit_code, 0);
        const std::string line = std::to_string(i + 1) + " " + digest.out;
        EXPECT_NE(last_secrets_.find(line), std::string::npos) << name << " word " << i + 1 << ": " << last_secrets_;
      } else if (expected[i].b64) {
        std::string want_hex;
        char buf[3];
        for (unsigned char c : expected[i].value) {
          snprintf(buf, sizeof buf, "%02x", c);
          want_hex += buf;
        }
        EXPECT_EQ(hex.size() > i ? hex[i] : "?", want_hex) << name << " word " << i + 1;
      } else {
        EXPECT_EQ(argv[i + 1], expected[i].value) << name << " word " << i + 1;
      }
    }
  }

  // The words that every standard list shares, from the host address to the best proxy.
  std::vector<Word> Common(const std::string& address, const std::string& port, const std::string& op,
                           const std::string& kind, bool desc_plain = false) {
    return {B(address), B(port), B(op), B(kind), B("topic-42"), B("AA:BB"),
            desc_plain ? P("Office PC") : B("Office PC"), S("HostKey", base::Base64Encode("secret-key")),
            B("7.8.0.0"), B("udp.example:3478"), P(""), S("AccessToken", "tok en+/="),
            B(best_proxy_.empty() ? "relay.zovizuvo.com" : best_proxy_)};
  }
  static Word Password() { return S("HostOsPassword", base::Base64Encode("p@ss word")); }
  static std::vector<Word> Cat(std::vector<Word> a, const std::vector<Word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  zvtest::TempDir dir_;
  std::string bin_, data_, ini_, last_record_bytes_, last_secrets_;
  int last_pid_ = 0;
  HelperSessionFacts facts_;
  HelperSessionState state_;
  std::string best_proxy_ = "proxy1.example";
  int32_t negotiated_os_ = 1;
  int32_t host_os_ = 1;
  std::string v2h_paths_;
};

TEST_F(HelperLaunchTest, StandardListLaunchesMatchTheirTables) {
  const std::string long_paths(400, 'x');  // its base64 is 536 characters: cut to 300
  const std::string long_b64_cut = base::Base64Encode(long_paths).substr(0, 300);
  struct Case {
    const char* label;
    int32_t os;
    std::function<void(HelperLaunches&)> launch;
    std::string program;
    std::vector<Word> words;
  };
  HelperLaunches* l = nullptr;
  std::vector<Case> cases = {
      {"single drag, Windows, empty address", 1, [](HelperLaunches& h) { h.LaunchDragDropUtility("", 6050, 1, 0); },
       "KVTFTViewer.exe", Cat(Common("0", "6050", "9", "1"), {P("1"), B("alice"), Password()})},
      {"numbered drag 256, Mac", 2, [](HelperLaunches& h) { h.LaunchDragDropUtility("10.0.0.7", 443, 2, 256); },
       "ZAVUtilityViewer.exe", Cat(Common("10.0.0.7", "443", "10", "2"), {P("1"), B("256"), P("2")})},
      {"paste to host, direction 2, Linux, long list", 6,
       [&](HelperLaunches& h) { h.LaunchV2HPasteUtility("h", 6050, 0, 2, 7); }, "KVTFTViewer.exe",
       Cat(Common("h", "6050", "7", "0"), {P(long_b64_cut), B("alice"), Password()})},
      {"paste to host, direction 1, Windows, numbered", 1,
       [&](HelperLaunches& h) { h.LaunchV2HPasteUtility("h", 6050, 3, 1, 1); }, "ZAVUtilityViewer.exe",
       Cat(Common("h", "6050", "6", "1"), {P(long_b64_cut), B("3"), P("1")})},
      {"file-transfer viewer for a paste", 0, [](HelperLaunches& h) { h.LaunchFTViewerForV2HPaste("h", 22, 2); },
       "KVTFTViewer.exe", Cat(Common("h", "22", "5", "2"), {P(long_b64_cut), B("alice"), Password()})},
      {"host-to-viewer copy", 1, [](HelperLaunches& h) { h.LaunchH2VCopyPaste("h", 22, 2); }, "KVTFTViewer.exe",
       Cat(Common("h", "22", "8", "2"), {P(base::Base64Encode("C:\\a.txt|C:\\b.txt")), B("alice"), Password()})},
      {"remote printing", 4, [](HelperLaunches& h) { h.LaunchRemotePrinting("", 5970, 5); }, "KVTFTViewer.exe",
       Cat(Common("0", "5970", "2", "5"), {B("alice"), Password()})},
      {"file-transfer hand-off, Unicode description", 2, [](HelperLaunches& h) { h.LaunchFTViewer("h", 5970, 1); },
       "KVTFTViewer.exe", Cat(Common("h", "5970", "2", "1", true), {B("alice"), Password()})},
      {"drag helper, numbered", 1,
       [](HelperLaunches& h) { h.LaunchDragDropHelper("h", 6050, 2, 5, "/tmp/a|/tmp/b"); }, "ZAVUtilityViewer.exe",
       Cat(Common("h", "6050", "3", "2"), {P(base::Base64Encode("/tmp/a|/tmp/b")), B("5"), P("1")})},
  };
  (void)l;
  facts_.IsHostDescUnicode = true;  // only the file-transfer hand-off passes the description plain
  v2h_paths_ = long_paths;
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    negotiated_os_ = c.os;
    host_os_ = c.os;
    SetH2VCopiedFilePaths("C:\\a.txt|C:\\b.txt");
    HelperSessionFacts facts = facts_;
    // The drag and paste utilities also pass it plain; keep their table to the encoded form.
    if (std::string(c.label).find("Unicode") == std::string::npos) facts.IsHostDescUnicode = false;
    HelperLaunches launches(facts, state_);
    c.launch(launches);
    const auto argv = TakeRecord(c.program);
    ExpectWords(c.program, argv, c.words);
  }
  EXPECT_EQ(GetH2VCopiedFilePaths(), "C:\\a.txt|C:\\b.txt");  // refilled by the loop; emptied below
  HelperLaunches launches(facts_, state_);
  launches.LaunchH2VCopyPaste("h", 1, 2);
  TakeRecord("KVTFTViewer.exe");
  EXPECT_EQ(GetH2VCopiedFilePaths(), "");
}

TEST_F(HelperLaunchTest, UnicodeDescriptionReachesTheUtilitiesPlain) {
  facts_.IsHostDescUnicode = true;
  HelperLaunches launches(facts_, state_);
  launches.LaunchDragDropUtility("h", 1, 1, 0);
  auto argv = TakeRecord("KVTFTViewer.exe");
  ASSERT_GT(argv.size(), 7u);
  EXPECT_EQ(argv[7], "Office PC");
  // The drag helper of the hand-off always encodes it.
  launches.LaunchDragDropHelper("h", 1, 1, 0, "p");
  argv = TakeRecord("KVTFTViewer.exe");
  ASSERT_GT(argv.size(), 7u);
  EXPECT_EQ(argv[7], base::Base64Encode("Office PC"));
}

TEST_F(HelperLaunchTest, BestProxyFallsBackToTheSettingThenTheDefault) {
  struct Case {
    std::string received, dp, want;
  };
  const Case cases[] = {{"p1.example", "dp.example", "p1.example"},
                        {"", "dp.example", "dp.example"},
                        {"", "", "relay.zovizuvo.com"}};
  for (const auto& c : cases) {
    best_proxy_ = c.received;
    base::WriteIniString(ini_, "General Settings", "DP", c.dp);
    HelperLaunches launches(facts_, state_);
    launches.LaunchRemotePrinting("h", 1, 5);
    const auto argv = TakeRecord("KVTFTViewer.exe");
    ASSERT_GT(argv.size(), 13u);
    EXPECT_EQ(argv[13], base::Base64Encode(c.want)) << c.received << "/" << c.dp;
  }
}

TEST_F(HelperLaunchTest, WebLaunchCopiesTheTokenOwnerForTheHelper) {
  facts_.IsFromWeb = true;
  base::WriteIniString(ini_, "Office PC", "TokenOwner", "owner-7");
  HelperLaunches launches(facts_, state_);
  launches.LaunchRemotePrinting("h", 1, 5);
  TakeRecord("KVTFTViewer.exe");
  EXPECT_EQ(base::ReadIniString(ini_, "ZAVAppLauncher", "TokenOwner", "", 256), "owner-7");
  EXPECT_EQ(base::ReadIniString(ini_, "ZAVAppLauncher", "LaunchedFromWeb", "", 256), "TRUE");
}

TEST_F(HelperLaunchTest, FileTransferViewerPidIsKeptForTheHost) {
  HelperLaunches launches(facts_, state_);
  launches.LaunchFTViewer("h", 1, 1);
  TakeRecord("KVTFTViewer.exe");
  ASSERT_GT(launches.ft_pid(), 0);
  EXPECT_EQ(base::ReadIniString(ini_, "AA:BB", "FtPid", "", 32), std::to_string(launches.ft_pid()));
}

// The program ends by itself here (no display to show its window on). The session reaps it while it
// runs on, and takes no other child's status on the way: that one's own waiter still reads its code.
TEST_F(HelperLaunchTest, AFileTransferViewerThatEndsByItselfIsReapedAndOnlyIt) {
  auto& processes = platform::process::GetProcesses();
  const auto other = processes.Start("/bin/sh", {"-c", "exit 7"}, {});
  ASSERT_TRUE(other.started);
  HelperLaunches launches(facts_, state_);
  launches.LaunchFTViewer("h", 1, 1);
  TakeRecord("KVTFTViewer.exe");
  const int pid = launches.ft_pid();
  ASSERT_GT(pid, 0);
  const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
  std::string stat;
  EXPECT_TRUE(zvtest::WaitUntil([&] { return (stat = zvtest::ReadFileBytes(stat_path)).empty(); }, 60'000))
      << "still in the process table: " << stat;
  const auto status = processes.WaitForExit(other.pid, 10'000);
  EXPECT_TRUE(status.ended);
  EXPECT_EQ(status.code, 7);
}

TEST_F(HelperLaunchTest, ProxyProbeAnswersInTheSettingsFile) {
  // A local proxy to time: a listening socket on loopback.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  best_proxy_ = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  HelperLaunches launches(facts_, state_);
  launches.LaunchProxyLatency();
  const auto argv = TakeRecord("ZAVProxyLatency.exe");
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[1], "2");
  EXPECT_EQ(base::ReadIniString(ini_, "RegSettings", "top1proxy", "", 256), best_proxy_);
  std::string answer;
  EXPECT_TRUE(zvtest::WaitUntil(
      [&] {
        answer = base::ReadIniString(ini_, "RegSettings", "tcpingproxy", "", 256);
        return !answer.empty();
      },
      20'000));
  EXPECT_EQ(answer.rfind(best_proxy_ + "|", 0), 0u) << answer;
  EXPECT_NE(answer, best_proxy_ + "|-1");
  ::close(s);
}

TEST_F(HelperLaunchTest, ConsoleTakesTheTempNameOnlyFromATempCopy) {
  struct Case {
    std::string own_path;
    bool web;
    std::string program;
  };
  const Case cases[] = {{"/opt/zovizuvo/ZAVCoreViewer", false, "ZavDND_Console.exe"},
                        {"/home/u/Temp/Zovizuvo/ZAVCoreViewer", true, "ZavAppDND_Console.exe"},
                        {"/home/u/temp/zovizuvo/ZAVCoreViewer", false, "ZavDND_Console.exe"}};
  for (const auto& c : cases) {
    facts_.own_program_path = c.own_path;
    facts_.IsFromWeb = c.web;
    HelperLaunches launches(facts_, state_);
    launches.LaunchAppDNDConsole();
    const auto argv = TakeRecord(c.program);
    EXPECT_EQ(argv.size(), 1u) << c.own_path;
  }
}

TEST_F(HelperLaunchTest, EndingsTouchOnlyProgramsThisViewerStarted) {
  // A utility viewer this viewer did not start: started by the test itself.
  zvtest::ChildProcess stranger({bin_ + "/ZAVUtilityViewer.exe"});
  ASSERT_TRUE(stranger.ok());
  TakeRecord("ZAVUtilityViewer.exe");
  HelperLaunches launches(facts_, state_);
  launches.LaunchDragDropUtility("h", 1, 1, 1);
  TakeRecord("ZAVUtilityViewer.exe");
  const int utility = last_pid_;
  launches.LaunchDragDropUtility("h", 1, 1, 0);
  TakeRecord("KVTFTViewer.exe");
  const int ft = last_pid_;
  // Other tests may run the same stand-ins at the same time: only these pids are looked at.
  auto& processes = platform::process::GetProcesses();
  auto running = [&](const char* name, int pid) {
    for (const auto& p : processes.FindByName(name))
      if (p.pid == pid) return true;
    return false;
  };
  ASSERT_TRUE(running("ZAVUtilityViewer.exe", utility));
  ASSERT_TRUE(running("KVTFTViewer.exe", ft));
  // Until the file-transfer viewer counts as started, only the utility viewers end.
  launches.set_ft_viewer_started(false);
  launches.EndTransferHelpers();
  EXPECT_TRUE(running("KVTFTViewer.exe", ft));
  EXPECT_FALSE(running("ZAVUtilityViewer.exe", utility));
  launches.set_ft_viewer_started(true);
  launches.EndTransferHelpers();
  EXPECT_FALSE(running("KVTFTViewer.exe", ft));
  EXPECT_FALSE(running("ZAVUtilityViewer.exe", utility));
  EXPECT_TRUE(running("ZAVUtilityViewer.exe", stranger.pid()));
  launches.KillSiblingProcesses("ZAVUtilityViewer.exe");
  launches.CountRunningCoreViewers("ZAVUtilityViewer.exe");
  EXPECT_TRUE(stranger.running());
}

}  // namespace
}  // namespace viewer
