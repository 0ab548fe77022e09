#include "viewer/app/viewer_app.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/process_exit.h"
#include "platform/ipc/fake_ipc.h"
#include "platform/process/fake_process.h"
#include "tests/support/temp_dir.h"
#include "viewer/app/usb_logger.h"
#include "viewer/app/viewer_events.h"

namespace viewer {
namespace {

using platform::ipc::WaitResult;

struct SessionLog {
  std::optional<ViewerSessionArgs> args;
  int starts = 0;
  std::vector<int> p2p_channels;
};

class RecordingSession final : public IViewerSession {
 public:
  RecordingSession(SessionLog& log, bool recording) : log_(log), recording_(recording) {}
  void StartSession() override { ++log_.starts; }
  void StartP2PConnection(int channel) override { log_.p2p_channels.push_back(channel); }
  bool RecordingStoppedOnClose() const override { return recording_; }
  ui::HWND FrameWindow() const override { return nullptr; }

 private:
  SessionLog& log_;
  bool recording_;
};

class RecordingLoop final : public IViewerMessageLoop {
 public:
  bool LoadAccelerators() override { return true; }
  void PostQuit() override { ++quits; }
  void RequestClose() override {}
  void SetSession(IViewerSession* s) override { close_target = s; }
  void Run(IViewerSession* s) override {
    ++runs;
    session = s;
  }
  int quits = 0;
  int runs = 0;
  IViewerSession* session = nullptr;
  IViewerSession* close_target = nullptr;
};

class RecordingBox final : public IMessageBox {
 public:
  void ShowOk(std::string_view text, std::string_view caption) override {
    shown.push_back(std::string(caption) + ": " + std::string(text));
  }
  std::vector<std::string> shown;
};

std::string B64(std::string_view s) { return base::Base64Encode(s); }

class ViewerAppTest : public ::testing::Test {
 protected:
  ViewerAppTest() : ipc_scope_(ipc_), processes_scope_(processes_), clock_scope_(clock_) {
    dir_.Write("Path.ini", "[Path]\npath=" + dir_.path() + "/\n");
    settings_ = dir_.File("ZAVSettings.ini");
  }
  ~ViewerAppTest() override {
    base::DestroyLoggerForTesting();
    DestroyUsbLoggerForTesting();
    ReleaseKeptViewerEvents();
  }

  ViewerApp MakeApp(bool recording = false, platform::process::ReceivedSecrets secrets = {}) {
    ViewerAppEnv env;
    env.secrets = std::move(secrets);
    env.program_path = dir_.File("ZAVCoreViewer");
    env.message_box = &box_;
    env.loop = &loop_;
    env.make_session = [this, recording](const ViewerSessionArgs& args) -> std::unique_ptr<IViewerSession> {
      session_log_.args = args;
      return std::make_unique<RecordingSession>(session_log_, recording);
    };
    env.has_h265_decoder = [this] { return has_decoder_; };
    env.clock = &clock_;
    env.echo_stdout = false;
    return ViewerApp(std::move(env));
  }

  std::string Log(const std::string& name) {
    if (base::ZAVLogger* l = base::GetLogger()) l->Flush();
    return zvtest::ReadFileBytes(dir_.File(name));
  }

  // A current launcher's 17 fields, with a marker word behind them.
  const std::string line_ = B64("topic") + " " + B64("AA-BB") + " " + B64("key") + " " + B64("My/PC") + " " +
                            B64("0") + " " + B64("1") + " " + B64("udp") + " " + B64("127.0.0.1") + " " +
                            B64("script") + " " + B64("1") + " " + B64("7.8.0.0") + " " + B64("10.0") + " " + B64("1") +
                            " token LAN " + B64("user") + " " + B64("pw") + " LAUNCH_WEB";

  zvtest::TempDir dir_;
  std::string settings_;
  platform::ipc::FakeIpc ipc_;
  platform::ipc::ScopedIpcOverride ipc_scope_;
  platform::process::FakeProcessControl processes_;
  platform::process::ScopedProcessesOverride processes_scope_;
  base::FakeClock clock_{1'000'000, /*auto_advance=*/true};
  base::ScopedClockOverride clock_scope_;
  RecordingLoop loop_;
  RecordingBox box_;
  SessionLog session_log_;
  bool has_decoder_ = true;
};

TEST_F(ViewerAppTest, AUnicodeDescriptionReadAtStartUpReachesTheSession) {
  ASSERT_TRUE(base::WriteIniStringWide(dir_.File("HostDesc.ini"), "AA-BB", "HostDesc", u"B\u00fcro \u6771\u4eac"));
  ViewerApp app = MakeApp();
  EXPECT_EQ(app.Run(line_ + " HOSTDESC_UNICODE"), 0);
  ASSERT_TRUE(session_log_.args);
  EXPECT_TRUE(session_log_.args->IsHostDescUnicode);
  EXPECT_EQ(session_log_.args->HostDescUnicode, u"B\u00fcro \u6771\u4eac");
}

TEST_F(ViewerAppTest, ValidLineCreatesAndStartsTheSessionThenRunsTheLoop) {
  base::WriteIniString(settings_, "General Settings", "UsbRedirect", "1");
  base::WriteIniString(settings_, "General Settings", "debug_viewer", "1");
  ViewerApp app = MakeApp();
  EXPECT_EQ(app.Run(line_), 0);

  ASSERT_TRUE(session_log_.args);
  EXPECT_EQ(session_log_.args->fields.ProxyTopic, "topic");
  EXPECT_EQ(session_log_.args->fields.HostKey, "key");
  EXPECT_TRUE(session_log_.args->IsFromWeb);
  EXPECT_TRUE(session_log_.args->debug);
  EXPECT_EQ(session_log_.args->HostDescIniPath, dir_.File("HostDesc.ini"));
  EXPECT_EQ(session_log_.starts, 1);
  EXPECT_EQ(session_log_.p2p_channels, std::vector<int>{0});
  EXPECT_EQ(loop_.runs, 1);
  EXPECT_EQ(loop_.session, app.session());
  EXPECT_EQ(loop_.close_target, app.session());
  EXPECT_EQ(loop_.quits, 0);
  EXPECT_TRUE(box_.shown.empty());
  // The USB helper is not running, so redirection is off whatever the file said.
  EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "UsbRedirect"), "0");
  EXPECT_EQ(clock_.Sleeps(), std::vector<int64_t>{});

  const std::string log = Log("ZovizuvoViewer_My PC.txt");
  EXPECT_NE(log.find("MAIN : Mutex : [   Global\\ZovizuvoViewer_topicAA-BB   ]"), std::string::npos);
  EXPECT_NE(log.find("DEBUG : Enabled debug Mode."), std::string::npos);
  EXPECT_NE(log.find("DEBUG : Disabled Crash Dump."), std::string::npos);
  EXPECT_NE(log.find("Accelerator is added"), std::string::npos);
  EXPECT_NE(log.find("file path " + dir_.File("HostDesc.ini")), std::string::npos);
  EXPECT_EQ(log.find(B64("key")), std::string::npos);
  EXPECT_TRUE(GetUsbLogger());
  EXPECT_EQ(GetUsbLogger()->path(), dir_.File("ZovizuvoUSBViewer_My PC.txt"));
}

TEST_F(ViewerAppTest, RunningUsbHelperLeavesRedirectionAsItWas) {
  processes_.AddRunning("ZovizuvoUSB.exe", 77);
  base::WriteIniString(settings_, "General Settings", "UsbRedirect", "1");
  EXPECT_EQ(MakeApp().Run(line_), 0);
  EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "UsbRedirect"), "1");
}

TEST_F(ViewerAppTest, SecondViewerForTheSameHostQuitsBeforeTheSession) {
  auto first = ipc_.CreateMutex("Global\\ZovizuvoViewer_topicAA-BB");
  ASSERT_TRUE(first);
  EXPECT_EQ(MakeApp().Run(line_), 0);
  EXPECT_EQ(session_log_.starts, 0);
  EXPECT_FALSE(session_log_.args);
  EXPECT_EQ(loop_.quits, 1);
  EXPECT_EQ(loop_.runs, 0);
  EXPECT_NE(Log("ZovizuvoViewer_My PC.txt").find("MAIN : [   Global\\ZovizuvoViewer_topicAA-BB   ] Already running so ignore"),
            std::string::npos);
}

TEST_F(ViewerAppTest, UnreadableLineShowsTheBoxTellsTheLauncherAndQuits) {
  auto waiter = ipc_.CreateEvent("Global\\WaitForAppLauncherClose", platform::ipc::ResetKind::kManual, false);
  EXPECT_EQ(MakeApp().Run("only three spaces"), kExitBadCommandLine);
  EXPECT_EQ(box_.shown, std::vector<std::string>{"ZAV Viewer: Unable to connect, please contact Zovizuvo support"});
  EXPECT_EQ(waiter->Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(loop_.quits, 1);
  EXPECT_EQ(loop_.runs, 1);  // the loop still runs, to take the quit message
  EXPECT_EQ(loop_.session, nullptr);
  EXPECT_FALSE(session_log_.args);
}

// A line that parses but holds what no launcher writes ends like an unreadable one, with no session
// and a failure code, instead of a session that can only time out.
TEST_F(ViewerAppTest, LineWithAFieldNoLauncherWritesEndsAsAFailure) {
  const std::string cut_short = line_.substr(0, line_.find(B64("key")) + 1);
  std::string binary = line_;
  binary[binary.find(B64("key"))] = '\x01';
  for (const std::string& line : {cut_short + " x y z", binary}) {
    SCOPED_TRACE(line);
    box_.shown.clear();
    ViewerApp app = MakeApp();
    EXPECT_EQ(app.Run(line), kExitBadCommandLine);
    EXPECT_EQ(box_.shown, std::vector<std::string>{"ZAV Viewer: Unable to connect, please contact Zovizuvo support"});
    EXPECT_EQ(app.session(), nullptr);
    EXPECT_FALSE(session_log_.args);
  }
}

// The launcher passes the key beside the line, its field holding a marker: the session gets the key;
// a marker whose secret did not come ends at once as an unusable line.
TEST_F(ViewerAppTest, SecretBesideTheLineReachesTheSessionAndAMissingOneEndsTheRun) {
  std::string marked = line_;
  marked.replace(marked.find(B64("key")), B64("key").size(), "ZVSECRET:HostKey");
  const platform::process::ReceivedSecrets secrets(
      std::map<std::string, std::string, std::less<>>{{"HostKey", B64("key")}});
  EXPECT_EQ(MakeApp(false, secrets).Run(marked), 0);
  ASSERT_TRUE(session_log_.args);
  EXPECT_EQ(session_log_.args->fields.HostKey, "key");
  EXPECT_EQ(Log("ZovizuvoViewer_My PC.txt").find(B64("key")), std::string::npos);
  base::DestroyLoggerForTesting();
  DestroyUsbLoggerForTesting();

  session_log_.args.reset();
  ViewerApp without = MakeApp();
  EXPECT_EQ(without.Run(marked), kExitBadCommandLine);
  EXPECT_EQ(without.session(), nullptr);
  EXPECT_FALSE(session_log_.args);
}

TEST_F(ViewerAppTest, StoppedRecordingGetsItsMomentBeforeExit) {
  EXPECT_EQ(MakeApp(/*recording=*/true).Run(line_), 0);
  EXPECT_EQ(clock_.Sleeps(), std::vector<int64_t>{700});
}

TEST_F(ViewerAppTest, ProbeWritesTheAnswerSetsTheEventAndExits) {
  base::WriteIniString(settings_, "General Settings", "EventPrefix", "PFX");
  auto waiter = ipc_.CreateEvent("Global\\PFXH265CheckCompleted", platform::ipc::ResetKind::kManual, false);
  for (bool decoder : {false, true}) {
    has_decoder_ = decoder;
    base::ScopedTestExit exit;
    ViewerApp app = MakeApp();
    EXPECT_THROW(app.Run("H265"), base::ExitRequested);
    EXPECT_EQ(exit.code(), 0);
    EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "H265Supported"), decoder ? "1" : "0");
    EXPECT_EQ(waiter->Wait(0), WaitResult::kSignaled);
    EXPECT_EQ(loop_.runs, 0);
  }
  EXPECT_EQ(clock_.Sleeps(), (std::vector<int64_t>{2000, 2000}));
}

TEST_F(ViewerAppTest, ProbeWordMustBeTheWholeLine) {
  for (const char* line : {"h265", "H265 ", " H265"}) {
    base::ScopedTestExit exit;
    EXPECT_EQ(MakeApp().Run(line), kExitBadCommandLine) << line;  // not the probe: an unusable line
    EXPECT_FALSE(exit.exited()) << line;
  }
  EXPECT_EQ(box_.shown.size(), 3u);
  EXPECT_EQ(base::ReadIniString(settings_, "General Settings", "H265Supported"), "");
}

}  // namespace
}  // namespace viewer
