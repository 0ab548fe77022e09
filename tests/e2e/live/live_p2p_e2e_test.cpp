// A whole session on the relay route that moves onto the peer-to-peer channel (the library stand-in
// beside both programs): video, clicks and keys travel on the channel while the service carries only
// notices, and so do cursor shapes; with every datagram dropped the host falls back to the service and the picture goes on;
// once datagrams flow again the two sides pair again. A relay restart keeps a live channel, and a
// channel lost with the relay is paired again after the reconnection.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/live/cursor_sprite.h"
#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace zvtest {
namespace {

constexpr char kHostConnected[] = "ZAVVideoEncoding::onP2PConnected    UDP connected";
constexpr char kViewerConnected[] = "ZAVClientConnection::P2PConnected UDP connected CHANNEL_TYPE=0";
constexpr char kHostFellBack[] = "ZAVVideoEncoding::ResumeTCP and send 138 to viewer";
constexpr char kHostToldToFallBack[] = "ZAVVideoEncoding::onP2PDisconnected UDP disconnected";

bool HaveTools() {
  for (const char* tool : {"Xvfb", "xwd", "xwininfo", "xdotool", "ffmpeg", "xsetroot"})
    if (!HaveProgram(tool)) return false;
  return true;
}

size_t CountOf(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// What the session service had relayed when the host announced a route change (its notice 73).
struct RouteNotice {
  int route = -1;  // 1 peer-to-peer, 0 the service again
  uint64_t frames_to_viewer = 0, others_to_viewer = 0, input_to_host = 0, others_to_host = 0;
};

std::vector<RouteNotice> RouteNotices(const std::string& service_log) {
  static const std::regex line(
      "peer-to-peer route (\\d): so far (\\d+) frames and (\\d+) other messages to the viewer, (\\d+) input events "
      "and (\\d+) other messages to the host");
  std::vector<RouteNotice> notices;
  for (std::sregex_iterator it(service_log.begin(), service_log.end(), line), end; it != end; ++it) {
    RouteNotice n;
    n.route = std::stoi((*it)[1]);
    n.frames_to_viewer = std::stoull((*it)[2]);
    n.others_to_viewer = std::stoull((*it)[3]);
    n.input_to_host = std::stoull((*it)[4]);
    n.others_to_host = std::stoull((*it)[5]);
    notices.push_back(n);
  }
  return notices;
}

class LiveP2PSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "Xvfb, xwd, xwininfo, xdotool, ffmpeg or xsetroot is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    faults_ = dir_.File("p2p-faults");
    SetFaults("drop=0");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
    ASSERT_TRUE(session_->PlaceP2PLibrary());
    // Both programs' library stand-ins read the same switch while the session runs.
    session_->SetHostEnvironment({{"ZV_P2P_FAULTS", faults_}});
    session_->SetViewerEnvironment({{"ZV_P2P_FAULTS", faults_}});
    ASSERT_TRUE(session_->StartRelay());
    events_ = session_->host_folder() + "/events.txt";
    ShowScene("static");
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    ASSERT_TRUE(session_->StartViewer());
  }

  void SetFaults(const std::string& text) {
    std::ofstream out(faults_, std::ios::trunc);
    out << text << "\n";
  }
  // The demo desktop with `scene` on the host's display, in place of the one before.
  void ShowScene(const std::string& scene) {
    if (desktop_) desktop_->Stop();
    const size_t readies = CountOf(ReadFileBytes(events_), "ready ");
    desktop_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        ZV_DEMO_DESKTOP, "--display", session_->host_x().display(), "--scene", scene, "--events", events_});
    ASSERT_TRUE(WaitUntil([&] { return CountOf(ReadFileBytes(events_), "ready ") > readies; }, 10'000));
    session_->ForgetHostPicture();
  }
  // The viewer's window shows the host's screen as it is now.
  void ExpectCurrentPicture(const char* phase) {
    EXPECT_GE(session_->WaitForHostPicture(60'000, &window_), LiveSession::kSamePictureDb)
        << phase << session_->LogsForFailure();
  }
  bool WaitForLog(const std::function<std::string()>& log, const std::string& line, size_t times, int ms) {
    return WaitUntil([&] { return CountOf(log(), line) >= times; }, ms);
  }
  // New scenes reach the viewer while the host keeps to the channel it announced in route notice
  // `channel_notice`: when the channel is then cut, the host's announcement of the service route shows
  // that the service carried next to none of those frames.
  void ExpectVideoOnTheChannel(size_t channel_notice) {
    ASSERT_NO_FATAL_FAILURE(ShowScene("typing"));
    ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("on the channel"));
    ASSERT_NO_FATAL_FAILURE(ShowScene("static"));
    ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("still on the channel"));
    ASSERT_EQ(RouteNotices(Service()).size(), channel_notice + 1) << "the host changed its route meanwhile" << Service();
    SetFaults("drop=100");
    ASSERT_TRUE(WaitUntil([&] { return RouteNotices(Service()).size() > channel_notice + 1; }, 90'000))
        << session_->LogsForFailure();
    const auto notices = RouteNotices(Service());
    const RouteNotice& on = notices[channel_notice];
    const RouteNotice& off = notices[channel_notice + 1];
    EXPECT_EQ(on.route, 1);
    EXPECT_EQ(off.route, 0);
    // As in the fall-back test: a few frames slip in while the host switches back.
    EXPECT_LE(off.frames_to_viewer - on.frames_to_viewer, 6u) << Service();
  }
  // The route Connection Info names, read from its dialog, opened from the toolbar's Actions menu (its
  // last item) and closed again; empty when the dialog did not come up with a route.
  std::string ConnectionInfoRoute() {
    const std::string display = session_->viewer_x().display();
    const std::string title = std::string(LiveSession::kHostDesc) + " - Connection Details";
    std::optional<WindowGeometry> dialog;
    WaitUntil([&] {
      const std::optional<WindowGeometry> bar = SessionToolBar(display);
      if (!bar) return false;
      const auto buttons = ChildWindows(display, bar->id);
      if (buttons.size() <= 3) return false;
      const size_t clicked = CountOf(Viewer(), "button clicked");
      const WindowGeometry& actions = buttons[3];
      Xdotool(display, {"mousemove", std::to_string(actions.x + actions.width / 2),
                        std::to_string(actions.y + actions.height / 2), "click", "1"});
      if (!WaitUntil([&] { return CountOf(Viewer(), "button clicked") > clicked; }, 10'000)) return false;
      // The menu takes the keyboard once it is up; keys before that go nowhere.
      for (int i = 0; i < 5 && !dialog; ++i) {
        Xdotool(display, {"key", "--delay", "150", "Up", "Return"});
        WaitUntil([&] { return (dialog = FindWindowByName(display, title)).has_value(); }, 3'000);
      }
      if (!dialog) Xdotool(display, {"key", "Escape"});
      return dialog.has_value();
    }, 60'000);
    if (!dialog) return "";
    std::string route;
    WaitUntil([&] {
      for (const WindowGeometry& child : ChildWindows(display, dialog->id))
        for (const char* text : {"UDP Connection", "TCP Connection", "LAN Connection"})
          if (WindowName(display, child.id) == text) route = text;
      return !route.empty();
    }, 10'000);
    AskWindowToClose(display, dialog->id);
    WaitUntil([&] { return !FindWindowByName(display, title).has_value(); }, 10'000);
    return route;
  }
  std::string Host() { return session_->HostLog(); }
  std::string Viewer() { return session_->ViewerLog(); }
  std::string Service() { return session_->ServiceLog(); }

  std::vector<std::string> NewEvents(size_t seen) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(events_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return {lines.begin() + static_cast<long>(std::min(seen, lines.size())), lines.end()};
  }
  size_t EventCount() { return NewEvents(0).size(); }

  // A click on the host's button `name` and typed text, both through the viewer's window.
  void ClickAndType(const std::string& text) {
    ASSERT_TRUE(window_.has_value());
    int bx = 0, by = 0, bw = 0, bh = 0;
    std::string button;
    for (const auto& line : NewEvents(0)) {
      char name[64];
      if (std::sscanf(line.c_str(), "button %63s %d %d %d %d", name, &bx, &by, &bw, &bh) == 5) {
        button = name;
        break;
      }
    }
    ASSERT_FALSE(button.empty());
    const size_t seen = EventCount();
    const int x = (bx + bw / 2) * window_->width / LiveSession::kHostWidth;
    const int y = (by + bh / 2) * window_->height / LiveSession::kHostHeight;
    ASSERT_TRUE(Xdotool(session_->viewer_x().display(), {"mousemove", "--sync", std::to_string(window_->x + x),
                                                         std::to_string(window_->y + y), "click", "1"}));
    ASSERT_TRUE(Xdotool(session_->viewer_x().display(), {"type", "--delay", "60", text}));
    std::vector<std::string> want = {"click"};
    for (char ch : text) want.push_back(std::string("key ") + ch);
    std::vector<std::string> got;
    WaitUntil([&] {
      got.clear();
      for (const auto& line : NewEvents(seen)) {
        if (line.rfind("click ", 0) == 0 && line.find(" " + button + " 1") != std::string::npos) got.push_back("click");
        if (line.rfind("key ", 0) == 0) got.push_back(line);
      }
      return got.size() >= want.size();
    }, 10'000);
    EXPECT_EQ(got, want) << session_->LogsForFailure();
  }

  // The host's root cursor becomes `name`; with the viewer's pointer over the display window, the
  // viewer shows the same sprite.
  void ExpectHostCursorShown(const std::string& name) {
    ASSERT_TRUE(window_.has_value());
    const std::string host_display = session_->host_x().display(), viewer_display = session_->viewer_x().display();
    const unsigned long before = ReadSprite(host_display).value_or(CursorSprite{}).serial;
    ASSERT_EQ(RunCommand({"xsetroot", "-display", host_display, "-cursor_name", name}).exit_code, 0);
    // The viewer user's hand on the mouse: motion over the viewer reaches the host.
    ASSERT_TRUE(Xdotool(viewer_display, {"mousemove", std::to_string(window_->x + window_->width / 2),
                                         std::to_string(window_->y + window_->height / 2 + (++cursor_moves_ % 2))}));
    std::optional<CursorSprite> host;
    ASSERT_TRUE(WaitUntil([&] { return (host = ReadSprite(host_display)) && host->serial != before; }, 30'000))
        << name << ": the host's cursor did not change";
    std::string why = "no cursor image on the viewer";
    EXPECT_TRUE(WaitUntil([&] {
      auto shown = ReadSprite(viewer_display);
      return shown && SameSprite(*host, *shown, &why);
    }, 30'000)) << name << ": " << why << "\n" << CursorLines(Viewer());
  }

  TempDir dir_;
  int cursor_moves_ = 0;
  std::string faults_, events_;
  std::unique_ptr<LiveSession> session_;
  std::unique_ptr<ChildProcess> desktop_;
  std::optional<WindowGeometry> window_;
};

TEST_F(LiveP2PSession, TheSessionOutlivesARelayRestart) {
  ASSERT_TRUE(WaitForLog([&] { return Host(); }, kHostConnected, 1, 60'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("first picture"));
  const auto hosts = session_->HostPids();
  ASSERT_EQ(hosts.size(), 1u);

  // The relay dies and a new one comes up on its address: the host keeps its session, the service
  // opens its side again and the viewer comes back to the same host.
  ASSERT_TRUE(session_->RestartRelay());
  ASSERT_TRUE(WaitForLog([&] { return Service(); }, "the viewer came back; the live session goes on", 1, 180'000))
      << session_->LogsForFailure();
  EXPECT_EQ(session_->HostPids(), hosts) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ShowScene("typing"));
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("after the relay came back"));
  EXPECT_EQ(session_->HostPids(), hosts) << session_->LogsForFailure();
}

TEST_F(LiveP2PSession, AChannelThatCarriesTheVideoOutlivesARelayRestart) {
  ASSERT_TRUE(WaitForLog([&] { return Host(); }, kHostConnected, 1, 60'000)) << session_->LogsForFailure();
  ASSERT_TRUE(WaitForLog([&] { return Viewer(); }, kViewerConnected, 1, 30'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("first picture"));
  ASSERT_EQ(RouteNotices(Service()).size(), 1u) << Service();

  // The relay goes and comes back; the viewer reconnects through it, the channel stays between the two.
  const size_t before = Viewer().size();
  ASSERT_TRUE(session_->RestartRelay());
  ASSERT_TRUE(WaitForLog([&] { return Service(); }, "the viewer came back; the live session goes on", 1, 180'000))
      << session_->LogsForFailure();
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find(kViewerConnected, before) != std::string::npos; }, 60'000))
      << session_->LogsForFailure();
  // The host never left the channel, and the video after the restart came on it.
  ASSERT_NO_FATAL_FAILURE(ExpectVideoOnTheChannel(0));
  EXPECT_EQ(CountOf(Host(), kHostConnected), 1u) << "the channel was paired again" << session_->LogsForFailure();
}

// While the relay is away the channel still joins the two programs: the host's screen changes and the
// viewer shows the change, long after the viewer saw its relay connection go and began reconnecting.
TEST_F(LiveP2PSession, WhileTheRelayIsAwayTheChannelKeepsCarryingThePicture) {
  ASSERT_TRUE(WaitForLog([&] { return Host(); }, kHostConnected, 1, 60'000)) << session_->LogsForFailure();
  ASSERT_TRUE(WaitForLog([&] { return Viewer(); }, kViewerConnected, 1, 30'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("first picture"));

  const size_t before = Viewer().size();
  ASSERT_TRUE(session_->KillRelay());
  // The viewer has lost the relay and tried it again, and failed, at least twice.
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find("Connection failed, trying again.2..", before) != std::string::npos; },
                        120'000)) << session_->LogsForFailure();
  for (const char* scene : {"typing", "static"}) {
    ASSERT_NO_FATAL_FAILURE(ShowScene(scene));
    ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture(scene));
  }
  EXPECT_EQ(CountOf(Host(), kHostFellBack), 0u) << "the host left the channel" << session_->LogsForFailure();

  // The relay comes back: the session goes on with the same host, and the channel still carries it.
  ASSERT_TRUE(session_->BringRelayBack());
  ASSERT_TRUE(WaitForLog([&] { return Service(); }, "the viewer came back; the live session goes on", 1, 180'000))
      << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectVideoOnTheChannel(0));
}

TEST_F(LiveP2PSession, AChannelLostWithItsRelayIsPairedAgainOnceTheRelayIsBack) {
  ASSERT_TRUE(WaitForLog([&] { return Host(); }, kHostConnected, 1, 60'000)) << session_->LogsForFailure();
  ASSERT_TRUE(WaitForLog([&] { return Viewer(); }, kViewerConnected, 1, 30'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("first picture"));

  // The channel goes silent while the relay is away: the host leaves it, and it is lost for good.
  SetFaults("drop=100");
  ASSERT_TRUE(session_->RestartRelay());
  ASSERT_TRUE(WaitForLog([&] { return Service(); }, "the viewer came back; the live session goes on", 1, 180'000))
      << session_->LogsForFailure();
  ASSERT_TRUE(WaitUntil([&] {
    const auto notices = RouteNotices(Service());
    return !notices.empty() && notices.back().route == 0;
  }, 90'000)) << session_->LogsForFailure();
  const size_t lost = RouteNotices(Service()).size();

  // Datagrams flow again: the reconnected session pairs once more and the video is on the channel.
  SetFaults("drop=0");
  ASSERT_TRUE(WaitUntil([&] {
    const auto notices = RouteNotices(Service());
    return notices.size() > lost && notices.back().route == 1;
  }, 120'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectVideoOnTheChannel(RouteNotices(Service()).size() - 1));
}

// The launcher names the LAN route (its GO_LAN), which is off here, so every connection is a relay one.
TEST_F(LiveP2PSession, ConnectionInfoNamesTheRouteInUseAcrossAHostRestart) {
  ASSERT_TRUE(WaitForLog([&] { return Host(); }, kHostConnected, 1, 60'000)) << session_->LogsForFailure();
  ASSERT_TRUE(WaitForLog([&] { return Viewer(); }, kViewerConnected, 1, 30'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("first picture"));
  EXPECT_EQ(ConnectionInfoRoute(), "UDP Connection") << session_->LogsForFailure();

  // The host dies with every datagram dropped: the service starts a new one, the viewer reconnects
  // through the relay and cannot pair yet.
  const auto hosts = session_->HostPids();
  ASSERT_EQ(hosts.size(), 1u);
  SetFaults("drop=100");
  const size_t lost_at = Viewer().size();
  ASSERT_EQ(::kill(hosts[0], SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] {
    const std::string log = Viewer();
    return log.find("ZAV : WEBSOCK : Success2", lost_at) != std::string::npos &&
           log.find("FIRSTFRAME : Received first Frame on viewer", lost_at) != std::string::npos;
  }, 120'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("after the host restart"));
  EXPECT_EQ(ConnectionInfoRoute(), "TCP Connection") << session_->LogsForFailure();

  // Datagrams flow again: the reconnected session pairs with the new host and says so.
  SetFaults("drop=0");
  ASSERT_TRUE(WaitUntil([&] { return Viewer().find(kViewerConnected, lost_at) != std::string::npos; }, 120'000))
      << session_->LogsForFailure();
  EXPECT_EQ(ConnectionInfoRoute(), "UDP Connection") << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ShowScene("typing"));
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("on the new host's channel"));
}

// The host passes both commands on to the service in the service link's forms, which differ from the
// host-to-viewer messages of the same numbers; the session must go on, and the host must act on each
// toggle as it does when the service relays them.
TEST_F(LiveP2PSession, BlockRemoteInputAndLockOnSessionEndToggledOnTheChannelKeepTheSession) {
  ASSERT_TRUE(WaitForLog([&] { return Host(); }, kHostConnected, 1, 60'000)) << session_->LogsForFailure();
  ASSERT_TRUE(WaitForLog([&] { return Viewer(); }, kViewerConnected, 1, 30'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("first picture"));
  const auto hosts = session_->HostPids();
  ASSERT_EQ(hosts.size(), 1u);
  const std::string display = session_->viewer_x().display();
  auto viewer_log = [&] { return Viewer(); };

  struct Toggle {
    const char* command;
    std::vector<std::string> keys;  // in the toolbar's Actions menu
    const char* chosen;             // the viewer's log line once the command ran
    const char* on_channel;         // the host read it from the channel ("" when it logs nothing there)
    const char* acted;              // the host acted on it
  };
  const std::vector<Toggle> toggles = {
      {"Block Remote Input on", {"Down", "Down", "Down", "Down", "Down", "Down", "Return"},
       "ToolBar : Block Remote Input clicked", "BLOCKINPUT : UDP : Initaiated from viewer.", "BLOCKINPUT : block : "},
      {"Block Remote Input off", {"Down", "Down", "Down", "Down", "Down", "Down", "Return"},
       "ToolBar : Block Remote Input clicked", "BLOCKINPUT : UDP : Initaiated from viewer.", "BLOCKINPUT : Unblock : "},
      {"Lock On Session End on", {"Down", "Right", "Down", "Return"}, "ToolBar : Lock on session end clicked", "",
       "ZAV : Desktop:: Lock Desktop set"},
      {"Lock On Session End off", {"Down", "Right", "Down", "Return"}, "ToolBar : Lock on session end clicked", "",
       "ZAV : Desktop:: Lock Desktop removed"},
  };
  for (const Toggle& t : toggles) {
    SCOPED_TRACE(t.command);
    const size_t read = *t.on_channel ? CountOf(Host(), t.on_channel) : 0;
    const size_t acted = CountOf(Host(), t.acted);
    ASSERT_TRUE(ChooseFromToolBar(display, 3, t.keys, t.chosen, viewer_log)) << session_->LogsForFailure();
    if (*t.on_channel) {
      ASSERT_TRUE(WaitForLog([&] { return Host(); }, t.on_channel, read + 1, 30'000)) << Host();
    }
    EXPECT_TRUE(WaitForLog([&] { return Host(); }, t.acted, acted + 1, 30'000)) << session_->LogsForFailure();
    EXPECT_EQ(session_->HostPids(), hosts) << session_->LogsForFailure();
  }

  // Still the same host, still on the channel, and the picture goes on.
  ASSERT_NO_FATAL_FAILURE(ShowScene("typing"));
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("after the toggles"));
  EXPECT_EQ(session_->HostPids(), hosts) << session_->LogsForFailure();
  EXPECT_EQ(RouteNotices(Service()).size(), 1u) << Service();
  EXPECT_EQ(Service().find("unknown message type"), std::string::npos) << Service();
}

TEST_F(LiveP2PSession, SessionMovesToTheChannelFallsBackWhileDatagramsAreDroppedAndPairsAgain) {
  // Both sides switch to the channel.
  ASSERT_TRUE(WaitForLog([&] { return Host(); }, kHostConnected, 1, 60'000)) << session_->LogsForFailure();
  ASSERT_TRUE(WaitForLog([&] { return Viewer(); }, kViewerConnected, 1, 30'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("first picture"));

  // Clicks, keys and a new scene, all on the channel.
  ASSERT_NO_FATAL_FAILURE(ClickAndType("p2p 7"));
  ASSERT_NO_FATAL_FAILURE(ShowScene("typing"));
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("on the channel"));
  ASSERT_NO_FATAL_FAILURE(ExpectHostCursorShown("hand2"));
  ASSERT_NO_FATAL_FAILURE(ExpectHostCursorShown("xterm"));

  // Every datagram dropped: the keep-alives go silent and the host returns to the service.
  SetFaults("drop=100");
  // Only unanswered keep-alives reveal the silence, and either side may notice first: the host falls
  // back by itself, or on the viewer's 138. What the service carries afterwards is checked below.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string host = Host();
    return CountOf(host, kHostFellBack) >= 1 || CountOf(host, kHostToldToFallBack) >= 1;
  }, 90'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ShowScene("static"));
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("back on the service"));

  {
    const auto notices = RouteNotices(Service());
    ASSERT_GE(notices.size(), 2u) << Service();
    const RouteNotice& on = notices[0];
    const RouteNotice& off = notices[1];
    EXPECT_EQ(on.route, 1);
    EXPECT_EQ(off.route, 0);
    // Between the two notices the service saw no input, and only the few frames encoded while the host
    // was switching back (it leaves the channel before its notice is written; on a busy machine a few
    // frames slip in): seconds of changing scenes and cursors on the channel would be hundreds.
    EXPECT_EQ(off.input_to_host, on.input_to_host);
    EXPECT_LE(off.frames_to_viewer - on.frames_to_viewer, 6u);
    RecordProperty("frames_before_channel", std::to_string(on.frames_to_viewer));
  }

  // Datagrams flow again: the viewer asks again and the two sides pair again.
  SetFaults("drop=0");
  ASSERT_TRUE(WaitForLog([&] { return Host(); }, kHostConnected, 2, 90'000)) << session_->LogsForFailure();
  ASSERT_TRUE(WaitForLog([&] { return Viewer(); }, kViewerConnected, 2, 60'000)) << session_->LogsForFailure();
  ASSERT_NO_FATAL_FAILURE(ShowScene("typing"));
  ASSERT_NO_FATAL_FAILURE(ExpectCurrentPicture("on the channel again"));
  const auto notices = RouteNotices(Service());
  ASSERT_GE(notices.size(), 3u) << Service();
  EXPECT_EQ(notices.back().route, 1);
}

}  // namespace
}  // namespace zvtest
