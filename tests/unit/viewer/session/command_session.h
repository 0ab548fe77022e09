#pragma once
// A connected session for command tests: its connection's main socket is a byte recorder (the fake
// host), its toolbar menus are loaded as the windows would load them, and the connection's menu
// set-up has run.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

#include "common/protocol/fake_channels.h"
#include "common/protocol/peer_identity.h"
#include "common/protocol/socket_stream.h"
#include "platform/ui/menu.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/commands/session_menus_ready.h"
#include "viewer/session/zav_client_connection.h"

namespace zvtest {

class RecordingWindows final : public viewer::IWindowServices {
 public:
  void DeleteMonitorWindows() override { deletes.fetch_add(1); }
  std::atomic<int> deletes{0};
};

// Hands the session one connection whose handler writes into `host`.
class FakeHostRoute final : public viewer::IConnectionRoute {
 public:
  bool ConnectOnce(viewer::IRouteSession& session, int, base::Event& stop) override {
    if (attempts.fetch_add(1) > 0) {
      stop.Wait(-1);
      return false;
    }
    viewer::SessionConnection c;
    c.handler = std::make_shared<viewer::ZAVMsgHandler>();
    c.handler->Init(nullptr);
    c.handler->SetHostVersionInfo(protocol::kProductHost);
    c.handler->SetLanSockets(&host, nullptr);
    auto& s = *static_cast<viewer::ZAVClientConnection*>(session.ScreenUpdateListener());
    c.handler->SetSession(&s, &s, &s, &s);
    if (with_sound) {
      int fds[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
        c.sound_socket = std::make_unique<protocol::SocketStream>(fds[0]);
        sound_peer = fds[1];
      }
    }
    session.AdoptConnection(std::move(c));
    return true;
  }
  ~FakeHostRoute() {
    if (sound_peer >= 0) ::close(sound_peer);
  }
  protocol::FakeByteStream host;
  std::atomic<int> attempts{0};
  bool with_sound = false;  // the connection brings a sound socket
  int sound_peer = -1;
};

// The commands subsystem's services with a chat dialog present, recording what was asked of them.
class ChatCommands final : public viewer::ICommandServices {
 public:
  double GetOSVersionNumber() override { return 10; }
  std::string GetProcessorArchitecture() override { return "AMD64"; }
  std::string GetLocalComputerIP() override { return ""; }
  std::string GetWindowTitleText(const std::string& host_desc) override { return host_desc; }
  bool HasChatDialog() override { return true; }
  void CloseChatDlg() override {}
  void SetPartnerTyping(bool) override {}
  void AppendChatText(const std::string&) override {}
  void OpenChatDialog() override { old_chat_opened.fetch_add(1); }
  std::atomic<int> old_chat_opened{0};
};

// The web service's reports, kept; none reaches a server.
class RecordingWeb final : public viewer::IWebService {
 public:
  bool ReportAppError(const std::string&, const viewer::AppErrorReport& report) override {
    std::lock_guard<std::mutex> lock(mu_);
    reports_.push_back(report);
    return false;
  }
  std::vector<viewer::AppErrorReport> reports() {
    std::lock_guard<std::mutex> lock(mu_);
    return reports_;
  }

 private:
  std::mutex mu_;
  std::vector<viewer::AppErrorReport> reports_;
};

struct HostKind {
  std::string os = "1";           // HostOS of the description's section
  std::string version = "7.7.0.0";
  std::string os_detail = "10.0";
  bool instant = false, web = false, admin = false;
};

// The host of the fixture's settings (its MAC names the host's section).
inline constexpr char kHost[] = "00-11-22-33-44-55";

inline HostKind Windows(const char* version, const char* os_detail = "10.0") { return {"1", version, os_detail}; }

inline bool Checked(ui::HMENU m, int id) {
  return (ui::GetMenuState(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND) & ui::MF_CHECKED) != 0;
}
inline bool Disabled(ui::HMENU m, int id) {
  return (ui::GetMenuState(m, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND) & ui::MF_DISABLED) != 0;
}

class CommandSession {
 public:
  explicit CommandSession(const HostKind& kind, const std::function<void(SessionFixture&)>& settings = {},
                          platform::ipc::IpcSystem* ipc = nullptr,
                          std::function<std::unique_ptr<ui::Clipboard>()> make_clipboard = nullptr,
                          const std::function<void(viewer::SessionEnvironment&)>& adjust_env = {}) {
    if (ipc) ipc_override = std::make_unique<platform::ipc::ScopedIpcOverride>(*ipc);
    fx.Set("Office PC", "HostOS", kind.os);
    fx.Set("General Settings", "ProductVersion", "7.8.0.0");
    if (settings) settings(fx);
    viewer::SessionServices services;
    services.route = route;
    services.windows = windows;
    services.commands = commands;
    services.web = web;
    auto args = SessionFixture::Args();
    args.hostVersion = kind.version;
    args.HostOSDetail = kind.os_detail;
    args.IsInstant = kind.instant;
    args.IsFromWeb = kind.web;
    args.IsAdminMode = kind.admin;
    args.HostDescIniPath = fx.host_desc_ini();
    viewer::SessionEnvironment env = fx.Env(services);
    if (make_clipboard) env.make_clipboard = std::move(make_clipboard);
    if (adjust_env) adjust_env(env);
    session = std::make_unique<viewer::ZAVClientConnection>(args, std::move(env));
    // Leaving view-only answers Yes unless a test scripts the question.
    session->parts().view_only.SetViewOnlyConfirmation([](ui::HWND__*) { return 6; });
    session->menus().tool_bar().InitializeToolBar(nullptr, nullptr, nullptr);
    session->menus().tool_bar().ShowToolBar();
  }
  // Connects; the menu set-up runs on the connection thread.
  void Connect() {
    viewer::MenuReadyEvent().Reset();
    session->StartConnectionThread();
    ASSERT_TRUE(viewer::MenuReadyEvent().Wait(20000));
    // The menus are set before the first attempt; the connection and its start-up policies follow.
    for (int i = 0; i < 2000 && session->parts().connection_state.connections_applied().load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(session->IsConnected());
  }
  ~CommandSession() {
    if (session) session->Shutdown();
  }
  protocol::Bytes Sent() {
    protocol::Bytes all = route->host.Sent();
    protocol::Bytes fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  viewer::ZAVClientConnection& operator*() { return *session; }
  viewer::ZAVClientConnection* operator->() { return session.get(); }

  SessionFixture fx;
  std::shared_ptr<FakeHostRoute> route = std::make_shared<FakeHostRoute>();
  std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>();
  std::shared_ptr<ChatCommands> commands = std::make_shared<ChatCommands>();
  std::shared_ptr<RecordingWeb> web = std::make_shared<RecordingWeb>();
  std::unique_ptr<platform::ipc::ScopedIpcOverride> ipc_override;
  std::unique_ptr<viewer::ZAVClientConnection> session;

 private:
  size_t seen_ = 0;
};

}  // namespace zvtest
