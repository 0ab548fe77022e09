// Hand-off traces with a fake host: which message goes before which helper, with which values.
#include "viewer/session/hand_off_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/ini.h"
#include "platform/ipc/fake_ipc.h"
#include "platform/process/fake_process.h"
#include "platform/system/fake_desktop_shell.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "viewer/session/helper_launches.h"

namespace viewer {
namespace {

class FakeHandOffSession final : public IHandOffSession {
 public:
  struct Sent {
    uint8_t type;
    std::string body;
  };
  bool HasHandler() override { return has_handler; }
  int SendMessage(uint8_t type, std::string_view body) override {
    std::lock_guard<std::mutex> g(mu);
    sent.push_back({type, std::string(body)});
    return fail_sends ? -1 : static_cast<int>(body.size() + 1);
  }
  void OnWebSocketClose(int32_t kind) override {
    std::lock_guard<std::mutex> g(mu);
    closes.push_back(kind);
  }
  HandOffHost Host() override { return host; }
  std::string HostAddress() override { return "10.1.2.3"; }
  int32_t Port() override { return 5970; }
  int32_t ConnectionType() override { return connection_type; }
  std::string DroppedPaths() override { return "/home/u/a.txt"; }
  std::string V2HCopiedFilePaths() override { return v2h_paths; }
  std::string BestProxy() override { return "proxy.example"; }
  void SetH2HPastedEvent() override { ++h2h_events; }
  int ShowNotLoggedInBox() override {
    ++boxes;
    box_shown.Set();
    box_release.Wait(-1);
    return box_result;
  }
  bool GetClipboardPermission(ClipboardKind, bool) override { return permission; }
  std::vector<Sent> TakeSent() {
    std::lock_guard<std::mutex> g(mu);
    auto s = sent;
    sent.clear();
    return s;
  }

  std::mutex mu;
  std::vector<Sent> sent;
  std::vector<int32_t> closes;
  bool has_handler = true, fail_sends = false;
  HandOffHost host{1, 1, 7800, 10, 0};
  int32_t connection_type = 2;
  std::string v2h_paths;
  std::atomic<int> h2h_events{0}, boxes{0};
  int box_result = 1;
  std::atomic<bool> permission{true};
  base::Event box_shown, box_release;
};

class HandOffTest : public ::testing::Test {
 protected:
  HandOffTest() : processes_override_(processes_), shell_override_(shell_) {
    facts_.HostDesc = "Desk \"A\"";
    facts_.HostMacID = "MAC1";
    facts_.hostVersion = "7.8.0.0";
    facts_.settings_path = dir_.File("ZAVSettings.ini");
    facts_.program_folder = dir_.path();
    facts_.host_section = "MAC1";
    state_.negotiated_host_os = [this] { return session_.host.negotiated_os; };
    state_.host_os_type = [this] { return session_.host.os; };
    state_.v2h_copied_paths = [this] { return session_.v2h_paths; };
  }

  std::vector<platform::process::FakeProcessControl::StartCall> Starts() { return processes_.starts(); }

  zvtest::TempDir dir_;
  platform::process::FakeProcessControl processes_;
  platform::process::ScopedProcessesOverride processes_override_;
  platform::system::FakeDesktopShell shell_;
  platform::system::ScopedDesktopShellOverride shell_override_;
  FakeHandOffSession session_;
  HelperSessionFacts facts_;
  HelperSessionState state_;
  base::FakeClock auto_clock_{1'000'000, true};
};

TEST_F(HandOffTest, IndexTravelsAsItsLowByteWhileTheHelperGetsItWhole) {
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
  threads.set_hand_off_index(256);
  threads.StartMultiDragDropThread();
  threads.Join();
  const auto sent = session_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 117);
  EXPECT_EQ(sent[0].body, std::string(1, '\0'));
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, dir_.path() + "/ZAVUtilityViewer.exe");
  ASSERT_EQ(starts[0].args.size(), 16u);
  EXPECT_EQ(starts[0].args[14], base::Base64Encode("256"));
  EXPECT_EQ(starts[0].args[3], base::Base64Encode("2"));  // the websocket route
  EXPECT_EQ(threads.hand_off_index(), 257u);
}

TEST_F(HandOffTest, TwoDropsGiveOneThread) {
  base::FakeClock clock;
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &clock);
  threads.StartMultiDragDropThread();
  // The first thread is in its pause: a second drop is dropped.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.SleepersWaiting() == 1; }, 10'000));
  threads.StartMultiDragDropThread();
  clock.Advance(500);
  threads.Join();
  EXPECT_EQ(session_.TakeSent().size(), 1u);
  EXPECT_EQ(Starts().size(), 1u);
  // Once it has ended, the next drop runs again.
  threads.StartMultiDragDropThread();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.SleepersWaiting() == 1; }, 10'000));
  clock.Advance(500);
  threads.Join();
  EXPECT_EQ(Starts().size(), 2u);
}

TEST_F(HandOffTest, FileTransferAsksNewerHostsFirst) {
  struct Case {
    int32_t os, build;
    std::vector<uint8_t> sent;
    size_t starts;
  };
  const Case cases[] = {{2, 7625, {14}, 1}, {2, 7626, {251}, 0}, {6, 449, {14}, 1}, {6, 450, {251}, 0},
                        {4, 1, {251}, 0},    {1, 7637, {14}, 1}, {1, 7638, {251}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.os << "/" << c.build);
    platform::process::FakeProcessControl processes;
    platform::process::ScopedProcessesOverride over(processes);
    session_.host = {c.os, c.os, c.build, 10, 0};
    HelperLaunches launches(facts_, state_);
    HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
    threads.StartFileTransferHandOff();
    threads.Join();
    std::vector<uint8_t> types;
    for (const auto& s : session_.TakeSent()) types.push_back(s.type);
    EXPECT_EQ(types, c.sent);
    EXPECT_EQ(processes.starts().size(), c.starts);
    EXPECT_EQ(launches.ft_viewer_started(), c.starts == 1);
  }
}

TEST_F(HandOffTest, HostAnswerStartsTheViewerOrOneNotLoggedInBox) {
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
  threads.StartFileTransferLaunchThread(1);
  threads.Join();
  EXPECT_EQ(Starts().size(), 1u);
  session_.TakeSent();
  threads.StartFileTransferLaunchThread(0);
  ASSERT_TRUE(session_.box_shown.Wait(10'000));
  threads.StartFileTransferLaunchThread(0);  // while the box shows: ignored
  ASSERT_TRUE(zvtest::WaitUntil([&] { return threads.active_threads() == 1; }, 10'000));
  session_.box_release.Set();
  threads.Join();
  EXPECT_EQ(session_.boxes.load(), 1);
  threads.StartFileTransferLaunchThread(0);  // after OK the next refusal opens it again
  threads.Join();
  EXPECT_EQ(session_.boxes.load(), 2);
  EXPECT_EQ(Starts().size(), 1u);
}

TEST_F(HandOffTest, CopyToTheViewerByHostKind) {
  struct Case {
    HandOffHost host;
    std::vector<uint8_t> sent;
    const char* program;  // nullptr: nothing starts
  };
  const Case cases[] = {
      {{6, 6, 4119, 0, 0}, {}, nullptr},
      {{6, 6, 4120, 0, 0}, {118}, "ZAVUtilityViewer.exe"},
      {{1, 1, 7615, 6, 0}, {115}, "KVTFTViewer.exe"},
      {{1, 1, 7615, 6, 1}, {118}, "ZAVUtilityViewer.exe"},
      {{2, 2, 769, 0, 0}, {168}, "KVTFTViewer.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.host.os << "/" << c.host.build << " " << c.host.win_minor);
    platform::process::FakeProcessControl processes;
    platform::process::ScopedProcessesOverride over(processes);
    session_.host = c.host;
    SetH2VCopiedFilePaths("C:\\x.txt");
    HelperLaunches launches(facts_, state_);
    HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
    threads.set_hand_off_index(1);
    threads.OnCopyPasteUtility();
    threads.Join();
    std::vector<uint8_t> types;
    for (const auto& s : session_.TakeSent()) types.push_back(s.type);
    EXPECT_EQ(types, c.sent);
    const auto starts = processes.starts();
    ASSERT_EQ(starts.size(), c.program ? 1u : 0u);
    // Index 1 is a numbered operation: the utility viewer on the newer road.
    if (c.program) {
      const std::string want = c.sent[0] == 118 ? "ZAVUtilityViewer.exe" : c.program;
      EXPECT_EQ(starts[0].program, dir_.path() + "/" + want);
    }
  }
}

// One copy to the viewer at a time: a second request during the copy's pause is dropped, and once
// the copy has ended the next one runs again (newer and older hosts alike).
TEST_F(HandOffTest, ACopyToTheViewerRunsOnceAtATimeAndAgainAfterItEnds) {
  for (const HandOffHost& host : {HandOffHost{1, 1, 7800, 10, 0}, HandOffHost{1, 1, 7615, 6, 0}}) {
    SCOPED_TRACE(testing::Message() << host.build);
    base::FakeClock clock;
    platform::process::FakeProcessControl processes;
    platform::process::ScopedProcessesOverride over(processes);
    session_.host = host;
    session_.TakeSent();
    HelperLaunches launches(facts_, state_);
    HandOffThreads threads(session_, launches, facts_.settings_path, &clock);
    for (size_t round = 1; round <= 2; ++round) {
      // The launch may take the list: each request has one to copy.
      SetH2VCopiedFilePaths("C:\\x.txt");
      threads.OnCopyPasteUtility();
      ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.SleepersWaiting() == 1; }, 10'000));
      SetH2VCopiedFilePaths("C:\\x.txt");
      threads.OnCopyPasteUtility();  // while the first is in its pause
      clock.Advance(200);
      threads.Join();
      EXPECT_EQ(processes.starts().size(), round);
    }
    EXPECT_EQ(session_.TakeSent().size(), 2u);
  }
}

TEST_F(HandOffTest, HostToHostRecordIsJsonEvenWithQuotes) {
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
  base::WriteIniString(facts_.settings_path, "General Settings", "ID", "viewer\\7");
  threads.set_h2h_flag(true);
  threads.set_hand_off_index(300);
  threads.StartPasteToHostThread();
  threads.Join();
  const auto sent = session_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 118);
  EXPECT_EQ(sent[0].body, std::string(1, static_cast<char>(300 & 0xFF)));
  EXPECT_TRUE(Starts().empty());
  EXPECT_EQ(session_.h2h_events.load(), 1);
  EXPECT_EQ(base::ReadIniString(facts_.settings_path, "General Settings", "H2HPastedMACID", "", 64), "MAC1");
  const std::string record =
      base::Base64Decode(base::ReadIniString(facts_.settings_path, "MAC1", "H2HPastedHostInfo", "", 4000));
  const auto parsed = zvtest::RunCommand(
      {"python3", "-c",
       "import json,sys; d=json.load(sys.stdin); print(d['host_desc']+'|'+d['index_number']+'|'+d['viewer_mac_id']+'|'+"
       "','.join(d.keys()))"},
      record);
  ASSERT_EQ(parsed.exit_code, 0) << record;
  EXPECT_EQ(parsed.out,
            "Desk \"A\"|300|viewer\\7|bestproxy,host_desc,host_mac_id,host_os,host_zav_version,index_number,"
            "viewer_mac_id\n");
}

TEST_F(HandOffTest, PlainRecordKeepsTheProductBytes) {
  H2HRecord r{"p", "d", "m", "1", "7.8.0.0", "2", "v"};
  EXPECT_EQ(BuildH2HRecord(r),
            "{\"bestproxy\": \"p\", \"host_desc\": \"d\", \"host_mac_id\": \"m\", \"host_os\": \"1\", "
            "\"host_zav_version\": \"7.8.0.0\", \"index_number\": \"2\", \"viewer_mac_id\": \"v\"}");
}

TEST_F(HandOffTest, FailedIndexedSendReportsTheLossAndGoesOn) {
  session_.fail_sends = true;
  session_.v2h_paths = "/a|/b";
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
  threads.StartPasteToHostThread();
  threads.Join();
  EXPECT_EQ(session_.closes, std::vector<int32_t>{0});
  EXPECT_EQ(Starts().size(), 1u);
  EXPECT_EQ(threads.hand_off_index(), 2u);
}

TEST_F(HandOffTest, CopyPasteEventStartsTheCopyOnlyWhenAllowed) {
  platform::ipc::FakeIpc ipc;
  platform::ipc::ScopedIpcOverride ipc_override(ipc);
  session_.host = {6, 6, 4120, 0, 0};
  SetH2VCopiedFilePaths("/srv/a.txt");
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
  threads.StartH2VCopyPasteEventThread();
  std::unique_ptr<platform::ipc::NamedEvent> event;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return (event = ipc.OpenEvent("Global\\_KVTH2VCopyPasteEvent")) != nullptr; }, 10'000));
  struct Case {
    bool permission, h2h;
    size_t sent;
  };
  for (const Case c : {Case{false, false, 0}, Case{true, true, 0}, Case{true, false, 1}}) {
    session_.permission = c.permission;
    threads.set_h2h_flag(c.h2h);
    event->Set();
    // Each wake ends with the event reset; the copy, when it starts, runs on a thread of its own.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !ipc.EventIsSet("Global\\_KVTH2VCopyPasteEvent"); }, 10'000));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return threads.active_threads() == 1; }, 10'000));
    EXPECT_EQ(session_.TakeSent().size(), c.sent) << c.permission << c.h2h;
  }
  threads.Stop();
  EXPECT_EQ(Starts().size(), 1u);
}

class RecordingPipeReader final : public IFTViewerPipeReader {
 public:
  bool OnFTViewerPipeMessage(const std::string& message, int32_t host_os) override {
    std::lock_guard<std::mutex> g(mu);
    messages.push_back(message + "@" + std::to_string(host_os));
    return false;
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> g(mu);
    return messages;
  }
  std::mutex mu;
  std::vector<std::string> messages;
};

TEST_F(HandOffTest, FileTransferViewerGetsItsTwoPipes) {
  base::FakeClock clock;
  platform::ipc::FakeIpc ipc(&clock);
  platform::ipc::ScopedIpcOverride ipc_override(ipc);
  base::WriteIniString(facts_.settings_path, "General Settings", "EventPrefix", "P7");
  RecordingPipeReader reader;
  state_.ft_pipe_reader = &reader;
  session_.host.negotiated_os = 2;
  HelperLaunches launches(facts_, state_, &clock);
  launches.LaunchFTViewer("h", 1, 1);
  ASSERT_NE(launches.ft_pipes(), nullptr);
  // The helper's side: it connects to the viewer's pipe (made on the viewer's pipe thread) and serves
  // its own.
  std::unique_ptr<platform::ipc::PipeConnection> to_viewer;
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] { return (to_viewer = ipc.ConnectPipe("\\\\.\\pipe\\P7FTViewerClientPipe")) != nullptr; }, 10'000));
  ASSERT_EQ(to_viewer->Write("progress 40"), 11);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return reader.Take().size() == 1; }, 10'000));
  EXPECT_EQ(reader.Take()[0], "progress 40@2");
  auto helper_server = ipc.CreatePipeServer("\\\\.\\pipe\\P7FTViewerServerPipe");
  ASSERT_TRUE(helper_server);
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] {
        clock.Advance(250);
        return launches.ft_pipes()->client_connected();
      },
      10'000));
  auto from_viewer = helper_server->Accept(0);
  ASSERT_TRUE(from_viewer);
  EXPECT_EQ(launches.ft_pipes()->WriteFTViewerPipe("cancel"), 6);
  std::string got;
  EXPECT_EQ(from_viewer->Read(got, 0), 1);
  EXPECT_EQ(got, "cancel");
  // A second viewer gets fresh pipes under the same names.
  launches.LaunchFTViewer("h", 1, 1);
  EXPECT_TRUE(zvtest::WaitUntil(
      [&] { return ipc.ConnectPipe("\\\\.\\pipe\\P7FTViewerClientPipe") != nullptr; }, 10'000));
}

TEST_F(HandOffTest, SingleDragAndDropOnTheWindow) {
  session_.host.negotiated_os = 2;
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
  threads.StartDragDropThread();
  threads.StartDropToFileTransferThread();
  threads.Join();
  std::vector<uint8_t> types;
  for (const auto& s : session_.TakeSent()) types.push_back(s.type);
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<uint8_t>{114, 114}));
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 2u);
  // The drop on the window hands the file-transfer viewer the fixed hand-off port; the single drag
  // the session's own. Both carry the route kind.
  std::vector<std::string> ports;
  for (const auto& s : starts) {
    ASSERT_GE(s.args.size(), 4u);
    ports.push_back(base::Base64Decode(s.args[1]));
    EXPECT_EQ(s.args[3], base::Base64Encode("2"));
  }
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (std::vector<std::string>{"5970", "6050"}));
  EXPECT_EQ(threads.hand_off_index(), 1u);  // single drags leave the index alone
  EXPECT_TRUE(launches.ft_viewer_started());
}

TEST_F(HandOffTest, EachDropOnTheDisplaySendsItsIndexAndTheNextGoesUpByOne) {
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
  threads.set_hand_off_index(4);
  threads.StartDropUploadThread();
  threads.Join();
  threads.StartDropUploadThread();
  threads.Join();
  const auto sent = session_.TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sent[i].type, 117);
    EXPECT_EQ(sent[i].body, std::string(1, static_cast<char>(4 + i)));
  }
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(starts[i].program, dir_.path() + "/ZAVUtilityViewer.exe");
    ASSERT_EQ(starts[i].args.size(), 16u);
    EXPECT_EQ(starts[i].args[14], base::Base64Encode(std::to_string(4 + i)));
  }
  EXPECT_EQ(threads.hand_off_index(), 6u);
  EXPECT_TRUE(threads.v2h_drag_started());
}

// Hosts that take no drag index: 114 alone, and the helper on the session's port with index 0.
TEST_F(HandOffTest, ADropForAnOlderHostSends114AndStartsTheHelperWithoutAnIndex) {
  HelperLaunches launches(facts_, state_);
  HandOffThreads threads(session_, launches, facts_.settings_path, &auto_clock_);
  threads.set_hand_off_index(4);
  threads.StartDropTransferThread();
  threads.Join();
  const auto sent = session_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 114);
  EXPECT_EQ(sent[0].body, "");
  const auto starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].program, dir_.path() + "/KVTFTViewer.exe");
  ASSERT_GE(starts[0].args.size(), 2u);
  EXPECT_EQ(starts[0].args[0], base::Base64Encode("10.1.2.3"));
  EXPECT_EQ(starts[0].args[1], base::Base64Encode("5970"));
  EXPECT_EQ(threads.hand_off_index(), 4u);
  EXPECT_TRUE(threads.legacy_drag_started());
  EXPECT_FALSE(threads.v2h_drag_started());
}

}  // namespace
}  // namespace viewer
