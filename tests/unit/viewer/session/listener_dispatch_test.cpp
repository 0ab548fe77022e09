#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/socket_stream.h"
#include "common/protocol/fake_channels.h"
#include "platform/ipc/fake_ipc.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/host_script.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

using protocol::Bytes;
using protocol::HostIdentity;
using protocol::HostOs;
using Trace = std::vector<std::string>;

enum class Via { kLan, kWebSocket, kP2P };
const char* Name(Via v) { return v == Via::kLan ? "LAN" : v == Via::kWebSocket ? "websocket" : "peer-to-peer"; }

// A handler on one transport, its session stand-in, and a scripted host. Run() plays the script and
// runs that transport's reader on the test thread until it ends: the LAN reader at the closed socket,
// the websocket reader at the closed websocket, the peer-to-peer reader when the channel has drained.
struct DispatchRig {
  explicit DispatchRig(Via via, HostIdentity host = protocol::kProductHost, ZAVMsgHandler::ListenerOptions options = {})
      : via(via), handler(options) {
    SetCurrentMonitorTypeValue(1);
    handler.Init(via == Via::kWebSocket ? &ws : nullptr);
    handler.SetLanSockets(&lan, nullptr);
    if (via == Via::kP2P) handler.SetP2PSessionCallback(&p2p);
    handler.SetHostVersionInfo(host);
    handler.SetScreenUpdate(&sink);
  }
  void Run(const zvtest::HostScript& script) {
    switch (via) {
      case Via::kLan:
        script.PlayLan(lan);
        handler.StartHostMsgListenerThreadFromLAN();
        break;
      case Via::kWebSocket:
        script.PlayWebSocket(ws);
        ws.Close();
        handler.StartHostMsgListenerThreadFromWebSock();
        break;
      case Via::kP2P:
        script.PlayP2P(p2p);
        p2p.DisconnectWhenDrained();
        handler.SetP2PActive(true);
        handler.StartHostMsgListenerFromP2P();
        handler.StartHostMsgListenerThreadFromP2P();
        break;
    }
  }
  Via via;
  protocol::FakeByteStream lan;
  protocol::FakeWebSocket ws;
  protocol::FakeP2PChannel p2p;
  RecordingScreenUpdateSink sink;
  ZAVMsgHandler handler;
};

class ListenerDispatchTest : public ::testing::TestWithParam<Via> {};

TEST_P(ListenerDispatchTest, SmallMessagesReachTheSessionInOrderAndEndSessionStopsTheReader) {
  DispatchRig rig(GetParam());
  zvtest::HostScript s;
  s.Type(9).Raw({0, 1, 0, 0});
  s.Type(128).Raw({0, 1});
  s.Type(124).Raw({1});
  s.Type(115);
  s.Type(11).Raw({0, 0, 0, 0, 0, 0, 0, 5}).Text("hello");
  s.Type(11).Raw({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFC});  // -4, a chat control code
  s.Type(11).Raw({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFD});  // -3: ignored
  s.LengthAndText(131, "S-1");
  s.LengthAndText(145, "console,rdp-2");
  s.Type(69).Raw({1});
  s.Type(97).Raw({'1'});
  s.Type(135).Raw({'1'});
  s.Type(206).Raw({1});
  s.Type(240).Raw({0, 1});
  s.Type(251).Raw({3});
  s.Type(13).Raw(Bytes(12, 0));
  s.Type(71);
  s.Type(70);
  s.Type(119);  // after the end of the session: never read
  rig.Run(s);
  const Trace expected = {
      "OnBlankHostScreenMenuState(true)", "OnBlockRemoteInputState(true)", "OnLockOnSessionEndState(1)",
      "OnBlankHostScreenState(false)", "OnChatMessage(0,hello)", "OnChatMessage(-4,)", "OnSessionIdReceived(S-1)",
      "SetRDPMenuItem(console|rdp-2)", "ReinitializeDecoders(0,0,1,false)", "SetMicOption(true)", "UpdateAdminPopup(5)",
      "SetMouseConnected(true)", "OnHostRecordingStatus(true)", "StartFileTransferLaunchThread(3)",
      "ClearMonitorSwitchInProgress()", "OnAbortConnection()", "OnDisconnectViewer()"};
  EXPECT_EQ(rig.sink.Trace(), expected) << Name(GetParam());
  EXPECT_TRUE(rig.handler.stop_listening());
}

// An empty session ID is still the host's answer: the session is told, and the next message follows.
TEST_P(ListenerDispatchTest, AnEmptySessionIdStillReachesTheSession) {
  DispatchRig rig(GetParam());
  zvtest::HostScript s;
  s.LengthAndText(131, "");
  s.LengthAndText(145, "console");
  rig.Run(s);
  Trace trace = rig.sink.Trace();
  if (trace.size() > 2) trace.resize(2);  // what the end of the script brings is the transport's
  EXPECT_EQ(trace, (Trace{"OnSessionIdReceived()", "SetRDPMenuItem(console)"})) << Name(GetParam());
}

TEST_P(ListenerDispatchTest, MonitorMessages) {
  const HostIdentity old_host{HostOs::kWindows, 7600, 10, 0, 0};  // no encoder-size field
  DispatchRig rig(GetParam(), old_host);
  zvtest::HostScript s;
  s.Type(23).Raw({0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0, 0, 0, 0, 0});
  s.Type(17).Raw({0, 0, 0x05, 0, 0, 0, 0x02, 0xD0, 0, 0, 0, 0});
  s.LengthAndText(19, "3||1||");
  s.LengthAndText(18, "2||0||3840*1080||1920*1080*60*1||1920*1080*60*2||");
  s.LengthAndText(21, "logged only");
  // The host's all-monitor table puts pointers into the all-monitor coordinate mode.
  s.LengthAndText(20, "1920*0*1920*1080||0*0*1920*1080||RIGHT||LEFT||");
  EXPECT_FALSE(rig.handler.monitors().all_monitor_coordinates);
  rig.Run(s);
  Trace trace = rig.sink.Trace();
  if (GetParam() == Via::kWebSocket) {
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "OnDisconnect()");  // the closed websocket
    trace.pop_back();
  }
  if (GetParam() == Via::kLan) {
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "OnDisconnect()");  // the closed socket
    trace.pop_back();
  }
  const Trace expected = {"ReinitializeDecoders(1920,1080,-1,false)", "OnMonitorChanged(1920,1080)",
                          "ReinitializeDecoders(1280,720,-1,false)",  "OnMonitorChanged(1280,720)",
                          "SetMultiMonitorHost(3)",                   "OnMonitorUpdate()",
                          "ParseResolutionList(1920*1080*60*1||1920*1080*60*2,2)",
                          "ReinitializeDecoders(3840,1080,-1,false)", "OnMonitorChanged(3840,1080)",
                          "CreateMultipleWindowThread()"};
  EXPECT_EQ(trace, expected) << Name(GetParam());
  EXPECT_EQ(GetCurrentMonitorType(), 0);
  EXPECT_EQ(GetResolutionListForMulti(), "1920*1080*60*1||1920*1080*60*2||");
  EXPECT_EQ(rig.handler.monitors().monitor_count, 2);
  EXPECT_TRUE(rig.handler.monitors().all_monitor_coordinates) << Name(GetParam());
  ASSERT_EQ(rig.handler.monitors().Coordinates().monitors.size(), 2u);
  EXPECT_EQ(rig.handler.monitors().Coordinates().monitors[0].left, 1920);
}

// A monitor request waits for the host's display change; the reader of the mode the viewer is in
// answers it on every path, also when the change cannot be used or read, so pictures never stay held.
TEST_P(ListenerDispatchTest, DisplayChangeAnswersTheMonitorRequestOfItsModeOnEveryPath) {
  struct Case {
    const char* name;
    int mode;
    std::function<void(zvtest::HostScript&)> script;
    bool used;  // the change reached the decoders
  };
  const auto text = [](std::string t) { return [t](zvtest::HostScript& s) { s.LengthAndText(18, t); }; };
  const std::string good = "2||1||1920*1080||1920*1080*60*1||1280*720*60*2||";
  const Case cases[] = {
      {"one monitor", 1, text(good), true},
      {"all monitors in one window", 0, text("2||0||3200*1080||1920*1080*60*1||1280*720*60*2||"), true},
      {"every monitor in a window", kMonitorTypeSplitView, text("2||0||3200*1080||1920*1080*60*1||1280*720*60*2||"), true},
      {"empty text", 1, text(""), false},
      {"empty text, split view", kMonitorTypeSplitView, text(""), false},
      {"text that does not parse", 1, text("not a display string"), false},
      {"refused size", 1, text("1||1||20000*1080||1920*1080*60*1||"), false},
      {"cut off after its length", 1, [](zvtest::HostScript& s) { s.Type(18).BE32(40); }, false},
      {"cut off, split view", kMonitorTypeSplitView, [](zvtest::HostScript& s) { s.Type(18).BE32(40); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(GetParam())) + ": " + c.name);
    DispatchRig rig(GetParam(), {HostOs::kWindows, 7600, 10, 0, 0});  // no encoder-size field
    SetCurrentMonitorTypeValue(c.mode);
    MonitorState& m = rig.handler.monitors();
    m.coordinates_received = true;
    m.MarkMonitorRequest();
    EXPECT_TRUE(m.MonitorRequestUnanswered());
    EXPECT_FALSE(m.coordinates_received);
    zvtest::HostScript s;
    c.script(s);
    rig.Run(s);
    const bool split = c.mode == kMonitorTypeSplitView;
    EXPECT_FALSE(m.MonitorRequestUnanswered());
    EXPECT_EQ(m.split_view_change_pending.load(), !split);
    EXPECT_EQ(m.monitor_change_received.load(), split);
    const Trace trace = rig.sink.Trace();
    EXPECT_EQ(std::any_of(trace.begin(), trace.end(), [](const std::string& t) { return t.starts_with("ReinitializeDecoders("); }),
              c.used);
  }
}

// The split view can be entered before the host's first display change arrives; the change still
// tells the session how many monitors the host has.
TEST_P(ListenerDispatchTest, DisplayChangeInTheSplitViewTellsTheSessionTheMonitorCount) {
  for (const int count : {1, 2}) {
    SCOPED_TRACE(std::string(Name(GetParam())) + ": " + std::to_string(count) + " monitors");
    DispatchRig rig(GetParam(), {HostOs::kWindows, 7600, 10, 0, 0});
    SetCurrentMonitorTypeValue(kMonitorTypeSplitView);
    zvtest::HostScript s;
    s.LengthAndText(18, std::to_string(count) + "||0||1920*1080||1920*1080*60*1||");
    rig.Run(s);
    const Trace trace = rig.sink.Trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "SetMultiMonitorHost(" + std::to_string(count) + ")"), trace.end());
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& t) { return t.starts_with("ParseResolutionList("); }), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, ListenerDispatchTest, ::testing::Values(Via::kLan, Via::kWebSocket, Via::kP2P),
                         [](const auto& info) { return std::string(Name(info.param)) == "peer-to-peer"
                                                           ? std::string("P2P") : std::string(Name(info.param)); });

TEST(ListenerUnknownTypeTest, LanEndsTheConnectionAtTypesItDoesNotKnow) {
  struct Case { const char* name; Bytes bytes; Trace trace; } cases[] = {
      {"type 0", {0, 115}, {"OnDisconnect()"}},
      {"type 6", {6}, {"OnDisconnect()"}},
      {"type 252", {252}, {"OnDisconnect()"}},
      {"websocket-only 137", {24, 0, 137, 0, 0, 0, 0}, {"ClearMonitorSwitchInProgress()", "OnDisconnect()"}},
      {"closed socket", {}, {"OnDisconnect()"}},
  };
  for (const auto& c : cases) {
    DispatchRig rig(Via::kLan);
    rig.Run(zvtest::HostScript().Raw(c.bytes));
    EXPECT_EQ(rig.sink.Trace(), c.trace) << c.name;
    EXPECT_TRUE(rig.lan.Sent().empty()) << c.name;
  }
}

TEST(ListenerClosedSocketTest, ReaderOnAClosedSocketEndsAndReportsOnce) {
  // A real socket whose peer sent one message and half of another, then closed.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  protocol::SocketStream socket(fds[0]);
  const uint8_t bytes[] = {115, 9, 0};
  ASSERT_EQ(write(fds[1], bytes, sizeof bytes), 3);
  close(fds[1]);
  RecordingScreenUpdateSink sink;
  ZAVMsgHandler handler;
  handler.Init(nullptr);
  handler.SetLanSockets(&socket, nullptr);
  handler.SetHostVersionInfo(protocol::kProductHost);
  handler.SetScreenUpdate(&sink);
  handler.StartHostMsgListenerThreadFromLAN();  // returns instead of reading the closed socket forever
  EXPECT_EQ(sink.Trace(), (Trace{"OnBlankHostScreenState(false)", "OnDisconnect()"}));
}

// The main socket with the receive time-out the LAN set-up (or a print job) leaves on it: a host that
// stopped answering past it ends the connection, as a failed read does, so the session reconnects; on
// the LAN route nothing else notices a stalled host. Messages before it are dispatched as usual.
TEST(ListenerClosedSocketTest, AReceiveTimeOutOnTheMainSocketEndsTheConnection) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  protocol::SocketStream socket(fds[0]);
  RecordingScreenUpdateSink sink;
  ZAVMsgHandler handler;
  handler.Init(nullptr);
  handler.SetLanSockets(&socket, nullptr);
  handler.SetHostVersionInfo(protocol::kProductHost);
  handler.SetScreenUpdate(&sink);
  ASSERT_TRUE(handler.SetMainReceiveTimeout(200));
  const uint8_t blank_off = 115;
  ASSERT_EQ(write(fds[1], &blank_off, 1), 1);
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    handler.StartHostMsgListenerThreadFromLAN();
    ended = true;
  });
  // The host says nothing more but keeps its socket open: the reader ends at the time-out.
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ended.load(); }, 20'000)) << "the reader read on past its time-out";
  close(fds[1]);  // ends a reader that read on
  reader.join();
  EXPECT_EQ(sink.Trace(), (Trace{"OnBlankHostScreenState(false)", "OnDisconnect()"}));
}

TEST(ListenerUnknownTypeTest, WebSocketSkipsZeroAndReports136OnceToNewerWindowsHosts) {
  struct Case { const char* name; HostIdentity host; std::vector<Bytes> sent; } cases[] = {
      {"build 7626", {HostOs::kWindows, 7626, 10, 0, 0}, {{136}}},
      {"build 7625", {HostOs::kWindows, 7625, 10, 0, 0}, {}},
      {"Mac host", {HostOs::kMac, 7800, 0, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    DispatchRig rig(Via::kWebSocket, c.host);
    zvtest::HostScript s;
    s.Type(0).Type(24).Type(142).Type(115);  // 24 and 142 are not websocket messages
    rig.Run(s);
    EXPECT_EQ(rig.ws.SentMessages(), c.sent) << c.name;
    EXPECT_EQ(rig.sink.Trace(), (Trace{"OnBlankHostScreenState(false)", "OnDisconnect()"})) << c.name;
  }
}

TEST(ListenerUnknownTypeTest, EmptyWebSocketReadCountsAsType255) {
  DispatchRig rig(Via::kWebSocket);
  std::thread reader([&] { rig.handler.StartHostMsgListenerThreadFromWebSock(); });
  // Nothing arrives: every read is empty, yet at most one 136 goes out.
  for (int i = 0; i < 2000 && rig.ws.SentMessages().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rig.handler.StopReading();
  reader.join();
  EXPECT_EQ(rig.ws.SentMessages(), (std::vector<Bytes>{{136}}));
  EXPECT_TRUE(rig.sink.Trace().empty());
}

TEST(ListenerUnknownTypeTest, PeerToPeerIgnoresWhatItDoesNotKnow) {
  DispatchRig rig(Via::kP2P);
  zvtest::HostScript s;
  s.Type(0).Type(137).Type(24).Raw({0}).Type(119);
  rig.Run(s);
  EXPECT_EQ(rig.sink.Trace(), (Trace{"ClearMonitorSwitchInProgress()", "OnBlankHostScreenState(true)"}));
  EXPECT_TRUE(rig.p2p.SentMessages().empty());
}

TEST(ListenerLimitsTest, LengthsPastTheirCapEndTheConnectionBeforeAnythingIsRead) {
  struct Case { const char* name; zvtest::HostScript script; size_t consumed; } cases[] = {
      {"display string", zvtest::HostScript().Type(18).BE32(200'000), 5},
      {"session id", zvtest::HostScript().Type(131).BE32(0x7FFFFFFF), 5},
      {"dragged paths", zvtest::HostScript().Type(120).LE32(0xFFFFFFF0), 5},
      {"video payload", zvtest::HostScript().Type(64).LE32(4'000'001).Raw(Bytes(12, 0)), 17},
      {"chat", zvtest::HostScript().Type(11).Raw({0, 0, 0, 0, 0x7F, 0, 0, 0}), 9},
  };
  for (auto& c : cases) {
    DispatchRig rig(Via::kLan);
    c.script.Raw(Bytes(64, 'x'));  // more input that must not be read
    rig.Run(c.script);
    EXPECT_EQ(rig.sink.Count("OnDisconnect"), 1u) << c.name;
    EXPECT_EQ(rig.lan.Consumed(), c.consumed) << c.name;
  }
}

TEST(ListenerLimitsTest, ScreenSizesOutOfRangeEndTheConnection) {
  DispatchRig rig(Via::kP2P);
  rig.Run(zvtest::HostScript().Type(23).Raw({0, 0, 0, 0x80, 0x38, 0x04, 0, 0, 0, 0, 0, 0}).Type(119));
  EXPECT_EQ(rig.sink.Trace(), Trace{"OnDisconnect()"});
}

// The host may send the session ID's length long after its type byte: that read waits 200 seconds,
// where every other piece on the websocket waits the usual 120.
TEST(ListenerSmallReadersTest, TheSessionIdsLengthWaitsLongerOnTheWebSocketThanOtherPieces) {
  DispatchRig rig(Via::kWebSocket);
  zvtest::HostScript s;
  s.LengthAndText(131, "S-7");
  s.LengthAndText(145, "console");
  rig.Run(s);
  EXPECT_EQ(rig.sink.Trace(), (Trace{"OnSessionIdReceived(S-7)", "SetRDPMenuItem(console)", "OnDisconnect()"}));
  // Type, length, text for each message, then the read that finds the websocket closed.
  EXPECT_EQ(rig.ws.Reads(), (std::vector<std::string>{"plain", "within 200 main", "plain", "plain", "plain", "plain",
                                                      "plain"}));
}

TEST(ListenerSmallReadersTest, DraggedPathsAndHostToHostCopyGoToTheSettingsFile) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  struct Case { const char* name; HostIdentity host; bool instant; bool h2h; } cases[] = {
      {"Windows 7679 on 6.1", {HostOs::kWindows, 7679, 6, 1, 0}, false, true},
      {"Windows 7678", {HostOs::kWindows, 7678, 10, 0, 0}, false, false},
      {"instant session", {HostOs::kWindows, 7800, 10, 0, 0}, true, false},
      {"Mac 7730", {HostOs::kMac, 7730, 0, 0, 0}, false, true},
  };
  platform::ipc::FakeIpc ipc;
  platform::ipc::ScopedIpcOverride scope(ipc);
  const std::string copied = "Global\\ZVH2HCopytoClipBaordGlobalEvent";
  for (const auto& c : cases) {
    std::remove(ini.c_str());
    base::WriteIniString(ini, "General Settings", "EventPrefix", "ZV");
    // Another viewer's host-to-host copy thread holds the event open and waits on it.
    auto waiter = ipc.CreateEvent(copied, platform::ipc::ResetKind::kManual, false);
    ASSERT_TRUE(waiter);
    ZAVMsgHandler::ListenerOptions o;
    o.settings_path = ini;
    o.copied_host_id = "MAC-1";
    o.host_proxy_topic = "topic-9";
    o.instant_session = c.instant;
    DispatchRig rig(Via::kLan, c.host, o);
    SetH2VCopiedFilePaths("");
    rig.Run(zvtest::HostScript().Type(36).Raw({3, 0, 0, 0}).Raw({'a', 'b', 'c'}));
    // Kept for the paste helpers without a clipboard watcher (the rig has none).
    EXPECT_EQ(GetH2VCopiedFilePaths(), "abc") << c.name;
    EXPECT_EQ(base::ReadIniString(ini, "General Settings", "H2VDraggedFilepaths"), "abc") << c.name;
    EXPECT_EQ(base::ReadIniString(ini, "General Settings", "H2HCopiedHostMACID"), c.h2h ? "MAC-1" : "") << c.name;
    EXPECT_EQ(base::ReadIniString(ini, "MAC-1", "H2HCopiedSelectedFilePaths"), c.h2h ? "abc" : "") << c.name;
    EXPECT_EQ(base::ReadIniString(ini, "MAC-1", "H2HHostProxyTopic"), c.h2h ? "topic-9" : "") << c.name;
    EXPECT_EQ(waiter->Wait(0) == platform::ipc::WaitResult::kSignaled, c.h2h) << c.name;
    // The drag-and-drop helper is told of the copy before the paths are read.
    EXPECT_TRUE(ipc.EventIsSet("Global\\H2VCopytoClipBaordEvent")) << c.name;
  }
}

TEST(ListenerSmallReadersTest, ViewOnlySessionEndsTheReaderAtMessage36WithoutReadingIt) {
  DispatchRig rig(Via::kLan);
  rig.sink.answers.view_only = true;
  rig.Run(zvtest::HostScript().Type(36).Raw({3, 0, 0, 0}).Raw({'a', 'b', 'c'}));
  EXPECT_TRUE(rig.sink.Trace().empty());
  EXPECT_EQ(rig.lan.Consumed(), 1u);
}

TEST(ListenerSmallReadersTest, WindowsLockFlagByteTwoCountsOnlyOnTheWebSocket) {
  for (Via via : {Via::kWebSocket, Via::kLan}) {
    DispatchRig rig(via);
    zvtest::HostScript s;
    s.Type(140).Raw({2}).Raw({1}).BE32(4).Text("user");
    rig.Run(s);
    const bool ws = via == Via::kWebSocket;
    EXPECT_EQ(rig.handler.IsWinLockEnabled(), ws);
    // Handed over on a thread of its own, so the reader goes on meanwhile.
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !rig.sink.TraceOf("SendSystemLock").empty(); }, 20'000));
    const auto lines = rig.sink.TraceOf("SendSystemLock");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("SendSystemLockStatusAndUsernameToSuite(") + (ws ? "true" : "false") + ",true,user)");
    EXPECT_EQ(rig.sink.Count("SendLauncherCode2027"), ws ? 0u : 1u);
  }
}

TEST(ListenerThreadsTest, AckRequestThreadAcknowledgesEachSignalAfterTheLockPause) {
  DispatchRig rig(Via::kLan);
  rig.handler.StartAckRequestThread();
  rig.handler.ack_event().Set();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return rig.lan.Sent() == Bytes{68}; }, 20'000));
  rig.handler.SetSessionLockWait();
  rig.handler.ack_event().Set();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return rig.lan.Sent() == (Bytes{68, 68}); }, 20'000));
}

TEST(ListenerSmallReadersTest, ClipboardTextFromAMacHostGetsCarriageReturns) {
  EXPECT_EQ(ZAVMsgHandler::ClipboardTextFromHost("a\nb", {HostOs::kMac, 7800, 0, 0, 0}), "a\r\nb");
  EXPECT_EQ(ZAVMsgHandler::ClipboardTextFromHost("a\nb", protocol::kProductHost), "a\nb");
}

TEST(ListenerThreadsTest, ThreadsStartAndEndWithTheHandler) {
  auto rig = std::make_unique<DispatchRig>(Via::kWebSocket);
  zvtest::HostScript().Type(115).PlayWebSocket(rig->ws);
  std::thread reader([&] { rig->handler.StartHostMsgListenerThreadFromWebSock(); });
  rig->handler.StartP2PListenerThread();  // waits for its channel
  ASSERT_TRUE(rig->sink.WaitFor("OnBlankHostScreenState", 1, 5000));
  rig->handler.StopReading();
  reader.join();
  rig->handler.JoinListeners();
  EXPECT_EQ(rig->sink.Trace(), Trace{"OnBlankHostScreenState(false)"});
  rig.reset();  // the waiting peer-to-peer reader ends with the handler
}

// The channel's restart thread can start a new peer-to-peer reader while the closing session stops
// the old one; the stop returns whichever comes first, and no reader is left behind.
TEST(ListenerThreadsTest, AStopRacingARestartOfThePeerToPeerReaderReturns) {
  auto rig = std::make_unique<DispatchRig>(Via::kWebSocket);
  for (int round = 0; round < 2000; ++round) {
    rig->handler.StartP2PListenerThread();
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    const auto finished = [&] {
      std::lock_guard lock(mu);
      ++done;
      cv.notify_all();
    };
    std::thread closer([&] {
      rig->handler.StopP2PListenerThread();
      finished();
    });
    std::thread restarter([&] {
      rig->handler.StartP2PListenerThread();
      finished();
    });
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return done == 2; })) {
      ADD_FAILURE() << "a stop or restart did not return in round " << round;
      closer.detach();
      restarter.detach();
      (void)rig.release();  // the stuck calls still hold it
      return;
    }
    lock.unlock();
    closer.join();
    restarter.join();
  }
  rig->handler.StopP2PListenerThread();
  rig.reset();
}

// A channel whose reads wait for the messages the test hands it, one message a read.
class FedP2PChannel final : public protocol::P2PChannel {
 public:
  bool IsConnected() const override { return true; }
  int WriteData(protocol::ByteView data) override { return static_cast<int>(data.size()); }
  std::optional<Bytes> ReadData(size_t) override {
    std::unique_lock lock(mu_);
    waiting_ = queue_.empty();
    cv_.notify_all();
    cv_.wait(lock, [&] { return !queue_.empty() || closed_; });
    waiting_ = false;
    if (queue_.empty()) return std::nullopt;
    Bytes b = std::move(queue_.front());
    queue_.pop_front();
    ++served_;
    cv_.notify_all();
    return b;
  }
  void Feed(Bytes b) {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(b));
    cv_.notify_all();
  }
  // Waits until `n` messages were read and the reader waits in a read for the next.
  bool WaitServed(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return served_ >= n && queue_.empty() && waiting_; });
  }
  int served() {
    std::lock_guard lock(mu_);
    return served_;
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Bytes> queue_;
  int served_ = 0;
  bool closed_ = false;
  bool waiting_ = false;
};

// A connection lost while its peer-to-peer channel carries the session: kept, the channel's reader goes
// on reading the host's messages after the connection's readers were stopped; released, it ends after
// the message it is reading, and what comes next is left on the channel for the next reader.
TEST(P2PHandOverTest, AReaderKeptThroughALossReadsOnAndLetsGoAtAMessageBoundary) {
  DispatchRig rig(Via::kWebSocket);
  auto channel = std::make_shared<FedP2PChannel>();
  rig.handler.SetP2PSessionCallback(channel.get(), channel);
  rig.handler.SetP2PActive(true);
  rig.handler.StartP2PListenerThread();
  rig.handler.StartHostMsgListenerFromP2P();
  const Bytes bare132{132};
  channel->Feed(bare132);
  ASSERT_TRUE(channel->WaitServed(1));

  rig.handler.KeepP2PReadingThroughLoss(true);
  rig.handler.StopReading();
  channel->Feed(bare132);
  channel->Feed(bare132);
  EXPECT_TRUE(channel->WaitServed(3)) << "the kept reader stopped with the connection";
  EXPECT_TRUE(rig.handler.P2PReaderRunning());

  rig.handler.KeepP2PReadingThroughLoss(false);
  EXPECT_FALSE(rig.handler.WaitP2PReaderEnded(50)) << "ended inside a read, before any message came";
  channel->Feed(bare132);
  EXPECT_TRUE(rig.handler.WaitP2PReaderEnded(30'000));
  EXPECT_FALSE(rig.handler.P2PReadFailed()) << "a reader let go at a message boundary";
  channel->Feed(bare132);  // the next reader's
  EXPECT_EQ(channel->served(), 4) << "the released reader read past its message";
  channel->Close();
  rig.handler.StopP2PListenerThread();
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// A Linux host's copy-paste notice takes the newer slot from build 4120 over the websocket, from 4121
// over the LAN socket and the peer-to-peer channel; older builds take the older slot.
// A channel that still says it is connected while its reads fail (its host is gone and the library has
// not said so yet): the reader ends at the first failed read instead of reading on.
class BrokenP2PChannel final : public protocol::P2PChannel {
 public:
  bool IsConnected() const override { return true; }
  int WriteData(protocol::ByteView data) override { return static_cast<int>(data.size()); }
  std::optional<Bytes> ReadData(size_t) override {
    ++reads;
    return std::nullopt;
  }
  std::atomic<int> reads{0};
};

TEST(P2PHandOverTest, AReaderOnAChannelWhoseReadsFailEndsAndSaysSo) {
  DispatchRig rig(Via::kWebSocket);
  auto channel = std::make_shared<BrokenP2PChannel>();
  rig.handler.SetP2PSessionCallback(channel.get(), channel);
  rig.handler.SetP2PActive(true);
  rig.handler.StartP2PListenerThread();
  EXPECT_FALSE(rig.handler.P2PReadFailed());
  rig.handler.StartHostMsgListenerFromP2P();
  EXPECT_TRUE(rig.handler.WaitP2PReaderEnded(30'000)) << "still reading after " << channel->reads << " failed reads";
  EXPECT_EQ(channel->reads, 1);
  EXPECT_TRUE(rig.handler.P2PReadFailed());
  rig.handler.StopP2PListenerThread();

  // The next reader starts with a clean slate.
  rig.handler.SetP2PSessionCallback(nullptr);
  rig.handler.StartP2PListenerThread();
  EXPECT_FALSE(rig.handler.P2PReadFailed());
  rig.handler.StopP2PListenerThread();
}

TEST(ListenerCopyPasteSlotTest, LinuxBuildAndTransportChooseTheSlot) {
  struct Case {
    Via via;
    int32_t build;
    const char* slot;
  } cases[] = {
      {Via::kWebSocket, 4119, "StartCopyFilesToHostThread()"}, {Via::kWebSocket, 4120, "StartPasteToHostThread()"},
      {Via::kLan, 4120, "StartCopyFilesToHostThread()"},       {Via::kLan, 4121, "StartPasteToHostThread()"},
      {Via::kP2P, 4120, "StartCopyFilesToHostThread()"},       {Via::kP2P, 4121, "StartPasteToHostThread()"},
  };
  for (const auto& c : cases) {
    for (uint8_t type : {uint8_t{68}, uint8_t{168}}) {
      DispatchRig rig(c.via, HostIdentity{HostOs::kLinux, c.build, 0, 0, 0});
      zvtest::HostScript s;
      s.Type(type);
      rig.Run(s);
      const Trace trace = rig.sink.Trace();
      const std::string other = std::string(c.slot) == "StartPasteToHostThread()" ? "StartCopyFilesToHostThread()"
                                                                                  : "StartPasteToHostThread()";
      const bool found = std::find(trace.begin(), trace.end(), std::string(c.slot)) != trace.end() &&
                         std::find(trace.begin(), trace.end(), other) == trace.end();
      EXPECT_TRUE(found) << Name(c.via) << " " << c.build << " type " << int(type) << ": "
                         << ::testing::PrintToString(trace);
    }
  }
}

// ---------------------------------------------------------------- log lines per transport

// Support reads the viewer log by these lines, so each transport's reader writes its own, whole.
struct LogCase {
  const char* name;
  Via via;
  std::function<void(zvtest::HostScript&)> script;
  std::vector<std::string> lines;
  std::vector<std::string> absent = {};
  bool debug = false;
  int monitor_type = 1;
  std::function<void(DispatchRig&)> prepare = nullptr;
};

std::string RunForLog(const LogCase& c) {
  zvtest::TempDir dir;
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(dir.File("viewer.txt"), {.echo_stdout = false});
  {
    ZAVMsgHandler::ListenerOptions options;
    options.debug_log = c.debug;
    DispatchRig rig(c.via, protocol::kProductHost, options);
    SetCurrentMonitorTypeValue(c.monitor_type);
    if (c.prepare) c.prepare(rig);
    zvtest::HostScript s;
    c.script(s);
    rig.Run(s);
  }
  base::DestroyLoggerForTesting();
  // The monitor texts are process-wide: leave none for the next test.
  SetPreviousCoordinatesString("");
  SetResolutionListForMulti("");
  SetCurrentMonitorTypeValue(1);
  return zvtest::ReadFileBytes(dir.File("viewer.txt"));
}

void ExpectLogLines(const std::vector<LogCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(Name(c.via)) + ": " + c.name);
    const std::string log = RunForLog(c);
    // Whole lines: the logger writes " : " after the time and ends each line with CR LF.
    for (const auto& line : c.lines) EXPECT_NE(log.find(" : " + line + "\r\n"), std::string::npos) << line << "\n" << log;
    for (const auto& line : c.absent) EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// The new-form header of message 64 (16 bytes: LE32 size, 4 bytes, LE64 time stamp) for a payload of `size`.
Bytes FrameHeader(uint32_t size) {
  Bytes h(16, 0);
  for (int i = 0; i < 4; ++i) h[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  return h;
}

// A new handler awaits its stream parameters' first packet: the first packet sets the player up, the
// first one after parameters that come while it runs sets it up again, and every other packet leaves it.
TEST_P(ListenerDispatchTest, AudioVideoPacketsSetThePlayerUpOnlyAfterNewStreamParameters) {
  DispatchRig rig(GetParam());
  const auto params = [](zvtest::HostScript& s) {
    s.Type(62).Raw({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 25, 0, 0, 0});
  };
  const auto packet = [](zvtest::HostScript& s) {
    const auto lead_in = protocol::MediaLeadIn::Make(protocol::MediaPacketRecord::kSize + 10);
    s.Type(63).Raw(Bytes(lead_in.begin(), lead_in.end())).Raw(Bytes(protocol::MediaPacketRecord::kSize + 10, 1));
  };
  zvtest::HostScript s;
  packet(s);
  packet(s);
  params(s);
  packet(s);
  packet(s);
  rig.Run(s);
  Trace player;
  for (const std::string& line : rig.sink.Trace()) {
    const std::string name = line.substr(0, line.find('('));
    if (name == "InitializeAudioVideoCodec" || name == "ReinitializeAudioVideoCodec" || name == "QueueVideoPacket")
      player.push_back(name == "QueueVideoPacket" ? line : name);
  }
  const Trace expected = {"InitializeAudioVideoCodec",   "QueueVideoPacket(10)", "QueueVideoPacket(10)",
                          "ReinitializeAudioVideoCodec", "QueueVideoPacket(10)", "QueueVideoPacket(10)"};
  EXPECT_EQ(player, expected) << Name(GetParam());
}

TEST(ListenerLogLinesTest, StreamParametersFramesAndClipboardPathsNameTheirReaderAndWhatFailed) {
  const auto params = [](zvtest::HostScript& s) {
    s.Type(62).Raw({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 25, 0, 0, 0});
  };
  const auto type_only = [](uint8_t type) { return [type](zvtest::HostScript& s) { s.Type(type); }; };
  const auto header_cut = [](zvtest::HostScript& s) { s.Type(64).Raw({100, 0, 0, 0, 0, 0, 0, 0}); };
  const auto payload_cut = [](zvtest::HostScript& s) { s.Type(64).Raw(FrameHeader(100)).Raw(Bytes(10, 7)); };
  const auto header_only = [](zvtest::HostScript& s) { s.Type(64).Raw(FrameHeader(100)); };
  const auto media_cut = [](zvtest::HostScript& s) {
    const auto lead_in = protocol::MediaLeadIn::Make(200);
    s.Type(63).Raw(Bytes(lead_in.begin(), lead_in.end())).Raw(Bytes(20, 7));
  };
  const auto media_empty = [](zvtest::HostScript& s) {
    const auto lead_in = protocol::MediaLeadIn::Make(0);
    s.Type(63).Raw(Bytes(lead_in.begin(), lead_in.end()));
  };
  ExpectLogLines({
      {"62", Via::kLan, params, {"ZAV : ReadAudioVideoInitStreamParameters : nRet:32", "m_VideoFrameRate Received 25"}},
      {"62", Via::kP2P, params,
       {"ZAV : p2p------>ReadAudioVideoInitStreamParameters : nRet:32", "p2p-------->m_VideoFrameRate Received 25"}},
      {"62", Via::kWebSocket, params,
       {"ZAV : ReadAudioVideoInitStreamParametersWS : Read : Success",
        "ReadAudioVideoInitStreamParametersWS start SR: 7 ATD: 3 VTD: 5"}},
      {"62 cut off", Via::kLan, type_only(62), {"ZAV : ReadAudioVideoInitStreamParameters : Read : Failed"}},
      {"62 cut off", Via::kP2P, type_only(62), {"p2p--->ZAV : ReadAudioVideoInitStreamParameters : Read : Failed"}},
      {"62 cut off", Via::kWebSocket, type_only(62), {"ZAV : ReadAudioVideoInitStreamParameters WS : Read : Failed"}},
      {"63 cut off", Via::kWebSocket, type_only(63), {"ZAV : Read : Failed 1"}},
      {"36 cut off", Via::kLan, type_only(36), {"FILE_COPYPASTE : ReadClipboardDataMessage : Read : Failed"}},
      {"36 cut off", Via::kWebSocket, type_only(36), {"FILE_COPYPASTE : ReadClipboardDataMessage : Read : Failed"}},
      {"63 header cut off", Via::kLan, type_only(63), {"ZAV : Read : Failed 1"}, {"Failed 2"}},
      {"63 header cut off", Via::kP2P, type_only(63), {"P2P------>ZAV : Read : Failed 1"}, {"Failed 2"}},
      {"63 data cut off", Via::kLan, media_cut, {"ZAV : Read : Failed 2"}, {"Failed 1"}},
      {"63 data cut off", Via::kP2P, media_cut, {"P2P---> ZAV : Read : Failed 2"}, {"Failed 1"}},
      // An empty packet measures no speed: the first estimate waits for one that has bytes.
      {"63 of length 0", Via::kLan, media_empty, {}, {"Changing quality first", "Failed"}},
      {"63 of length 0", Via::kP2P, media_empty, {}, {"Changing quality first", "Failed"}},
      {"64 header cut off", Via::kLan, header_cut, {"LAN : Read image structure failed."}},
      {"64 payload cut off", Via::kLan, payload_cut, {"LAN : Read image buffer failed."}},
      {"64 without header", Via::kWebSocket, type_only(64),
       {"DEBUG_LOG : TCP : Protocol [64]  : m_EnableAck state : 1, HostVersion : 7800, Ack : 0 , HostOS : 1",
        "DEBUG_LOG : TCP Received stucture had empty data"}, {}, true},
      {"64 without payload", Via::kWebSocket, header_only,
       {"DEBUG_LOG : TCP structure size received=16", "DEBUG_LOG : TCP : FrameSize : 100, data struct  size=16",
        "DEBUG_LOG : TCP : Received frame data is empty"}, {}, true},
      {"64 without payload, no debug", Via::kWebSocket, header_only, {}, {"DEBUG_LOG"}},
      {"64 acknowledged", Via::kLan, payload_cut, {"PROTOCOL : Sent Ack to host."}, {}, true},
      {"64 acknowledged, no debug", Via::kLan, payload_cut, {}, {"PROTOCOL : Sent Ack to host."}},
      {"64", Via::kP2P, header_only, {"DEBUG_LOG : UDP : Received Protocol : [64]"}, {}, true},
  });
}

TEST(ListenerLogLinesTest, DeployListTellsItsBhsAndRemoteSoundValues) {
  const auto list = [](std::string text) {
    return [text](zvtest::HostScript& s) { s.LengthAndText(142, text); };
  };
  ExpectLogLines({
      {"bhs 0, rs 1", Via::kP2P, list(R"({"bhs":"0","rs":"1"})"),
       {R"(ZAV: Received deploy list = {"bhs":"0","rs":"1"})", "bhs value :1:7", "bhs value thirdFind: 9",
        "bhs value ackValStr: 0:7:9", "BHS = 0", "rs value :11:16", "rs value thirdFind: 18",
        "rs value ackValStr: 1:16:18", "Remote Sound = 1"}},
      {"bhs 1, rs 0", Via::kP2P, list(R"({"rs":"0","bhs":"1"})"), {"BHS = 1", "Remote Sound = 0"}},
  });
}

TEST(ListenerLogLinesTest, MonitorReadersNameThemselvesOnEachTransport) {
  const auto raw = [](uint8_t type, Bytes body) { return [type, body](zvtest::HostScript& s) { s.Type(type).Raw(body); }; };
  const auto text = [](uint8_t type, std::string t) { return [type, t](zvtest::HostScript& s) { s.LengthAndText(type, t); }; };
  const auto type_only = [](uint8_t type) { return [type](zvtest::HostScript& s) { s.Type(type); }; };
  const auto length_only = [](uint8_t type) { return [type](zvtest::HostScript& s) { s.Type(type).BE32(40); }; };
  const Bytes size_le = {0x80, 0x07, 0, 0, 0x38, 0x04, 0, 0, 0, 0, 0, 0};
  const Bytes size_be = {0, 0, 0x07, 0x80, 0, 0, 0x04, 0x38, 0, 0, 0, 0};
  // A Windows host of this build sends the encoder size as the fourth field.
  const std::string one = "2||1||1920*1080||1920*1080||1920*1080*60*1||1280*720*60*2||";
  const std::string all = "2||0||3200*1080||3200*1080||1920*1080*60*1||1280*720*60*2||";
  const std::string coords = "1920*0*1920*1080||0*0*1920*1080||RIGHT||LEFT||";
  const auto two_monitors = [](DispatchRig& rig) { rig.handler.monitors().monitor_count = 2; };
  const int split = kMonitorTypeSplitView;
  ExpectLogLines({
      {"23", Via::kLan, raw(23, size_le), {"ZAV : HandleScreenResolutionMsg : nRet:12",
                                           "ZAV : HandleScreenResolutionMsg : After OnMonitorChanged"}},
      {"23", Via::kWebSocket, raw(23, size_le), {"ZAV : HandleScreenResolutionMsg : nRet:1"}},
      {"23 cut off", Via::kLan, type_only(23), {"ZAV : HandleScreenResolutionMsg : Read : Failed"}},
      {"17", Via::kLan, raw(17, size_be), {"ZAV : HandleSwitchMonitorMsg : nRet:12",
                                           "ZAV : HandleSwitchMonitorMsg : After OnMonitorChanged"}},
      {"17", Via::kP2P, raw(17, size_be), {"ZAV : HandleSwitchMonitorMsg: p2p : nRet:12",
                                           "ZAV : HandleSwitchMonitorMsg===p2p : After OnMonitorChanged"}},
      {"17", Via::kWebSocket, raw(17, size_be), {"ZAV : HandleSwitchMonitorMsg : Read : Success"},
       {"HandleSwitchMonitorMsg : nRet"}},
      {"17 cut off", Via::kP2P, type_only(17), {"ZAV : HandleSwitchMonitorMsg : Read : Failed"}},
      {"13", Via::kP2P, raw(13, Bytes(12, 0)), {"ZAV : HandleOtherMonitorMsg : nRet:12",
                                                "ZAV : HandleSwitchMonitorMsg : Read : Success",
                                                "ZAV : HandleOtherMonitorMsg : end"}},
      {"13 cut off", Via::kLan, type_only(13), {"ZAV : HandleSwitchMonitorMsg : Read : Failed"}},
      {"19 cut off", Via::kLan, type_only(19), {"MONITOR : LAN : failed to read protocol 19."}},
      {"19 cut off", Via::kP2P, length_only(19), {"MONITOR : UDP : failed to read protocol 19."}},
      {"19 empty", Via::kWebSocket, text(19, ""), {"MONITOR : TCP : failed to read protocol 19."},
       {"MONITOR : Failed to parse protocol 19 message."}},
      {"18", Via::kLan, text(18, one), {"Received string " + one, "ZAV : HandleDisplayChangeMsg : After OnMonitorChanged"}},
      {"18", Via::kP2P, text(18, one), {"Received string P2p HandleDisplayChangeMsgP2P:  " + one,
                                        "ZAV : HandleDisplayChangeMsgP2P===p2p : After OnMonitorChanged"}},
      {"18", Via::kWebSocket, text(18, one),
       {"RESOLUTION_CHANGE : Going with Display change : Step2",
        "RESOLUTION_CHANGE :  Host Total Monitors : 2, Current Monitor No : 1, Width 1920  Height  1080",
        "RESOLUTION_CHANGE : New resolution Width : 1920 and Height : 1080"},
       {"After OnMonitorChanged", "Received string"}},
      {"18 split view", Via::kLan, text(18, all), {"MONITOR : Protocol : 18, Received message : " + all,
                                                   "ZAV : HandleDisplayChangeMsg : After OnMonitorChanged"},
       {}, false, split},
      {"18 split view", Via::kP2P, text(18, all),
       {"MONITOR : Protocol : 18, Received message : " + all,
        "ZAV : HandleDisplayChangeMsgMultiP2P===p2p : After OnMonitorChanged"}, {}, false, split},
      {"18 split view", Via::kWebSocket, text(18, all),
       {"MONITOR : Protocol : 18, Received message : " + all,
        "RESOLUTION_CHANGE :  Host Total Monitors : 2, Current Monitor No : 0, Width 3200  Height  1080",
        "RESOLUTION_CHANGE : INSIDE SPLIT VIEW : 2 : Width : 3200 and Height : 1080"},
       {"After OnMonitorChanged"}, false, split},
      {"18 cut off", Via::kLan, type_only(18), {"ZAV : HandleDisplayChangeMsg 1 : Read : Failed"}},
      {"18 text cut off", Via::kLan, length_only(18), {"ZAV : HandleDisplayChangeMsg 2 : Read : Failed"}},
      {"18 text cut off", Via::kP2P, length_only(18), {"ZAV : HandleDisplayChangeMsg 2 : Read : Failed==p2p"}},
      {"18 cut off, split view", Via::kP2P, type_only(18), {"ZAV : HandleDisplayChangeMsg 1 : Read : Failed P2P"},
       {}, false, split},
      {"18 cut off", Via::kWebSocket, type_only(18), {"RESOLUTION_CHANGE : Read : Failed"}},
      {"18 empty", Via::kLan, text(18, ""), {"string length <=0"}},
      {"18 empty", Via::kP2P, text(18, ""), {"string length <=0===p2p"}},
      {"18 empty", Via::kWebSocket, text(18, ""), {"RESOLUTION_CHANGE : String Length <=0"}},
      {"18 unparsable", Via::kP2P, text(18, "no display"), {"Parsing Display String failed===p2p"}},
      {"18 unparsable", Via::kWebSocket, text(18, "no display"), {"RESOLUTION_CHANGE : Parsing Display String failed"}},
      {"20", Via::kLan, text(20, coords), {"MONITOR : Received Coordinates string : " + coords + ", Monitor No : 1"},
       {}, false, 1, two_monitors},
      {"20", Via::kWebSocket, text(20, coords), {"MONITOR : Received Coordinates string " + coords}, {}, false, 1,
       two_monitors},
      {"20 unparsable", Via::kP2P, text(20, "1*2||"), {"MONITOR : Parsing Display String failed."}, {}, false, 1,
       two_monitors},
      {"20 unparsable", Via::kLan, text(20, "1*2||"), {"MONITOR : Parsing Display String failed"}, {}, false, 1,
       two_monitors},
      {"20 cut off", Via::kLan, type_only(20), {"MONITOR : HandleDisplayChangeMsg 1 : Read : Failed"}},
      {"20 text cut off", Via::kP2P, length_only(20), {"MONITOR : HandleDisplayChangeMsg 2 : Read : Failed."}},
      {"20 empty", Via::kWebSocket, text(20, ""), {"MONITOR : string length <=0"}},
  });
}

// The state readers' first line tells the websocket mode (the rig's peer-to-peer handler has no websocket).
TEST(ListenerLogLinesTest, SmallMessagesWriteTheLinesOfTheirTransport) {
  struct Row {
    const char* name;
    std::function<void(zvtest::HostScript&)> script;
    std::vector<std::string> websocket, lan, p2p;
    bool debug = false;
    std::function<void(DispatchRig&)> prepare = nullptr;
  };
  const auto raw = [](uint8_t type, Bytes body) { return [type, body](zvtest::HostScript& s) { s.Type(type).Raw(body); }; };
  const auto bare = [](uint8_t type) { return [type](zvtest::HostScript& s) { s.Type(type); }; };
  const auto pending = [](DispatchRig& rig) { rig.sink.answers.admin_popup_pending = true; };
  const Row rows[] = {
      {"9", raw(9, {0, 1, 0, 0}),
       {"ZAV : Blank Host screen : Received from host :1", "ZAV : Blank host screen Input : Received:1"},
       {"ZAV : Blank Host screen : Received from host :0", "ZAV : Blank host screen Input LAN : Received:1"},
       {"ZAV : Blank Host screen : Received from host :0", "ZAV : p2p----->Blank host screen Input : Received:1"}},
      {"128", raw(128, {0, 1}),
       {"ZAV : Block remote Input : Received from host :1", "ZAV : Block remote Input : Received:1"},
       {"ZAV : Block remote Input : Received from host :0", "ZAV : Block remote Input LAN : Received:1"},
       {"ZAV : Block remote Input : Received from host :0", "ZAV : Block remote Input ---->p2p : Received:1"}},
      {"124", raw(124, {1}), {"received 124 TCP", "ProcessMSILockOnSessionEnd TCP: 1"},
       {"received 124 LAN", "ZAV : ProcessMSILockOnSessionEnd LAN : 1"},
       {"received 124 ===p2p", "ProcessMSILockOnSessionEnd p2p=========: 1"}},
      {"66", raw(66, FrameHeader(0)), {"PROTOCOL : TCP : Received : 66."}, {"PROTOCOL : LAN : Received : 66"},
       {"PROTOCOL : UDP : Received : 66."}},
      {"68", bare(68), {"FILE_COPYPASTE : working with multiple file copy paste."},
       {"FILE_COPYPASTE : working with multiple file copy paste."},
       {"FILE_COPYPASTE===p2p : working with multiple file copy paste."}},
      {"70", bare(70), {"Received End Session from Host 70"}, {"Received End Session from Host"},
       {"Received End Session from Host========p2p"}},
      {"71", bare(71), {"Received End Session from Host 71"}, {"Received End Session from Host 71"},
       {"Received End Session from Host 71--------->p2p"}},
      {"97", raw(97, {'1'}), {}, {"ZAV : zavRedirectMicInput received in viewer--------------->from host",
                                  "mic_to_mic_status-------------->:1"}, {}},
      {"131", [](zvtest::HostScript& s) { s.LengthAndText(131, "S-1"); }, {"PROTOCOL : TCP : Received Session ID."},
       {"PROTOCOL : LAN : Received Session ID."}, {"PROTOCOL : Received Session ID."}},
      {"132", bare(132), {"recieved 132 TCP"}, {"recieved 132 LAN"}, {"recieved 132 ------------->p2p"}},
      {"133", bare(133), {"recieved 133 TCP before---------->1", "recieved 133 TCP"},
       {"recieved 133 LAN before------------>1", "recieved 133 LAN"},
       {"recieved 133 p2p before------------>1", "recieved p2p LAN"}, false, pending},
      {"134", bare(134), {"recieved 134 TCP"}, {"recieved 134 LAN"}, {"recieved 134 p2p"}},
      {"135 0", raw(135, {'0'}), {"recieved 135(0) TCP"}, {"recieved 135(0) LAN"}, {"recieved 135(0) -------p2p"}},
      {"135 1", raw(135, {'1'}), {"recieved 135(1) TCP"}, {"recieved 135(1) LAN"}, {"recieved 135(1) -----p2p"}},
      {"140", [](zvtest::HostScript& s) { s.Type(140).Raw({1}).Raw({1}).BE32(3).Text("msg"); },
       {"ZAV: ZAVMsgHandler case 140 Enters", "ZAV: WEB SOCK ZAVMsgHandler case 140 bWinLockEnabled = 1",
        "ZAV: WEB SOCK ZAVMsgHandler case 140 bdataAlloWinAuthEnabled = 1",
        "ZAV: WEB SOCK ZAVMsgHandler case 140 strnglength = 3,CBMessage = msg"},
       {"ZAV: LAN ZAVMsgHandler case 140 Enters", "ZAV: LAN ZAVMsgHandler case 140 received winlock = 1",
        "ZAV: LAN ZAVMsgHandler case 140 received AllowWinAuthEnabled = 1",
        "ZAV: LAN ZAVMsgHandler case 140 strnglength = 3,CBMessage = msg"},
       {"p2p---------->ZAV: p2p ZAVMsgHandler case 140 Enters", "ZAV: p2p---------> ZAVMsgHandler case 140 received winlock = 1",
        "ZAV: p2p ---------->ZAVMsgHandler case 140 received AllowWinAuthEnabled = 1",
        "ZAV: p2p ZAVMsgHandler case 140 strnglength = 3,CBMessage = msg"}},
      {"145", [](zvtest::HostScript& s) { s.LengthAndText(145, "console,rdp-2"); },
       {"ZAV: Received protocol for session list", "ZAV: Received list len : 13",
        "ZAV: Received session list = console,rdp-2", "ZAV: SetRDPMenuItem -start", "ZAV: SetRDPMenuItem End"},
       {"ZAV : Received protocol for session list in LAN"}, {"ZAV : Received protocol for session list in p2p"}},
      {"147", raw(147, {1}), {"ZAV : USB set redirectUSB menu status =1"},
       {"ZAV :LAN  USB set redirectUSB menu status =1"}, {"ZAV :P2P  USB set redirectUSB menu status =1"}},
      {"172", bare(172), {}, {}, {"ZAV:===p2p===received zavVHCEInstallationDone"}},
      {"203", bare(203), {}, {}, {"p2p--->rfbprotpcol_serverToclient---->received"}},
      {"240", raw(240, {0, 1}), {"ZAV : zavAqRecordingStatus Input TCP : Received:  1"},
       {"ZAV : zavAqRecordingStatus Input LAN : Received:1"}, {"ZAV : zavAqRecordingStatus Input ==p2p== : Received:1"}},
      {"251", raw(251, {3}), {"HOST_STATE : TCP : Recieved host status : 3"},
       {"HOST_STATE : LAN : Recieved host status : 3"}, {"p2p------------>recieved 251", "p2p----------->recieved 251 3"}},
      {"60", bare(60), {"Received session alive msg=============on TCP channel"}, {},
       {"Received rfbSessionAlive from Host------->p2p"}, true},
  };
  std::vector<LogCase> cases;
  for (const Row& r : rows) {
    cases.push_back({r.name, Via::kWebSocket, r.script, r.websocket, {}, r.debug, 1, r.prepare});
    cases.push_back({r.name, Via::kLan, r.script, r.lan, {}, r.debug, 1, r.prepare});
    cases.push_back({r.name, Via::kP2P, r.script, r.p2p, {}, r.debug, 1, r.prepare});
  }
  ExpectLogLines(cases);
}

// The pairing text holds the channel's credential: the log names its size, never its content.
TEST(ListenerLogLinesTest, PairInfoMessagesTellTheirChannel) {
  const auto text = [](uint8_t type) { return [type](zvtest::HostScript& s) { s.LengthAndText(type, "a=b"); }; };
  ExpectLogLines({
      {"137", Via::kWebSocket, text(137),
       {"ZAV: ZAVMsgHandler case 137 for RecvHostPairInfo Enters",
        "ZAV: WEB SOCK ZAVMsgHandler case 137 pair info length = 3,host pair info = <3 bytes>"}},
      {"143", Via::kWebSocket, text(143),
       {"ZAV: USB ZAVMsgHandler case 143 for RecvHostPairInfo Enters",
        "ZAV: USB WEB SOCK ZAVMsgHandler case 143 pair info length = 3,host pair info = <3 bytes>"}},
      {"148", Via::kWebSocket, text(148),
       {"REMOTE_STYLUS ZAVMsgHandler case 148 for RecvHostPairInfo Enters",
        "REMOTE_STYLUS WEB SOCK ZAVMsgHandler case 148 pair info length = 3,host pair info = <3 bytes>"}},
  });
}

// [General Settings] switches of the handler: "slow" = "1" turns the slow acknowledgement on whatever
// the caller's default, anything else leaves the default.
TEST(ListenerSettingsTest, GeneralSettingsSwitchTheAcknowledgementAndTheIntelDecoder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> keys;
    bool default_slow;
    bool slow;
    std::vector<std::string> lines;
  } cases[] = {
      {"slow on", {{"slow", "1"}}, false, true, {"m_bSlowAck(ACK sent after receive full data) :  1:0"}},
      {"slow 0, default on", {{"slow", "0"}}, true, true, {"m_bSlowAck(ACK sent after receive full data) :  1:1"}},
      {"slow other", {{"slow", "yes"}}, false, false, {"m_bSlowAck(ACK sent after receive full data) :  0:0"}},
      {"missing", {}, false, false, {"m_bSlowAck(ACK sent after receive full data) :  0:0"}},
      {"intel", {{"debug_intel", "1"}, {"disable_intel", "1"}}, false, false,
       {"INTEL : Debug logs are Enabled.", "INTEL : Disabled intel decoder."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    base::WriteIniString(ini, "General Settings", "other", "x");
    for (const auto& [key, value] : c.keys) base::WriteIniString(ini, "General Settings", key, value);
    base::DestroyLoggerForTesting();
    base::CreateLoggerAt(dir.File("viewer.txt"), {.echo_stdout = false});
    ZAVMsgHandler::ListenerOptions options;
    options.slow_ack = c.default_slow;
    ZAVMsgHandler handler(options);
    handler.Init(nullptr);
    handler.SetSettings(ini, "host", false, false);
    EXPECT_EQ(handler.slow_ack(), c.slow);
    base::DestroyLoggerForTesting();
    const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
    for (const auto& line : c.lines) EXPECT_NE(log.find(" : " + line + "\r\n"), std::string::npos) << line << "\n" << log;
  }
}

// The peer-to-peer library hands its channel over on its own thread while the relay's reader looks
// at the channel with every frame (under ThreadSanitizer this raced).
TEST(P2PHandOverTest, ChannelsHandedOverWhileTheRelayReaderReadsFrames) {
  DispatchRig rig(Via::kWebSocket);
  zvtest::HostScript s;
  constexpr int kFrames = 300;
  const std::vector<uint8_t> payload(64, 0x17);
  for (int i = 0; i < kFrames; ++i) s.VideoFrame(payload, protocol::VideoFrameForm::kAudioVideo);
  std::atomic<bool> reading_done{false};
  std::atomic<int> hand_overs{0};
  std::thread library([&] {
    while (!reading_done) {
      auto channel = std::make_shared<protocol::FakeP2PChannel>();
      rig.handler.SetP2PSessionCallback(channel.get(), channel);
      channel.reset();  // the handler's share is all that keeps it
      rig.handler.SetP2PActive(true);
      rig.handler.SetP2PSessionCallback(nullptr);
      ++hand_overs;
    }
  });
  while (hand_overs == 0) std::this_thread::yield();
  rig.Run(s);
  reading_done = true;
  library.join();
  // The reader went through every frame to the closed websocket.
  EXPECT_EQ(rig.sink.Count("OnDisconnect"), 1u);
  EXPECT_GT(hand_overs, 0);
}

// A peer-to-peer channel blocked in a read when a replacement comes. The test holds only the gate.
class GatedP2PChannel final : public protocol::P2PChannel {
 public:
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, released = false;
  };
  explicit GatedP2PChannel(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  bool IsConnected() const override { return true; }
  int WriteData(protocol::ByteView data) override { return static_cast<int>(data.size()); }
  std::optional<Bytes> ReadData(size_t) override {
    std::unique_lock lock(gate_->mu);
    gate_->entered = true;
    gate_->cv.notify_all();
    gate_->cv.wait(lock, [&] { return gate_->released; });
    return std::nullopt;  // the stream ended under the reader
  }

 private:
  std::shared_ptr<Gate> gate_;
};

// A channel replaced while the peer-to-peer reader is inside it is not freed under the reader: the
// handler's share keeps it until the reader lets go, and then it goes.
TEST(P2PHandOverTest, AChannelReplacedUnderItsReaderLivesUntilTheReaderLetsGo) {
  DispatchRig rig(Via::kWebSocket);
  auto gate = std::make_shared<GatedP2PChannel::Gate>();
  auto channel = std::make_shared<GatedP2PChannel>(gate);
  const std::weak_ptr<GatedP2PChannel> alive = channel;
  rig.handler.SetP2PSessionCallback(channel.get(), channel);
  rig.handler.SetP2PActive(true);
  rig.handler.StartHostMsgListenerFromP2P();
  std::thread reader([&] { rig.handler.StartHostMsgListenerThreadFromP2P(); });
  {
    std::unique_lock lock(gate->mu);
    gate->cv.wait(lock, [&] { return gate->entered; });
  }
  rig.handler.SetP2PSessionCallback(nullptr);  // the library's hand-over, as the channel is replaced
  channel.reset();                               // and its owner lets go
  EXPECT_FALSE(alive.expired()) << "freed while its reader is inside it";
  {
    std::lock_guard lock(gate->mu);
    gate->released = true;
  }
  gate->cv.notify_all();
  reader.join();  // with no channel left the reader ends
  EXPECT_TRUE(alive.expired()) << "kept after its last user let go";
}

}  // namespace
}  // namespace viewer
