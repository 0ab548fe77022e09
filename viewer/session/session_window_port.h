#pragma once
// The session's port for its frame and display windows: the object their user data point at. It owns
// the window thread's state and the handler that thread took when the connection came up; it answers the window procedures
// from the session's context and parts, and asks the session itself only the few steps of
// ISessionWindowPortHost.
//
// Threads: the window (main) thread owns it; the monitor windows' thread reads the state's atomics;
// the state's first_frame_mutex guards its per-connection marks. The session
// object owns the port, declared before its context and every part, so it outlives the windows and
// every thread that reaches it; the window procedures and the session's parts call it.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/session_window_host.h"

namespace base {
class Event;
}

namespace viewer {

class GdiVideoOutput;
class IOnScreenUpdate;
class IViewerOptionEventHandler;
class RenderPath;
class SessionAutoLogin;
class SessionDeployments;
class SessionDragDrop;
class SessionHelpers;
class SessionLauncherEvents;
class SessionMenus;
class SessionP2P;
class SessionPermissions;
class SessionPopups;
class SessionRemoteStylus;
class SessionScreenshots;
class SessionUsbRedirection;
class SessionWindows;
struct SessionContext;

// What the port asks of the session it belongs to.
class ISessionWindowPortHost {
 public:
  virtual ~ISessionWindowPortHost() = default;
  virtual std::shared_ptr<ZAVMsgHandler> GetHandler() = 0;
  virtual InputEventSender* InputSender() = 0;
  virtual ui::HCURSOR RemoteCursorForClient() = 0;
  // Sets `window_handler` to the connection's handler (or none) after the input sender let go of the
  // old one, and takes or lets go of what the windows use of the connection.
  virtual void OnConnectionChanged(bool up, std::shared_ptr<ZAVMsgHandler>& window_handler) = 0;
  // The file-transfer object; `make` makes it when there is none yet.
  virtual void StartViewerProxyPingThread() = 0;
  // Null until the constructor made it.
  virtual RenderPath* RenderPathIfMade() = 0;
  virtual AndroidCaptionBar* CaptionBar() = 0;
  virtual void CloseSession() = 0;
  virtual bool OnFrameCommand(int id) = 0;
  virtual void OnFrameSysCommand(int code) = 0;
  virtual void OnFrameDestroyed() = 0;
};

class SessionWindowPort final : public ISessionWindowHost {
 public:
  // What the port reaches; all of it outlives the port's use (the constructor only keeps references,
  // most of them to members made after it).
  struct Parts {
    SessionContext& ctx;
    ISessionWindowPortHost& host;
    IViewerOptionEventHandler& options;
    IOnScreenUpdate& screen;
    SessionMenus& menus;
    SessionWindows& windows;
    SessionPopups& popups;
    SessionAutoLogin& auto_login;
    SessionPermissions& permissions;
    SessionP2P& p2p;
    SessionDeployments& deployments;
    SessionScreenshots& screenshots;
    SessionLauncherEvents& launcher_events;
    SessionRemoteStylus& stylus;
    SessionUsbRedirection& usb;
    SessionDragDrop& drag_drop;
    SessionHelpers& helpers;
    GdiVideoOutput& video_output;
    base::Event& startup_event;
  };
  explicit SessionWindowPort(Parts parts) : p_(parts) {}
  SessionWindowPort(const SessionWindowPort&) = delete;
  SessionWindowPort& operator=(const SessionWindowPort&) = delete;

  // The close sequence lets go of the handler the window thread took.
  void ReleaseHandler() { window_handler_.reset(); }

  SessionWindowState& WindowState() override { return state_; }
  ZAVMsgHandler* MsgHandler() override { return window_handler_.get(); }
  InputEventSender* InputSender() override;
  bool RunOutgoingDrag(ui::HWND display) override;
  bool OutgoingDragInProgress() override;
  void OnConnectionChanged(bool up) override;
  void SetInitialWindowPlacement() override;
  void OnFileTransferCommand() override;
  bool HasFileTransfer() override;
  void OnFileTransferPacket(const void* host_message) override;
  void SendFileChunk() override;
  void ApplyViewModeForNewPicture() override;
  void PositionConnectingGif() override;
  ui::HWND ConnectingGifWindow() override;
  bool ShowReconnectCountdown() override;
  void CloseReconnectCountdown() override;
  void StopConnectingAnimation() override;
  void HideCollapsedBarUnlessHidden() override;
  bool IsReconnectAsAdminRequested() const override;
  std::string LanguageText(int number) override;

  void OnWebSocketClose(int code) override;
  void OnDisconnect() override;
  bool IsP2PConnected() override;
  std::string ConnectionTypeText() override;
  // The handler's data-arrival marks, taken and cleared; with no handler there is no channel to stall.
  bool TakeMainDataReceived() override { return !window_handler_ || window_handler_->TakeMainDataReceivedFlag(); }
  bool TakeP2PDataReceived() override { return !window_handler_ || window_handler_->TakeUsbDataReceivedFlag(); }
  bool HandlerFirstFrameReceived() override;
  bool IsSessionIdRequested() override;
  void StartDragDropThread() override;
  void OnAdminPopupCommand(int command) override;

  void ApplyStartupDeployments() override;
  void StartPrintScreenWatcher() override;
  bool SendViewerPairInfoToHost() override;
  void SetStartupEvent() override;
  void StartViewerProxyPingThread() override;

  int RunSessionTimeoutDlg() override;
  void CloseSession() override;
  bool OnFrameCommand(int id) override;
  void OnFrameSysCommand(int code) override;
  void OnFrameDestroyed() override;
  void OnQueryEndSession() override;
  bool HasAutoLoginCredentials() override;
  bool IsWinLockEnabled() override;
  int32_t GetRenderType() override;
  void SetRenderType(int32_t type) override;

  void SetViewState(int state) override;
  void SetClientWindowSize(int width, int height) override;
  void ShowScrollBarsIfNeeded() override;
  void ShowAutoLoginWin() override;
  void UpdateRDPConnectDlg() override;
  void CenterNetworkReconnectPopup() override;
  void SetFullScreenButtonBeforeViewMenu(bool full_screen) override;
  bool HasLauncherPipe() override;
  void SendLauncherPipe(int code, const std::string& text) override;

  bool IsViewMenuItemChecked(int id) override;
  void UpdateMonitorMenuChecks(int id) override;
  void OnAllMonitorsinOne(int id) override;
  void OnFullScreenButton() override;
  void OnSendClipboardAsKeystrokes() override;
  void SendWhiteboardBroadcastSettings() override;
  bool IsWhiteboardShortcut() const override;
  bool RefreshToolBar() override;
  void RememberFrameRect() override;
  void SignalWindowEvent(const std::string& suffix) override;
  std::optional<std::u16string> TakeImeResult() override;

  void DrawCurrentFrame(ui::HDC hdc, const ui::RECT& client) override;
  AndroidCaptionBar* CaptionBar() override;
  ui::HCURSOR RemoteCursorForClient() override;

  bool PenOwnsPointer() override;
  bool IsMultipleWindowMode() override;
  bool IsOriginalView() override;
  std::vector<ui::HWND> MonitorViewWindows() override;
  void OnPenInput(const std::function<bool(int x, int y, int* host_x, int* host_y)>& to_host) override;

 private:
  Parts p_;
  SessionWindowState state_;
  std::shared_ptr<ZAVMsgHandler> window_handler_;
};

}  // namespace viewer
