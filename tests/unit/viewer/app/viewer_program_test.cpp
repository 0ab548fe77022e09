// Runs the real ZAVCoreViewer, copied with its language library into a program folder of the test's
// own (the viewer finds its data folder through Path.ini beside itself).
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/base64.h"
#include "base/ini.h"
#include "platform/ipc/ipc.h"
#include "platform/process/linux_process.h"
#include "tests/support/child_process.h"
#include "tests/support/private_network.h"
#include "tests/support/private_runtime.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ipc::GetIpc;
using platform::ipc::ResetKind;
using platform::ipc::WaitResult;

std::string B64(std::string_view s) { return base::Base64Encode(s); }

// The code of a viewer that gave up reaching its host.
constexpr int kExitUnableToConnect = 4;

// The 17 fields a launcher sends for host `mac`.
std::vector<std::string> LaunchArgs(const std::string& mac, const std::string& desc) {
  return {B64("topic"), B64(mac), B64("host-key-123"), B64(desc), B64("0"), B64("1"), B64("udp.example"),
          B64("127.0.0.1"), B64("script"), B64("1"), B64("7.8.0.0"), B64("10.0"), B64("0"), "token-456", "LAN",
          B64("user"), B64("password-789")};
}

class ViewerProgramTest : public ::testing::Test {
 protected:
  ViewerProgramTest() {
    program_ = folder_.File("ZAVCoreViewer");
    zvtest::WriteFileBytes(program_, zvtest::ReadFileBytes(ZAV_CORE_VIEWER));
    ::chmod(program_.c_str(), 0755);
    folder_.Write("ZAVCoreViewer_en_EN.dll", zvtest::ReadFileBytes(LANGUAGE_LIBRARY));
    folder_.Write("Path.ini", "[Path]\npath=" + folder_.path() + "/\n");
    settings_ = folder_.File("ZAVSettings.ini");
    base::WriteIniString(settings_, "General Settings", "EventPrefix", "ZVT");
    ::setenv("XDG_STATE_HOME", folder_.File("state").c_str(), 1);
    // Headless: the viewer must not find the caller's display.
    if (const char* display = std::getenv("DISPLAY")) saved_display_ = display;
    ::unsetenv("DISPLAY");
  }
  ~ViewerProgramTest() override {
    for (int pid : running_) {
      processes_.EndProcess(pid, 2000);
      processes_.WaitForExit(pid, 5000);
    }
    ::unsetenv("XDG_STATE_HOME");
    if (!saved_display_.empty()) ::setenv("DISPLAY", saved_display_.c_str(), 1);
  }

  int Start(const std::vector<std::string>& args) {
    auto r = processes_.Start(program_, args, {.hidden = true});
    EXPECT_TRUE(r.started);
    running_.push_back(r.pid);
    return r.pid;
  }
  platform::process::ExitStatus Wait(int pid, int64_t ms = 20000) {
    auto status = processes_.WaitForExit(pid, ms);
    if (status.ended) std::erase(running_, pid);
    return status;
  }
  std::string Log(const std::string& desc) { return zvtest::ReadFileBytes(folder_.File("ZovizuvoViewer_" + desc + ".txt")); }
  // Waits until the log of `desc` holds `text` `count` times (the test's time-out bounds it).
  bool WaitForLog(const std::string& desc, const std::string& text, size_t count = 1) {
    for (int i = 0; i < 2000; ++i) {
      const std::string log = Log(desc);
      size_t found = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
      if (found >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static size_t Count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
  }

  zvtest::PrivateRuntime runtime_;
  zvtest::TempDir folder_;
  std::string program_;
  std::string settings_;
  platform::process::LinuxProcessControl processes_;
  std::vector<int> running_;
  std::string saved_display_;
};

TEST_F(ViewerProgramTest, ProbeRecordsTheRegistryAnswerAndSetsItsEvent) {
  // The launcher waits on the event before it starts the probe.
  auto done = GetIpc().CreateEvent("Global\\ZVTH265CheckCompleted", ResetKind::kManual, false);
  ASSERT_TRUE(done);
  const int pid = Start({"H265"});
  EXPECT_EQ(done->Wait(20000), WaitResult::kSignaled);
  auto status = Wait(pid);
  EXPECT_TRUE(status.ended);
  EXPECT_EQ(status.code, 0);
  // The same FFmpeg build answers through its own tool.
  const auto decoders = zvtest::RunCommand({"ffmpeg", "-hide_banner", "-decoders"});
  ASSERT_EQ(decoders.exit_code, 0);
  const bool hevc = decoders.out.find(" hevc ") != std::string::npos;
  EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "H265Supported"), hevc ? "1" : "0");
  // The probe writes no log.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_EQ(entry.path().filename().string().find("Zovizuvo"), std::string::npos) << entry.path();
  }
}

// The viewer resets USB redirection when no USB helper runs. Another run's helper on this machine must not
// count: the viewer gets a process view of its own, and a helper outside it is there to be missed.
TEST_F(ViewerProgramTest, StartsHeadlessReachesItsLoopAndClosesOnRequest) {
  const std::string stranger_path = folder_.File("elsewhere/ZovizuvoUSB.exe");
  ASSERT_FALSE(zvtest::CopyProgram("/bin/sleep", folder_.File("elsewhere")).empty());
  std::filesystem::rename(folder_.File("elsewhere/sleep"), stranger_path);
  zvtest::ChildProcess stranger(std::vector<std::string>{stranger_path, "600"});
  ASSERT_TRUE(stranger.ok());
  ASSERT_TRUE(zvtest::WaitUntil([&] { return processes_.IsProcessRunning("ZovizuvoUSB.exe"); }, 20'000));

  folder_.Write("libp2p-win.so", zvtest::ReadFileBytes(P2P_FULL));
  base::WriteIniString(settings_, "General Settings", "crashdump_viewer", "1");
  base::WriteIniString(settings_, "General Settings", "UsbRedirect", "1");
  zvtest::ChildOptions options;
  options.own_process_view = true;
  std::vector<std::string> argv = LaunchArgs("AA-BB", "Office/PC:1");
  argv.insert(argv.begin(), program_);
  zvtest::ChildProcess viewer(argv, options);
  if (!viewer.ok()) GTEST_SKIP() << "no namespaces here: the viewer would see every process on the machine";
  ASSERT_TRUE(WaitForLog("Office PC 1", "MAIN : message loop started"));

  ASSERT_TRUE(viewer.Signal(SIGTERM));
  EXPECT_EQ(viewer.Wait(20'000), 0);

  const std::string log = Log("Office PC 1");
  for (const char* line : {"MAIN : Mutex : [   Global\\ZovizuvoViewer_topicAA-BB   ]", "CMD : HostDesc : Office/PC:1",
                           "DEBUG : Enabled Crash Dump.", "LANGUAGE : 99 texts loaded", "P2P: initP2PLib 1",
                           "P2P initialization success.", "SESSION : frame window destroyed",
                           "MAIN : message loop ended", "P2P: Shutdown!"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  for (const std::string& secret : {std::string("host-key-123"), B64("host-key-123"), std::string("token-456"),
                                    std::string("password-789"), B64("password-789")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "UsbRedirect"), "0");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_.File("ZovizuvoUSBViewer_Office PC 1.txt")));
  EXPECT_TRUE(stranger.running());
}

// Every local user can read a process's command line: once the viewer has read the key, the token and
// the password they are gone from it, while the other fields keep their place.
TEST_F(ViewerProgramTest, SecretsLeaveTheCommandLineOnceRead) {
  const std::vector<std::string> args = LaunchArgs("AA-BB", "pc");
  const int pid = Start(args);
  ASSERT_TRUE(WaitForLog("pc", "MAIN : message loop started"));
  const std::string cmdline = zvtest::ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> seen;
  for (size_t start = 0; start < cmdline.size();) {
    const size_t end = cmdline.find('\0', start);
    seen.push_back(cmdline.substr(start, end - start));
    start = end == std::string::npos ? cmdline.size() : end + 1;
  }
  ASSERT_EQ(seen.size(), args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    const bool secret = i == 2 || i == 13 || i == 16;  // host key, access token, host OS password
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i + 1], secret ? std::string(args[i].size(), '*') : args[i]);
  }
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid).code, 0);
}

// The launcher's way: markers on the line, the secrets in the environment. The viewer starts its
// session, and neither its command line nor its environment keeps them.
TEST_F(ViewerProgramTest, SecretsBesideTheLineStartTheSessionAndLeaveNoTrace) {
  std::vector<std::string> args = LaunchArgs("AA-BB", "pc");
  platform::process::StartOptions options;
  options.hidden = true;
  options.secrets = {{"HostKey", args[2]}, {"AccessToken", args[13]}};
  const std::string key = args[2], token = args[13];
  args[2] = "ZVSECRET:HostKey";
  args[13] = "ZVSECRET:AccessToken";
  const auto r = processes_.Start(program_, args, options);
  ASSERT_TRUE(r.started);
  running_.push_back(r.pid);
  ASSERT_TRUE(WaitForLog("pc", "MAIN : message loop started"));
  const std::string proc = "/proc/" + std::to_string(r.pid);
  for (const std::string& file : {proc + "/cmdline", proc + "/environ"}) {
    const std::string text = zvtest::ReadFileBytes(file);
    EXPECT_FALSE(text.empty()) << file;
    EXPECT_EQ(text.find(key), std::string::npos) << file;
    EXPECT_EQ(text.find(token), std::string::npos) << file;
  }
  EXPECT_EQ(Log("pc").find(key), std::string::npos);
  ASSERT_EQ(::kill(r.pid, SIGTERM), 0);
  EXPECT_EQ(Wait(r.pid).code, 0);
}

TEST_F(ViewerProgramTest, WithoutThePeerToPeerLibraryItCarriesOn) {
  const int pid = Start(LaunchArgs("AA-BB", "pc"));
  ASSERT_TRUE(WaitForLog("pc", "MAIN : message loop started"));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(Wait(pid).code, 0);
  const std::string log = Log("pc");
  EXPECT_NE(log.find("LoadLibrary p2p-win32.dll==========================failed"), std::string::npos);
  EXPECT_NE(log.find("P2P initialization failded."), std::string::npos);
  EXPECT_NE(log.find("MAIN : message loop ended"), std::string::npos);
}

TEST_F(ViewerProgramTest, SecondViewerForTheSameHostExitsAndAnotherHostRunsBeside) {
  const int first = Start(LaunchArgs("AA-BB", "pc"));
  ASSERT_TRUE(WaitForLog("pc", "MAIN : message loop started"));

  const int second = Start(LaunchArgs("AA-BB", "pc"));
  auto second_status = Wait(second);
  ASSERT_TRUE(second_status.ended);
  EXPECT_EQ(second_status.code, 0);
  EXPECT_NE(Log("pc").find("MAIN : [   Global\\ZovizuvoViewer_topicAA-BB   ] Already running so ignore"),
            std::string::npos);
  EXPECT_EQ(Count(Log("pc"), "SESSION : started"), 1u);  // the second made no session
  EXPECT_FALSE(Wait(first, 0).ended);                     // nor ended the first

  const int other = Start(LaunchArgs("CC-DD", "pc"));
  ASSERT_TRUE(WaitForLog("pc", "MAIN : message loop started", 2));
  EXPECT_FALSE(Wait(other, 200).ended);

  // The first has no host to reach and gives up after ten tries two seconds apart, which a loaded
  // machine can reach by now (with the code of a viewer that could not connect): only a viewer still
  // running is ended here, which closes it cleanly.
  for (int pid : {first, other}) {
    auto status = Wait(pid, 0);
    int expected = kExitUnableToConnect;
    if (!status.ended) {
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
      status = Wait(pid);
      expected = 0;
    }
    EXPECT_TRUE(status.ended);
    EXPECT_EQ(status.code, expected);
  }
}

// Without Path.ini beside it the viewer says so and keeps its log and settings in the user's product
// folder: nothing lands in the folder it happens to be started in.
TEST_F(ViewerProgramTest, WithoutPathIniItSaysSoAndUsesTheUsersProductFolder) {
  ASSERT_EQ(::unlink(folder_.File("Path.ini").c_str()), 0);
  const std::string started_in = folder_.File("started-in");
  ASSERT_EQ(::mkdir(started_in.c_str(), 0700), 0);
  // A process view of its own: a USB helper another run has on this machine would keep the reset away.
  zvtest::ChildOptions options;
  options.own_process_view = true;
  options.cwd = started_in;
  std::vector<std::string> argv = LaunchArgs("AA-BB", "pc");
  argv.insert(argv.begin(), program_);
  zvtest::ChildProcess viewer(argv, options);
  if (!viewer.ok()) GTEST_SKIP() << "no namespaces here: the viewer would see every process on the machine";

  const std::string product = folder_.File("state/Zovizuvo") + "/";
  const std::string log_file = product + "ZovizuvoViewer_pc.txt";
  bool started = false;
  for (int i = 0; i < 2000 && !started; ++i) {
    started = zvtest::ReadFileBytes(log_file).find("MAIN : message loop started") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(started);
  ASSERT_TRUE(viewer.Signal(SIGTERM));
  EXPECT_EQ(viewer.Wait(20'000), 0);

  EXPECT_TRUE(std::filesystem::is_empty(started_in));
  const std::string log = zvtest::ReadFileBytes(log_file);
  const std::string said = "Path file " + folder_.File("Path.ini") + " is missing; using " + product;
  EXPECT_EQ(log.find(said), log.find(" : ") + 3) << log.substr(0, 300);  // the log's first line
  EXPECT_EQ(base::ReadIniString(product + "ZAVSettings.ini", "General Settings", "UsbRedirect"), "0");
}

// A host that does not listen: the viewer tries the LAN route once and the relay route every time, then
// gives up. That is a failure, not a success: the launcher hears it on its pipe, the exit code says
// so, and the log names each route with why it failed.
TEST_F(ViewerProgramTest, AHostThatCannotBeReachedIsAFailureToldToTheLauncherAndTheLog) {
  // Nothing of this machine may answer for the host: a network of the test's own, loopback only.
  if (!zvtest::EnterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
  base::WriteIniString(settings_, "Network Settings", "EnableLan", "1");
  base::WriteIniString(settings_, "General Settings", "Pipe", "Unreachable");
  const std::string record = folder_.File("launcher.txt");
  auto ready = GetIpc().CreateEvent("Global\\UnreachableLauncherReady", ResetKind::kManual, false);
  ASSERT_TRUE(ready);
  const auto launcher = processes_.Start(FAKE_LAUNCHER, {"Unreachable", record, "Global\\UnreachableLauncherReady"}, {});
  ASSERT_TRUE(launcher.started);
  running_.push_back(launcher.pid);
  ASSERT_EQ(ready->Wait(20000), WaitResult::kSignaled);

  std::vector<std::string> args = LaunchArgs("AA-BB", "pc");
  args[4] = B64("1");         // an account the relay route serves
  args[14] = "GO_LAN:DIRECT";  // the LAN route may be tried
  const int pid = Start(args);
  // Ten attempts two seconds apart, each failing at once on this network.
  auto status = Wait(pid, 120000);
  ASSERT_TRUE(status.ended);
  EXPECT_EQ(status.signal, 0);
  EXPECT_EQ(status.code, kExitUnableToConnect);

  const std::string told = zvtest::ReadFileBytes(record);
  EXPECT_NE(told.find(":1017|pc|Unable to establish connection to remote machine, try after some time"),
            std::string::npos)
      << told;
  const std::string log = Log("pc");
  for (const std::string line :
       {"CONNECTION : unable to reach host \"pc\" after 10 attempts; routes tried: 2",
        "CONNECTION : tried LAN route to 127.0.0.1: port 5970: Connection refused (error 111) (attempt 1)",
        "CONNECTION : tried relay route via ", "(attempts 1 to 10, 10 times)",
        "CONNECTION : the viewer ends with code 4: no connection to the host could be made"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// A line that cannot be read, or that holds a field no launcher writes (here a host key that is not
// base64), tells the launcher and ends at once with a failure code: no session is tried.
TEST_F(ViewerProgramTest, UnreadableLineTellsTheLauncherAndExits) {
  std::vector<std::string> bad_key = LaunchArgs("AA-BB", "pc");
  bad_key[2] = "not*base64";
  // The launcher said the key comes beside the line, and it did not come.
  std::vector<std::string> key_not_passed = LaunchArgs("AA-BB", "pc");
  key_not_passed[2] = "ZVSECRET:HostKey";
  // A line cut short after field 10: it would only try a relay nobody named, for the whole time-out.
  std::vector<std::string> cut_short = LaunchArgs("AA-BB", "pc");
  cut_short.resize(10);
  for (const auto& args : {std::vector<std::string>{"h265"}, bad_key, key_not_passed, cut_short}) {
    SCOPED_TRACE(args[0]);
    auto closed = GetIpc().CreateEvent("Global\\ZVTWaitForAppLauncherClose", ResetKind::kManual, false);
    ASSERT_TRUE(closed);
    const int pid = Start(args);
    EXPECT_EQ(closed->Wait(20000), WaitResult::kSignaled);
    auto status = Wait(pid);
    EXPECT_TRUE(status.ended);
    EXPECT_EQ(status.code, 2);
    closed->Reset();
  }
  EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "H265Supported"), "");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("ZovizuvoViewer_pc.txt")));  // no session was started
}

}  // namespace
