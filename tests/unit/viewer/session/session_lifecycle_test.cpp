// Connections coming and going inside the one session: a route over real socket pairs whose
// listener reports the loss the way the handler's readers do.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"
#include "platform/audio/fake_audio.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "tests/support/child_process.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/launcher_pipe.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/session/connection_attempts.h"
#include "viewer/session/microphone_service.h"
#include "viewer/commands/session_menus_ready.h"

namespace {

using viewer::SessionConnection;
using viewer::IRouteSession;
using viewer::ZAVClientConnection;

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class SocketRoute final : public viewer::IConnectionRoute {
 public:
  bool ConnectOnce(IRouteSession& session, int, base::Event& stop) override {
    const int n = attempts_.fetch_add(1) + 1;
    if (n >= 2) {
      // The lost connection is stopped, joined and freed before a new one is made.
      previous_listener_done_at_next_attempt_.store(listener_done_[n - 2]->load());
      while (!gate_.load() && !stop.IsSet()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (stop.IsSet()) return false;
    }
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    SessionConnection c;
    c.handler = std::make_shared<viewer::ZAVMsgHandler>();
    c.main_socket = std::make_unique<protocol::SocketStream>(sv[0]);
    protocol::SocketStream* socket = c.main_socket.get();
    c.handler->SetLanSockets(socket, nullptr);
    auto done = std::make_shared<std::atomic<bool>>(false);
    c.StartListener([&session, socket, done] {
      uint8_t byte;
      while (socket->Receive(std::span<uint8_t>(&byte, 1)) > 0) {
      }
      session.ScreenUpdateListener()->OnDisconnect();
      done->store(true);
    });
    peers_[n - 1] = sv[1];
    listener_done_[n - 1] = done;
    session.AdoptConnection(std::move(c));
    return true;
  }
  ~SocketRoute() override {
    for (int fd : peers_)
      if (fd >= 0) close(fd);
  }
  int attempts() const { return attempts_.load(); }
  void Open() { gate_.store(true); }
  void DropPeer(int i) {
    close(peers_[i]);
    peers_[i] = -1;
  }
  int peer(int i) const { return peers_[i]; }
  bool listener_done(int i) const { return listener_done_[i] && listener_done_[i]->load(); }
  bool previous_listener_done_at_next_attempt() const { return previous_listener_done_at_next_attempt_.load(); }

 private:
  std::atomic<int> attempts_{0};
  std::atomic<bool> gate_{false};
  std::atomic<bool> previous_listener_done_at_next_attempt_{false};
  std::array<int, 8> peers_{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::shared_ptr<std::atomic<bool>>, 8> listener_done_{};
};

class RecordingWeb final : public viewer::IWebService {
 public:
  bool ReportAppError(const std::string&, const viewer::AppErrorReport& r) override {
    std::lock_guard<std::mutex> lock(mu);
    reports.push_back(r);
    return answer;
  }
  std::vector<viewer::AppErrorReport> Reports() {
    std::lock_guard<std::mutex> lock(mu);
    return reports;
  }
  std::mutex mu;
  std::vector<viewer::AppErrorReport> reports;
  bool answer = true;
};

struct LifecycleTest : ::testing::Test {
  zvtest::SessionFixture fx;
  std::shared_ptr<SocketRoute> route = std::make_shared<SocketRoute>();
  std::shared_ptr<RecordingWeb> web = std::make_shared<RecordingWeb>();
  viewer::SessionServices Services() {
    viewer::SessionServices s;
    s.route = route;
    s.web = web;
    return s;
  }
};

TEST_F(LifecycleTest, LossesReportedTogetherGiveOneTeardownAndOneNewConnection) {
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  ASSERT_NE(session.GetHandler(), nullptr);

  // The host goes away while several threads notice it at the same moment.
  std::atomic<bool> go{false};
  std::vector<std::thread> reporters;
  for (int i = 0; i < 6; ++i)
    reporters.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      session.OnDisconnect();
    });
  go.store(true);
  route->DropPeer(0);
  for (auto& t : reporters) t.join();

  ASSERT_TRUE(WaitUntil([&] { return route->attempts() == 2; }));
  EXPECT_EQ(session.parts().connection_state.teardowns().load(), 1);
  EXPECT_TRUE(session.parts().connection_state.disconnect_in_progress().load());
  EXPECT_EQ(session.GetHandler(), nullptr);
  // A loss reported while the new connection is being made changes nothing.
  session.OnDisconnect();
  EXPECT_EQ(session.parts().connection_state.teardowns().load(), 1);

  route->Open();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  EXPECT_FALSE(session.parts().connection_state.disconnect_in_progress().load());
  EXPECT_EQ(session.parts().connection_state.teardowns().load(), 1);
  EXPECT_EQ(session.parts().connection_state.connection_threads_started().load(), 2);
  EXPECT_EQ(route->attempts(), 2);
  EXPECT_TRUE(route->previous_listener_done_at_next_attempt());
  EXPECT_EQ(session.route_port().reconnection_counter(), 1);
  session.Shutdown();
}

// The print-screen watcher is the connection's: a loss ends it, and the next connection's set-up
// starts one of its own rather than finding the old one still marked as running.
TEST_F(LifecycleTest, ALostConnectionEndsItsPrintScreenWatcher) {
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  session.parts().screenshots.StartPrintScreenWatcher();
  session.parts().screenshots.StartPrintScreenWatcher();  // the first frame asks again: still one watcher
  EXPECT_EQ(session.parts().screenshots.print_screen_watchers(), 1);

  route->DropPeer(0);
  EXPECT_TRUE(WaitUntil([&] { return session.parts().screenshots.print_screen_watchers() == 0; }));
  route->Open();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  session.parts().screenshots.StartPrintScreenWatcher();
  EXPECT_EQ(session.parts().screenshots.print_screen_watchers(), 1);
  session.Shutdown();
  EXPECT_TRUE(WaitUntil([&] { return session.parts().screenshots.print_screen_watchers() == 0; }));
}

// Each connection has its own microphone module: a lost connection stops its capture, and the next
// connection's redirection starts a new one with ten attempts of its own, also after the last
// connection's ten attempts were used up.
TEST_F(LifecycleTest, EachConnectionCapturesTheMicrophoneWithAModuleOfItsOwn) {
  for (const bool device : {true, false}) {
    SCOPED_TRACE(device ? "a microphone that captures" : "no microphone: every attempt fails");
    zvtest::LogCapture log;
    route = std::make_shared<SocketRoute>();
    base::FakeClock pauses;
    platform::audio::FakeAudioSystem* audio = nullptr;
    auto media = std::make_shared<viewer::MicrophoneService>(
        [&]() -> std::unique_ptr<platform::audio::AudioSystem> {
          auto a = std::make_unique<platform::audio::FakeAudioSystem>();
          a->SetCaptureAvailable(device);
          audio = a.get();
          return a;
        },
        &pauses);
    auto services = Services();
    services.media = media;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
    session.StartConnectionThread();
    ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
    media->SetMicCaptureEnabled(session, true);
    const auto attempts = [&] { return log.Count("Starting Audio capture module.."); };
    if (device) {
      ASSERT_TRUE(WaitUntil([&] { return audio->starts() == 1; }));
    } else {
      ASSERT_TRUE(WaitUntil([&] {
        pauses.Advance(1000);
        return log.Contains("ZAV : Audio codec init failed, retry count==10");
      }));
      EXPECT_EQ(attempts(), 10u);
    }

    route->DropPeer(0);
    ASSERT_TRUE(WaitUntil([&] { return !session.IsConnected(); }));
    // The lost connection's capture is stopped before the next connection is made.
    if (device) {
      EXPECT_TRUE(WaitUntil([&] { return audio->stops() == 1; }));
    }
    EXPECT_FALSE(media->HasMicCaptureModule());
    route->Open();
    ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
    media->SetMicCaptureEnabled(session, true);
    if (device) {
      EXPECT_TRUE(WaitUntil([&] { return audio->starts() == 2; }));
      EXPECT_EQ(audio->captures_opened(), 2);
    } else {
      EXPECT_TRUE(WaitUntil([&] {
        pauses.Advance(1000);
        return attempts() == 20;
      }));
    }
    session.Shutdown();
  }
}

// With the administrator notice up and the host's elevation accepted, the next connection waits 5 s
// for the host's service to come back.
TEST_F(LifecycleTest, AnAcceptedElevationHoldsTheNextConnectionFiveSeconds) {
  for (const bool accepted : {false, true}) {
    SCOPED_TRACE(accepted);
    base::FakeClock clock;
    zvtest::LogCapture log;
    route = std::make_shared<SocketRoute>();
    route->Open();
    auto env = fx.Env(Services());
    env.clock = &clock;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), env);
    session.StartConnectionThread();
    ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
    session.UpdateAdminPopup(0);
    if (accepted) session.UpdateAdminPopup(6);

    route->DropPeer(0);
    if (accepted) {
      ASSERT_TRUE(WaitUntil([&] { return log.Contains("RECONNECTION : Setting m_bestProxy to NULL to restart broker thread"); }));
      ASSERT_TRUE(WaitUntil([&] { return clock.SleepersWaiting() > 0; }));
      EXPECT_EQ(route->attempts(), 1);
      clock.Advance(5000);
    }
    EXPECT_TRUE(WaitUntil([&] { return route->attempts() == 2; }));
    EXPECT_EQ(log.Contains("Setting m_bestProxy to NULL"), accepted);
    session.Shutdown();
  }
}

TEST_F(LifecycleTest, TeardownWritesThePlacementOfTheCurrentMode) {
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  viewer::PlacementRecord frame;
  frame.ltrb = {10, 20, 810, 620};
  session.windows().layout().SetPlacement(2, frame);
  session.windows().layout().SetFrameMaximized(true);
  route->Open();
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  route->DropPeer(0);
  ASSERT_TRUE(WaitUntil([&] { return session.parts().connection_state.teardowns().load() == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return fx.Get("00-11-22-33-44-55", "Office PC-Bottom-1") == "620"; }));
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "Office PC-isMaximized-1"), "1");
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "Office PC-Left-1"), "10");
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "Office PC-Right-1"), "810");
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "Office PC-Top-1"), "20");
  // Record 1 was never set: nothing of it is written.
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "-Left-1"), "<none>");
  session.Shutdown();
}

// A loss marks the render path as reconnecting; the next connection made clears the mark.
TEST_F(LifecycleTest, ANewConnectionEndsTheRenderPathsReconnectionState) {
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  EXPECT_FALSE(session.parts().render_path->GetDirectXReconnectionState());
  EXPECT_FALSE(session.window_port().IsSessionIdRequested());
  route->DropPeer(0);
  ASSERT_TRUE(WaitUntil([&] { return session.parts().connection_state.teardowns().load() == 1; }));
  // The count goes up as the teardown starts; the mark is set further into it.
  EXPECT_TRUE(WaitUntil([&] { return session.parts().render_path->GetDirectXReconnectionState(); }));
  route->Open();
  ASSERT_TRUE(WaitUntil([&] { return route->attempts() == 2 && session.IsConnected(); }));
  EXPECT_TRUE(WaitUntil([&] { return !session.parts().render_path->GetDirectXReconnectionState(); }));
  // The next connection's start-up tick does not ask for the session id again.
  EXPECT_TRUE(session.window_port().IsSessionIdRequested());
  session.Shutdown();
}

TEST_F(LifecycleTest, ClosingTheViewerJoinsEveryThreadAndClosesTheSockets) {
  auto session = std::make_unique<ZAVClientConnection>(zvtest::SessionFixture::Args(), fx.Env(Services()));
  session->StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session->IsConnected(); }));
  session->OnFirstframeReceived();  // starts a report thread as well
  session->Shutdown();
  EXPECT_TRUE(route->listener_done(0));
  // What the connection told the host (block remote input and lock on session end, both off), then
  // the end of the stream: our end was closed.
  char told[16];
  const ssize_t n = read(route->peer(0), told, sizeof told);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(told, static_cast<size_t>(n)), std::string("\x80\x80\x00\x7C\x00", 5));
  uint8_t byte;
  EXPECT_EQ(read(route->peer(0), &byte, 1), 0);
  // No new thread starts once the viewer is closing.
  session->StartConnectionThread();
  EXPECT_EQ(session->parts().connection_state.connection_threads_started().load(), 1);
  session.reset();
}

TEST_F(LifecycleTest, StylusWebsocketCloseLeavesTheConnectionAlone) {
  struct StylusInput final : viewer::IInputServices {
    void InstallKeyboardHook(ui::HWND__*) override {}
    void StartUnbinding(const std::string&) override {}
    void CloseUsbRedirectDialog() override {}
    void RestartRemoteStylusChannel(ZAVClientConnection&) override { restarts.fetch_add(1); }
    std::atomic<int> restarts{0};
  };
  auto input = std::make_shared<StylusInput>();
  auto services = Services();
  services.input = input;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  session.OnWebSocketClose(viewer::kChannelStylus);
  ASSERT_TRUE(WaitUntil([&] { return input->restarts.load() == 1; }));
  EXPECT_EQ(session.parts().connection_state.teardowns().load(), 0);
  EXPECT_TRUE(session.IsConnected());
  // Any other channel reconnects.
  session.OnWebSocketClose(viewer::kChannelMain);
  ASSERT_TRUE(WaitUntil([&] { return session.parts().connection_state.teardowns().load() == 1; }));
  session.Shutdown();
}

TEST_F(LifecycleTest, DisconnectReport) {
  struct Case {
    const char* name;
    bool in_session;
    int pending;
    const char* code;
    const char* reason;
    bool answer;
    const char* description;  // nullptr: nothing sent
    const char* failed_flag;
    const char* code_after;
  } cases[] = {
      {"in session, code 15", true, 5, "15", "DEFAULT_UNKNOWN_REASON_15", true, "Reconnection: In-session time", "0", "15"},
      {"in session, code 11", true, 5, "11", "HOST_DISCONNECTED_11", true, "Reconnection: In-session time", "0", "11"},
      {"in session, code 9", true, 5, "9", "VIEWER_WEBSOCKET_CLOSED_9", true, "VIEWER_WEBSOCKET_CLOSED_9", "0", "9"},
      {"not in session", false, 5, "12", "HOST_DATA_RECEIVE_TIMEOUT_20SEC_12", true, "HOST_DATA_RECEIVE_TIMEOUT_20SEC_12",
       "0", "12"},
      {"in session, failed", true, 5, "9", "VIEWER_WEBSOCKET_CLOSED_9", false, "VIEWER_WEBSOCKET_CLOSED_9", "1", "14"},
      {"not in session, failed", false, 5, "9", "VIEWER_WEBSOCKET_CLOSED_9", false, "VIEWER_WEBSOCKET_CLOSED_9", "1", "9"},
      {"nothing pending", true, 0, "9", "VIEWER_WEBSOCKET_CLOSED_9", true, nullptr, "<none>", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::SessionFixture fx;
    auto web = std::make_shared<RecordingWeb>();
    web->answer = c.answer;
    viewer::SessionServices s;
    s.web = web;
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    session.route_port().SetReportPendingCount(c.pending);
    if (c.in_session) session.OnVideoFlowing();
    session.SetConnectionErrorReason(c.reason, c.code);
    session.parts().reports.UpdateErrorCodeIntoDB();
    const auto reports = web->Reports();
    if (!c.description) {
      EXPECT_TRUE(reports.empty());
    } else {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].description, c.description);
      EXPECT_EQ(reports[0].error_code, c.code);
      EXPECT_EQ(reports[0].host_id, "Office PC");
      EXPECT_EQ(reports[0].port, 443);
      EXPECT_EQ(session.parts().reports.report_pending_count(), c.answer ? 0 : c.pending);
    }
    EXPECT_EQ(fx.Get("RegSettings", "DBEntryFailed"), c.failed_flag);
    EXPECT_EQ(session.parts().reports.reason_code(), c.code_after);
  }
}

// Each connection cycle writes a temporary viewer id: the ID, an underscore and a number from 1 to 100,
// cut to 49 characters.
TEST_F(LifecycleTest, ConnectionThreadWritesTheTemporaryViewerId) {
  const std::string long49(49, 'A'), long60(60, 'B');
  struct Case {
    std::string id;
    std::string prefix;  // what precedes the number; the whole value when no number fits
    bool numbered;
  } cases[] = {
      {"ZV-1001", "ZV-1001_", true},
      {"", "_", true},
      {long49, long49, false},
      {long60, std::string(49, 'B'), false},
      {std::string(47, 'C'), std::string(47, 'C') + "_", true},  // room for one digit only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    fx.Set("General Settings", "ID", c.id);
    fx.Set("General Settings", "TEMP_ID", "");
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
    session.StartConnectionThread();
    ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
    const std::string temp = fx.Get("General Settings", "TEMP_ID");
    ASSERT_LE(temp.size(), 49u);
    ASSERT_EQ(temp.rfind(c.prefix, 0), 0u) << temp;
    const std::string rest = temp.substr(c.prefix.size());
    if (!c.numbered) {
      EXPECT_EQ(rest, "");
    } else {
      ASSERT_FALSE(rest.empty());
      ASSERT_EQ(rest.find_first_not_of("0123456789"), std::string::npos) << temp;
      const int n = std::stoi(rest);
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 100);
      if (c.prefix.size() == 48) {
        EXPECT_EQ(rest.size(), 1u);
      }
    }
    session.Shutdown();
    route = std::make_shared<SocketRoute>();
  }
}

// The menus follow the command line's host facts: set before the first attempt, except for an
// Android host, whose menus wait for the connection.
TEST_F(LifecycleTest, MenusAreSetBeforeTheFirstAttemptExceptForAndroidHosts) {
  struct MenuProbeRoute final : viewer::IConnectionRoute {
    bool ConnectOnce(IRouteSession&, int, base::Event&) override {
      ready_at_attempt.store(viewer::MenuReadyEvent().IsSet() ? 1 : 0);
      return true;
    }
    std::atomic<int> ready_at_attempt{-1};
  };
  struct Case {
    const char* host_os;
    int ready_at_attempt;
  } cases[] = {{"1", 1}, {"2", 1}, {"4", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_os);
    fx.Set("Office PC", "HostOS", c.host_os);
    auto probe = std::make_shared<MenuProbeRoute>();
    viewer::SessionServices s = Services();
    s.route = probe;
    viewer::MenuReadyEvent().Reset();
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
    viewer::MenuReadyEvent().Reset();
    session.StartConnectionThread();
    ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
    EXPECT_EQ(probe->ready_at_attempt.load(), c.ready_at_attempt);
    ASSERT_TRUE(viewer::MenuReadyEvent().Wait(20000));  // an Android host's menus after the connection
    session.Shutdown();
  }
}

// After a connection is made the user's recording policy decides: forbidden, started on its own, or
// left to the user.
TEST_F(LifecycleTest, RecordingPolicyAfterTheConnection) {
  struct Case {
    const char* name;
    bool web;
    std::vector<std::pair<std::string, std::string>> keys;  // section, key=value
    const char* line;                                       // expected; null: none of the three
  } cases[] = {
      {"forbidden", false, {{"alice", "session_recording=0"}, {"alice", "RecordingAutomatically=1"}},
       "START CONNECTION THREAD: Disabling Recording for Subuser"},
      {"automatic", false, {{"alice", "session_recording=1"}, {"alice", "RecordingAutomatically=1"}},
       "start connection thread, recording autorecording"},
      {"automatic but autostart off", false,
       {{"alice", "RecordingAutomatically=1"}, {"alice", "autostart_session_recording=0"}}, nullptr},
      {"autostart", false, {{"alice", "autostart_session_recording=1"}},
       "WEB SETTINGS : start connection thread, recording autorecording - as WEB SETTINGS applied"},
      {"web autostart", true, {{"WebLauncher", "autostart_session_recording=1"}},
       "WEB SETTINGS : start connection thread, recording autorecording - as WEB SETTINGS applied"},
      {"web forbidden", true, {{"WebLauncher", "session_recording=0"}, {"WebLauncher", "autostart_session_recording=1"}},
       "START CONNECTION THREAD: Disabling Recording for Subuser"},
      {"nothing set", false, {}, nullptr},
  };
  const char* lines[] = {"START CONNECTION THREAD: Disabling Recording for Subuser",
                         "start connection thread, recording autorecording",
                         "WEB SETTINGS : start connection thread, recording autorecording - as WEB SETTINGS applied"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::SessionFixture local;
    local.Set("DesktopIconClick", "Username", "alice");
    for (const auto& [section, kv] : c.keys)
      local.Set(section, kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
    auto args = zvtest::SessionFixture::Args();
    args.IsFromWeb = c.web;
    zvtest::LogCapture log;
    route = std::make_shared<SocketRoute>();
    ZAVClientConnection session(args, local.Env(Services()));
    session.StartConnectionThread();
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("WEB SETTINGS : Auto Recording: autostart_session_recording"); }));
    const bool starts = c.line && std::string(c.line).find("autorecording") != std::string::npos;
    if (starts) {
      EXPECT_TRUE(WaitUntil([&] { return log.Contains("Recording event recieved"); }));
    }
    session.Shutdown();  // the connection thread has decided and ended
    for (const char* l : lines) {
      // The autorecording line is a part of the web one.
      const bool expected = c.line && std::string(c.line).find(l) != std::string::npos;
      EXPECT_EQ(log.Count(l), expected ? 1u : 0u) << l;
    }
    if (!starts) {
      EXPECT_FALSE(log.Contains("Recording event recieved"));
    }
  }
}

TEST(SessionConstruction, FailedReportIsSentAgainAtTheNextStart) {
  zvtest::SessionFixture fx;
  fx.Set("RegSettings", "DBEntryFailed", "1");
  fx.Set("RegSettings", "DBEntryFailedMsg", "VIEWER_NETWORK_ISSUE_14");
  auto web = std::make_shared<RecordingWeb>();
  viewer::SessionServices s;
  s.web = web;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(s));
  ASSERT_EQ(web->Reports().size(), 1u);
  EXPECT_EQ(web->Reports()[0].error_code, "10");
  EXPECT_EQ(web->Reports()[0].description, "VIEWER_NETWORK_ISSUE_14");
  EXPECT_EQ(fx.Get("RegSettings", "DBEntryFailed"), "0");
  EXPECT_EQ(fx.Get("RegSettings", "DBEntryFailedMsg"), "");
}

TEST(SoundPlayerNotice, TearDownSendsTheShutdownRecordAsOneDatagram) {
  zvtest::SessionFixture fx;
  const std::string slot = "\\\\.\\mailslot\\ZAVSoundPlayer";
  auto reader = fx.ipc().CreateMailslot(slot);
  ASSERT_NE(reader, nullptr);
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  session.parts().sound.SetSoundPlayerSlot(slot);
  session.DoCleanup();
  std::string message;
  ASSERT_EQ(reader->Read(message, 1000), 1);
  ASSERT_EQ(message.size(), viewer::kSoundPlayerRecordSize);
  EXPECT_EQ(static_cast<uint8_t>(message[0]), 0x1A);  // 10010, little-endian
  EXPECT_EQ(static_cast<uint8_t>(message[1]), 0x27);
  EXPECT_EQ(message.find_first_not_of('\0', 2), std::string::npos);
}

TEST(ReconnectionCounter, RunsOneToNineAndIsToldToNewerWindowsHosts) {
  int32_t counter = 0;
  std::vector<int32_t> seen;
  for (int i = 0; i < 10; ++i) seen.push_back(counter = viewer::NextReconnectionCounter(counter));
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 1}));
  EXPECT_EQ(viewer::ReconnectionCountText(1, 7679, 4), "1");
  EXPECT_EQ(viewer::ReconnectionCountText(1, 7680, 4), "4");
  EXPECT_EQ(viewer::ReconnectionCountText(2, 9000, 4), "1");
}

// The connection after a loss carries the token the launcher stored since: an attended session's from
// its host description's section, others' from the viewer's own; a web launch keeps the one it came with.
TEST(ReconnectionAccessToken, TheNextConnectionTakesTheStoredTokenUnlessLaunchedFromTheWeb) {
  struct Case {
    const char* name;
    bool web;
    bool instant;
    const char* token;
  } cases[] = {
      {"normal launch", false, false, "viewer-token"},
      {"attended session", false, true, "attended-token"},
      {"web launch", true, false, "launch-token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::SessionFixture fx;
    fx.Set("AT", "ViewerAT", "viewer-token");
    fx.Set("Office PC", "Access_token", "attended-token");
    auto route = std::make_shared<SocketRoute>();
    viewer::SessionServices s;
    s.route = route;
    s.web = std::make_shared<RecordingWeb>();
    auto args = zvtest::SessionFixture::Args();
    args.AccessToken = "launch-token";
    args.IsFromWeb = c.web;
    args.IsInstant = c.instant;
    ZAVClientConnection session(args, fx.Env(s));
    session.StartConnectionThread();
    ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
    EXPECT_EQ(session.route_port().GetAccessToken(), "launch-token");
    route->DropPeer(0);
    ASSERT_TRUE(WaitUntil([&] { return route->attempts() == 2; }));
    EXPECT_EQ(session.route_port().GetAccessToken(), c.token);
    session.Shutdown();
  }
}

// The launcher learns of the loss twice, in this order: the session is reconnecting (2030), then the
// route is being retried (1007); both carry the host description.
TEST_F(LifecycleTest, ALossTellsTheLauncherReconnectingThenRetrying) {
  zvtest::LauncherPipe launcher(fx.ipc(), "loss1");
  ASSERT_TRUE(launcher.serving());
  fx.Set("General Settings", "Pipe", "loss1");
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  route->DropPeer(0);
  ASSERT_TRUE(WaitUntil([&] { return route->attempts() == 2; }));
  std::vector<std::string> seen;
  for (int i = 0; i < 4000 && seen.size() < 2; ++i) {
    seen.clear();
    for (const std::string& m : launcher.Messages(0))
      if (m.rfind("2030|", 0) == 0 || m.rfind("1007|", 0) == 0) seen.push_back(m);
    if (seen.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"2030|Office PC", "1007|Office PC|Retrying connection..."}));
  session.Shutdown();
}

// The host's cursor shape belongs to the connection: after a loss the display shows the local cursor
// again, and the shape comes back only when the host sends it.
TEST_F(LifecycleTest, ALossReturnsTheDisplayToTheLocalCursor) {
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  ui::HCURSOR shape = ui::CreateCursorFromPicture(ui::Surface(4, 4), ui::POINT{1, 1});
  ASSERT_NE(shape, nullptr);
  session.SetRemoteCursorShape(true, shape);
  ASSERT_EQ(session.RemoteCursorForClient(), shape);
  route->DropPeer(0);
  ASSERT_TRUE(WaitUntil([&] { return route->attempts() == 2; }));
  EXPECT_EQ(session.RemoteCursorForClient(), nullptr);
  session.Shutdown();
}

TEST(PlacementKeys, UnsetRecordWritesNothing) {
  viewer::PlacementRecord unset;
  EXPECT_TRUE(viewer::PlacementKeys("desc", unset, true, false).empty());
  viewer::PlacementRecord partly;
  partly.ltrb[0] = 5;
  const auto keys = viewer::PlacementKeys("desc", partly, false, false);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0], (std::pair<std::string, std::string>{"desc-Left-1", "5"}));
  EXPECT_EQ(keys[1].second, "-50000");
}

}  // namespace

namespace {

// Bytes the session has written to the peer so far, without waiting.
std::string ReadPeerNow(int fd) {
  std::string got;
  char b[64];
  for (ssize_t n; (n = recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0;) got.append(b, static_cast<size_t>(n));
  return got;
}

// Bytes the session writes to the peer, waiting until `want` of them came (a loaded machine may take
// seconds) or the wait's limit passed.
std::string ReadPeer(int fd, size_t want) {
  std::string got;
  zvtest::WaitUntil([&] {
    got += ReadPeerNow(fd);
    return got.size() >= want;
  });
  return got;
}

}  // namespace

TEST_F(LifecycleTest, FirstFrameAsksForSoundStoredOnForTheHost) {
  struct Case {
    const char* stored;
    bool asked;
  } cases[] = {{"1", true}, {"0", false}, {nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "none");
    zvtest::SessionFixture fresh;
    route = std::make_shared<SocketRoute>();
    if (c.stored) fresh.Set("00-11-22-33-44-55", "ResumeSound", c.stored);
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fresh.Env(Services()));
    session.StartConnectionThread();
    ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
    // At connection set-up the host hears block remote input and lock on session end, both off.
    EXPECT_EQ(ReadPeer(route->peer(0), 5), std::string("\x80\x80\x00\x7C\x00", 5));
    session.OnFirstframeReceived();
    if (c.asked) {
      EXPECT_EQ(ReadPeer(route->peer(0), 2), std::string("\x42" "1"));
      EXPECT_TRUE(session.IsSoundResumed());
      EXPECT_EQ(fresh.Get("00-11-22-33-44-55", "ResumeSound"), "1");
      session.Shutdown();
    } else {
      // Every thread has ended once the session is shut down: what it sent is all there is.
      session.Shutdown();
      EXPECT_FALSE(session.IsSoundResumed());
      EXPECT_EQ(ReadPeerNow(route->peer(0)), "");
    }
  }
}
