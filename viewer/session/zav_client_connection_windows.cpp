// The session's two windows: the frame window and its drawing child, created on the main thread by
// StartSession; their sizing and view modes are SessionWindows'.
#include <mutex>

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/session/session_caption_bar.h"
#include "viewer/session/session_file_transfer.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/windows/session_windows.h"

namespace viewer {
namespace {

constexpr ui::DWORD kFrameStyle = 0x02CF0000;    // clip children + overlapped window
constexpr ui::DWORD kDisplayStyle = 0x46000000;  // child, clip siblings, clip children

}  // namespace

// The window port's narrow view of the session.
class ZAVClientConnection::WindowPortHost final : public ISessionWindowPortHost {
 public:
  explicit WindowPortHost(ZAVClientConnection& s) : s_(s) {}
  std::shared_ptr<ZAVMsgHandler> GetHandler() override { return s_.GetHandler(); }
  InputEventSender* InputSender() override { return s_.parts_.input.sender(); }
  ui::HCURSOR RemoteCursorForClient() override { return s_.RemoteCursorForClient(); }
  void OnConnectionChanged(bool up, std::shared_ptr<ZAVMsgHandler>& window_handler) override {
    s_.OnConnectionChanged(up, window_handler);
  }
  void StartViewerProxyPingThread() override { s_.StartViewerProxyPingThread(); }
  RenderPath* RenderPathIfMade() override { return s_.parts_.render_path.get(); }
  AndroidCaptionBar* CaptionBar() override { return s_.parts_.caption_bar ? &s_.parts_.caption_bar->bar() : nullptr; }
  void CloseSession() override { s_.CloseSession(); }
  bool OnFrameCommand(int id) override { return s_.OnFrameCommand(id); }
  void OnFrameSysCommand(int code) override { s_.OnFrameSysCommand(code); }
  void OnFrameDestroyed() override { s_.OnFrameDestroyed(); }

 private:
  ZAVClientConnection& s_;
};

std::unique_ptr<ISessionWindowPortHost> ZAVClientConnection::MakeWindowPortHost() {
  return std::make_unique<WindowPortHost>(*this);
}

void ZAVClientConnection::CreateMainWindow() {
  try {
    if (!RegisterSessionWindowClasses()) base::WriteLog(1, "ZAV : session window classes not registered : %u", ui::GetLastError());
    SessionWindowState& s = window_port_.WindowState();
    s.host_os = ctx_.facts.host_os;
    s.host_build = ctx_.facts.host_version_number;
    s.host_kind = ctx_.facts.host_os;
    s.host_win_major = ctx_.facts.host_os_major;
    s.host_win_minor = ctx_.facts.host_os_minor;
    s.is_instant = ctx_.facts.instant;
    s.debug_log = ctx_.facts.debug;
    s.host_description = ctx_.facts.host_desc;
    s.settings_path = ctx_.facts.settings_path;
    s.startup_better_quality = ctx_.facts.better_quality;
    s.startup_better_speed = ctx_.facts.better_speed;
    s.copy_paste_allowed = IsContentCopyPasteAllowed();
    if (s.caption_height)
      parts_.caption_bar = std::make_unique<SessionCaptionBar>(*this, ctx_, parts_.permissions, s.caption_height);
    ui::DWORD ex_style = ui::WS_EX_APPWINDOW;
    if (ctx_.facts.ft_allowed) ex_style |= ui::WS_EX_ACCEPTFILES;
    ctx_.frame_window = ui::CreateWindowEx(ex_style, kFrameWindowClass, ctx_.services.commands->GetWindowTitleText(GetHostDescription()),
                                       kFrameStyle, ui::CW_USEDEFAULT, ui::CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                                       nullptr);
    base::WriteLog(1, "ZAV :  Create for mainWindow drawing window");
    // The window procedures read their user data as the window host.
    if (ctx_.frame_window) {
      ui::SetWindowLongPtr(ctx_.frame_window, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(static_cast<ISessionWindowHost*>(&window_port_)));
      s.frame = ctx_.frame_window;
    }
    base::WriteLog(1, "ZAV : No of host notifications");
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateMainWindow: Exception {%s}", e.what());
  }
}

void ZAVClientConnection::ComputeAndroidBarSize() {
  const int height = ctx_.facts.host_os == 4 ? LocalCaptionBarHeight() : 0;
  ctx_.facts.android_display = height;
  window_port_.WindowState().caption_height = height;
  if (height) base::WriteLog(1, "ZAV : Android caption bar height %d", height);
}

void ZAVClientConnection::CreateDisplayView() {
  try {
    ui::RECT client;
    ui::GetClientRect(ctx_.frame_window, &client);
    const int y = windows_.toolbar_height() == 0 ? 0 : windows_.toolbar_height() + client.top;
    ctx_.display_window = ui::CreateWindowEx(0, kDisplayWindowClass, kDisplayWindowTitle, kDisplayStyle, 0, y,
                                         ui::CW_USEDEFAULT, ui::CW_USEDEFAULT, ctx_.frame_window, nullptr, nullptr);
    base::WriteLog(1, "ZAV :  Create for Display drawing window");
    if (!ctx_.display_window) return;
    ui::ShowWindow(ctx_.display_window, ui::SW_SHOW);
    ui::SetWindowLongPtr(ctx_.display_window, ui::GWLP_USERDATA,
                         reinterpret_cast<intptr_t>(static_cast<ISessionWindowHost*>(&window_port_)));
    window_port_.WindowState().display = ctx_.display_window;
    base::WriteLog(1, "ZAV : RegisterDragDrop WndProchwnd:");
    if (ctx_.facts.ft_allowed) parts_.drag_drop.RegisterDropTarget();
    if (ctx_.facts.host_os != 4) {
      base::WriteLog(1, "ZAV : Toolbar initializing from CreateDisplayView");
      ctx_.tool_bar.InitializeToolBar(nullptr, ctx_.frame_window, ctx_.frame_window);
    }
    // The display fills the frame until the host's picture size is known, and the animation covers it.
    PlaceDisplayInFrame(window_port_, false);
    parts_.popups.ShowConnectingGif();
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateDisplayView: Exception {%s}", e.what());
  }
}

// ---- The window port's steps ----

void ZAVClientConnection::OnConnectionChanged(bool up, std::shared_ptr<ZAVMsgHandler>& window_handler) {
  parts_.input.ReleaseSender();
  window_handler = up ? GetHandler() : nullptr;
  if (!up) ctx_.tool_bar.HideToolBar();
  if (!up) parts_.helpers.OnConnectionLost();
  if (!window_handler) return;
  window_handler->SetFileTransferRoute(&parts_.helpers.EnsureFileTransfer());
  windows_.ShowConnectedWindows();
  parts_.input.MakeSender(window_handler.get(), window_port_.WindowState(), [this] { return IsViewOnlyPolicy(); });
}

// ---- The session window's layout (SessionWindows) ----


}  // namespace viewer
