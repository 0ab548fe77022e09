// The session's chat dialog and auto-login banner against a fake host on the wire, on a real X
// server: what the host sends drives them, and what they send is read back byte for byte.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "base/byte_order.h"
#include "base/clock.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/commands/chat_dlg.h"
#include "viewer/commands/zav_auto_login_win.h"
#include "viewer/session/zav_client_connection.h"

namespace {

using namespace std::chrono_literals;
using protocol::Bytes;

Bytes Chat(int32_t code_or_length, const std::string& text = "") {
  Bytes b{11, 11, 0, 0, 0, 0, 0, 0, 0};
  base::WriteBE32(&b[5], static_cast<uint32_t>(code_or_length));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

Bytes LockState(bool locked, bool allowed, const std::string& user) {
  Bytes b{140, static_cast<uint8_t>(locked), static_cast<uint8_t>(allowed), 0, 0, 0, 0};
  base::WriteBE32(&b[3], static_cast<uint32_t>(user.size()));
  b.insert(b.end(), user.begin(), user.end());
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Hands the session one connection over a socket pair: the session's listener reads its end; the
// test plays the host on the other.
class SocketHostRoute final : public viewer::IConnectionRoute {
 public:
  SocketHostRoute() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) viewer_fd = fds[0], host_fd = fds[1];
  }
  ~SocketHostRoute() override {
    if (host_fd >= 0) close(host_fd);
  }
  bool ConnectOnce(viewer::IRouteSession& session, int, base::Event& stop) override {
    if (attempts.fetch_add(1) > 0) {
      stop.Wait(-1);
      return false;
    }
    viewer::SessionConnection c;
    c.main_socket = std::make_unique<protocol::SocketStream>(viewer_fd);
    c.handler = std::make_shared<viewer::ZAVMsgHandler>();
    c.handler->Init(nullptr);
    c.handler->SetHostVersionInfo(protocol::kProductHost);
    c.handler->SetLanSockets(c.main_socket.get(), nullptr);
    auto& s = *static_cast<viewer::ZAVClientConnection*>(session.ScreenUpdateListener());
    c.handler->SetSession(&s, &s, &s, &s);
    std::shared_ptr<viewer::ZAVMsgHandler> handler = c.handler;
    c.stop_reading = [handler] { handler->StopReading(); };
    c.StartListener([handler] { handler->StartHostMsgListenerThreadFromLAN(); });
    session.AdoptConnection(std::move(c));
    return true;
  }
  int viewer_fd = -1, host_fd = -1;
  std::atomic<int> attempts{0};
};

// A connected session whose commands are the minimal ones, so the session's own chat dialog and
// banner serve it; its main socket is the fake host.
class SessionChatX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok());
    ASSERT_TRUE(zvtest::HaveProgram("xdotool"));
    ui::SetBackendFactory(ui::X11Backend::Factory(xvfb_.display()));
    fx_.Set("Office PC", "HostOS", "1");
    fx_.Set("General Settings", "ProductVersion", "7.8.0.0");
    viewer::SessionServices services;
    services.route = route_;
    auto args = zvtest::SessionFixture::Args();
    args.hostVersion = "7.6.8.8";
    args.HostOsUsername = "alice";
    args.HostOsPassword = "secret";
    session_ = std::make_unique<viewer::ZAVClientConnection>(args, fx_.Env(services));
    viewer::MenuReadyEvent().Reset();
    session_->StartConnectionThread();
    ASSERT_TRUE(viewer::MenuReadyEvent().Wait(20000));
    ASSERT_TRUE(
        zvtest::WaitUntil([&] { return session_->parts().connection_state.connections_applied().load() > 0; }, 20000));
    Sent();
  }
  void TearDown() override {
    if (session_) session_->Shutdown();
    session_.reset();
    ui::SetBackendFactory(nullptr);
  }
  // What the viewer wrote since the last call.
  Bytes Sent() {
    Bytes fresh;
    uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = recv(route_->host_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      fresh.insert(fresh.end(), buffer, buffer + n);
    }
    return fresh;
  }
  bool WaitForSent(size_t n, Bytes* out) {
    return zvtest::WaitUntil([&] {
      const Bytes more = Sent();
      out->insert(out->end(), more.begin(), more.end());
      return out->size() >= n;
    });
  }
  void HostSends(const Bytes& b) { ASSERT_EQ(send(route_->host_fd, b.data(), b.size(), 0), static_cast<ssize_t>(b.size())); }
  bool Xdo(std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "DISPLAY=" + xvfb_.display(), "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zvtest::RunCommand(argv).exit_code == 0;
  }

  zvtest::XvfbServer xvfb_{1024, 768};
  zvtest::SessionFixture fx_;
  std::shared_ptr<SocketHostRoute> route_ = std::make_shared<SocketHostRoute>();
  std::unique_ptr<viewer::ZAVClientConnection> session_;
};

TEST_F(SessionChatX11, ChatMessagesOnTheWire) {
  // The chat command opens the dialog modally on its thread; it tells the host at once.
  auto chat = std::async(std::launch::async, [&] { session_->OnChat(); });
  ui::HWND dialog = nullptr;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return (dialog = ui::FindWindow("", "Office PC - Chat")) != nullptr; }));
  Bytes sent;
  ASSERT_TRUE(WaitForSent(9, &sent));
  EXPECT_EQ(sent, Chat(-1));

  // Typed "hi" and Enter: two typing notices, the line with its one line feed, typing stopped twice.
  ASSERT_TRUE(Xdo({"type", "--delay", "50", "hi"}));
  ASSERT_TRUE(Xdo({"key", "Return"}));
  const Bytes expected = Concat({Chat(-5), Chat(-5), Bytes{0x0B, 0x0B, 0, 0, 0, 0, 0, 0, 3, 0x68, 0x69, 0x0A},
                                 Chat(-6), Chat(-6)});
  sent.clear();
  ASSERT_TRUE(WaitForSent(expected.size(), &sent));
  EXPECT_EQ(sent, expected);

  // The host's line and its close.
  HostSends(Chat(6, "hello\n"));
  const ui::HWND conversation = ui::GetDlgItem(dialog, viewer::kChatConversation);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::GetWindowText(conversation).find("Office PC (") != std::string::npos; }));
  EXPECT_NE(ui::GetWindowText(conversation).find("\nhello\n"), std::string::npos);
  HostSends(Chat(-2));
  ASSERT_EQ(chat.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(ui::FindWindow("", "Office PC - Chat"), nullptr);
  EXPECT_TRUE(Sent().empty());  // closed by the host: nothing goes back
}

// Closing the session window with the chat open ends the dialog and tells the host the chat closed,
// after the exit notice.
TEST_F(SessionChatX11, ClosingTheSessionClosesTheChatAtBothEnds) {
  auto chat = std::async(std::launch::async, [&] { session_->OnChat(); });
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ui::FindWindow("", "Office PC - Chat") != nullptr; }));
  Bytes sent;
  ASSERT_TRUE(WaitForSent(9, &sent));
  ASSERT_EQ(sent, Chat(-1));
  session_->CloseSession();
  ASSERT_EQ(chat.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(ui::FindWindow("", "Office PC - Chat"), nullptr);
  const Bytes closed = Chat(-2);
  sent.clear();
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    const Bytes more = Sent();
    sent.insert(sent.end(), more.begin(), more.end());
    return std::search(sent.begin(), sent.end(), closed.begin(), closed.end()) != sent.end();
  })) << "sent " << sent.size() << " bytes";
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front(), 123);
}

TEST_F(SessionChatX11, AutoLoginBannerAfterItsPauseSendsLoginAndGoesOnUnlock) {
  base::FakeClock clock;
  base::ScopedClockOverride use_clock(clock);
  // The session's threads wait on this clock too: it keeps moving while the session shuts down, which
  // happens before the clock goes on every way out of the test (a failed ASSERT returns early).
  struct ShutDownWhileTheClockRuns {
    base::FakeClock& clock;
    std::function<void()> shutdown;
    ~ShutDownWhileTheClockRuns() {
      std::atomic<bool> down{false};
      std::thread ticker([&] {
        while (!down) {
          clock.Advance(100);
          std::this_thread::sleep_for(5ms);
        }
      });
      shutdown();
      down = true;
      ticker.join();
    }
  } shut_down{clock, [this] { session_->Shutdown(); }};
  // Locked, auto-login allowed, the user's name: the banner waits its second on the clock. Time moves
  // in small steps until it shows; it never shows before a second has passed.
  const int64_t sent_at = clock.NowMs();
  HostSends(LockState(true, true, "alice"));
  ui::HWND banner = nullptr;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    if ((banner = ui::FindWindow(viewer::kAutoLoginWindowClass, "")) != nullptr) return true;
    clock.Advance(50);
    return false;
  }));
  EXPECT_GE(clock.NowMs() - sent_at, 1000);

  // Login, clicked with the real pointer: the single byte 140, and the banner goes. Locked again the
  // moment it has gone (its thread may still be ending): the banner comes back, every time.
  const auto click_login = [&] {
    ui::RECT r;
    // The banner is made visible before its buttons are made in it: wait for the button too.
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      return ui::IsWindowVisible(banner) && ui::GetWindowRect(ui::GetDlgItem(banner, viewer::kAutoLoginLoginButton), &r);
    }));
    ASSERT_TRUE(Xdo({"mousemove", "--sync", std::to_string(r.left + r.Width() / 2),
                     std::to_string(r.top + r.Height() / 2), "click", "1"}));
    Bytes sent;
    ASSERT_TRUE(WaitForSent(1, &sent));
    EXPECT_EQ(sent, Bytes{0x8C});
    ASSERT_TRUE(zvtest::WaitUntil([&] { return !ui::IsWindow(banner); }));
  };
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_NO_FATAL_FAILURE(click_login());
    HostSends(LockState(true, true, "alice"));
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      clock.Advance(100);
      return (banner = ui::FindWindow(viewer::kAutoLoginWindowClass, "")) != nullptr;
    }));
  }
  ASSERT_NO_FATAL_FAILURE(click_login());

  // Locked again: the banner comes back; the unlock closes it.
  HostSends(LockState(true, true, "alice"));
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    clock.Advance(100);
    return (banner = ui::FindWindow(viewer::kAutoLoginWindowClass, "")) != nullptr;
  }));
  HostSends(LockState(false, true, "alice"));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !ui::IsWindow(banner); }));

  // An unlock within the pause: the banner does not show while time goes on past it.
  HostSends(Concat({LockState(true, true, "alice"), LockState(false, true, "alice")}));
  bool shown = false;
  for (int i = 0; i < 60 && !shown; ++i) {
    clock.Advance(50);
    std::this_thread::sleep_for(20ms);
    shown = ui::FindWindow(viewer::kAutoLoginWindowClass, "") != nullptr;
  }
  EXPECT_FALSE(shown);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
