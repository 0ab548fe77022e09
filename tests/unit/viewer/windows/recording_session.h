#pragma once
// A session stand-in for the monitor windows: every command slot records its name and arguments, and
// the state questions answer fixed values, so a test sees exactly which calls reached the session.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/windows/window_frame_handler.h"

namespace viewer {

class RecordingSession final : public IViewerOptionEventHandler, public IMonitorWindowHost {
 public:
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

  void OnDisconnectViewer() override { Add(std::string("OnDisconnectViewer")); }
  void OnCtrlAltDel() override { Add(std::string("OnCtrlAltDel")); }
  void OnSwitchMonitor() override {
    Add(std::string("OnSwitchMonitor"));
    if (on_switch_monitor) on_switch_monitor();
  }
  void OnEnableSound() override { Add(std::string("OnEnableSound")); }
  void AddToolTip(ui::HWND__* window, const std::string& text) override { Add(std::string("AddToolTip") + "(" + std::string(window ? "w" : "null") + "," + text + ")"); }
  void UpdateResolutionMenu() override { Add(std::string("UpdateResolutionMenu")); }
  std::vector<std::string> GetResolutionList() override { Add(std::string("GetResolutionList")); return {"1366*768"}; }
  int32_t GetCurrentMonitorType() override { Add(std::string("GetCurrentMonitorType")); return 7; }
  std::string GetCurrentResolution() override { Add(std::string("GetCurrentResolution")); return "1366*768"; }
  void OnToolbarResolutionSelected(int32_t index) override { Add(std::string("OnToolbarResolutionSelected") + "(" + std::to_string(index) + ")"); }
  bool IsMultipleWindowMode() override { Add(std::string("IsMultipleWindowMode")); return true; }
  int32_t GetRDPSessionCount() override { Add(std::string("GetRDPSessionCount")); return 7; }
  bool IsMouseConnected() override { Add(std::string("IsMouseConnected")); return true; }
  void SetMouseConnected(bool connected) override { Add(std::string("SetMouseConnected") + "(" + std::to_string(connected) + ")"); }
  void ChangeView() override { Add(std::string("ChangeView")); }
  void OnBestFitMenu() override { Add(std::string("OnBestFitMenu")); }
  void OnOriginalMenu() override { Add(std::string("OnOriginalMenu")); }
  void OnShowRemoteCursor() override { Add(std::string("OnShowRemoteCursor")); }
  void OnViewOnly() override { Add(std::string("OnViewOnly")); }
  bool IsViewOnly() override { Add(std::string("IsViewOnly")); return true; }
  bool IsInstantSession() override { Add(std::string("IsInstantSession")); return true; }
  void OnQualityMenu(int32_t menu_id) override { Add(std::string("OnQualityMenu") + "(" + std::to_string(menu_id) + ")"); }
  void OnAllMonitorsinOne(int32_t menu_id) override { Add(std::string("OnAllMonitorsinOne") + "(" + std::to_string(menu_id) + ")"); }
  void OnAllMonitorsMultipleWindow() override { Add(std::string("OnAllMonitorsMultipleWindow")); }
  void OnFileTransfer() override { Add(std::string("OnFileTransfer")); }
  void OnChat() override { Add(std::string("OnChat")); }
  void OnWhiteboard() override { Add(std::string("OnWhiteboard")); }
  void OnPauseRecording() override { Add(std::string("OnPauseRecording")); }
  void OnRecordNow() override { Add(std::string("OnRecordNow")); }
  void OnStickyNote() override { Add(std::string("OnStickyNote")); }
  void OnLockNow() override { Add(std::string("OnLockNow")); }
  void OnLockOnSessionEnd() override { Add(std::string("OnLockOnSessionEnd")); }
  void OnSignOut() override { Add(std::string("OnSignOut")); }
  void OnBlankHostScreen() override { Add(std::string("OnBlankHostScreen")); }
  void OnRedirectUSB(int32_t from_menu) override { Add(std::string("OnRedirectUSB") + "(" + std::to_string(from_menu) + ")"); }
  void OnEnableRemoteStylus(bool enable) override { Add(std::string("OnEnableRemoteStylus") + "(" + std::to_string(enable) + ")"); }
  bool IsUSBRedirectRequested() override { Add(std::string("IsUSBRedirectRequested")); return true; }
  void OnSendKeyCombinations() override { Add(std::string("OnSendKeyCombinations")); }
  void OnRodiru() override { Add(std::string("OnRodiru")); }
  void OnZAVKeyboardShortcuts() override { Add(std::string("OnZAVKeyboardShortcuts")); }
  void OnEnableInputReleaseShortcuts() override { Add(std::string("OnEnableInputReleaseShortcuts")); }
  void OnEnableRemapCmdShortcuts() override { Add(std::string("OnEnableRemapCmdShortcuts")); }
  void OnEnableSystemShortcuts() override { Add(std::string("OnEnableSystemShortcuts")); }
  void OnTakeScreenshot() override { Add(std::string("OnTakeScreenshot")); }
  void OnRestart() override { Add(std::string("OnRestart")); }
  void OnRestartInSafeMode() override { Add(std::string("OnRestartInSafeMode")); }
  void OnBlockRemoteInput() override { Add(std::string("OnBlockRemoteInput")); }
  void OnBlockH2VClipboard() override { Add(std::string("OnBlockH2VClipboard")); }
  void OnBlockV2HClipboard() override { Add(std::string("OnBlockV2HClipboard")); }
  void OnSendClipboardAsKeystrokes() override { Add(std::string("OnSendClipboardAsKeystrokes")); }
  void OnRedirectMic() override { Add(std::string("OnRedirectMic")); }
  void OnReconnectAsAdmin() override { Add(std::string("OnReconnectAsAdmin")); }
  void OnConnectionInfo() override { Add(std::string("OnConnectionInfo")); }
  void OnRDPSessionSelected(int32_t menu_id) override { Add(std::string("OnRDPSessionSelected") + "(" + std::to_string(menu_id) + ")"); }
  int32_t IsInAdminMode() override { Add(std::string("IsInAdminMode")); return 7; }
  bool IsShowRemoteCursor() override { Add(std::string("IsShowRemoteCursor")); return true; }
  bool IsCliHost() override { Add(std::string("IsCliHost")); return true; }
  bool IsWaylandHost() override { Add(std::string("IsWaylandHost")); return true; }
  bool IsBlankHostScreen() override { Add(std::string("IsBlankHostScreen")); return true; }
  bool IsResumeSound() override { Add(std::string("IsResumeSound")); return true; }
  bool IsBlockRemoteInput() override { Add(std::string("IsBlockRemoteInput")); return true; }
  bool IsLockOnSessionEnd() override { Add(std::string("IsLockOnSessionEnd")); return true; }
  bool IsMicRedirected() override { Add(std::string("IsMicRedirected")); return true; }
  bool IsBetterSpeed() override { Add(std::string("IsBetterSpeed")); return true; }
  bool IsBetterQuality() override { Add(std::string("IsBetterQuality")); return true; }
  bool IsAutoQuality() override { Add(std::string("IsAutoQuality")); return true; }
  void OnMinimize() override { Add(std::string("OnMinimize")); }
  bool IsFullScreen() override { Add(std::string("IsFullScreen")); return true; }
  int32_t GetHostOSType() override { Add(std::string("GetHostOSType")); return 6; }
  std::string GetSettingsIniPath() override { Add(std::string("GetSettingsIniPath")); return "/tmp/settings.ini"; }
  std::string GetUSBRedirectString() override { Add(std::string("GetUSBRedirectString")); return "usb-text"; }
  void StartMultiDragDropThread() override { Add(std::string("StartMultiDragDropThread")); }
  void StartDragDropThread() override { Add(std::string("StartDragDropThread")); }

  // IMonitorWindowHost
  IViewerOptionEventHandler& Commands() override { return *this; }
  ui::HWND SessionFrame() override { return frame; }
  ui::HWND SessionDisplay() override { return display; }
  bool IsConnected() override { return connected; }
  bool Reconnecting() override { return reconnecting; }
  bool SplitViewPaintable() override { return split_view_paintable; }
  std::string StatusText() override { return status_text; }
  bool LockRenderMutex(bool lock) override {
    render_locks += lock ? 1 : 0;
    return true;
  }
  int WithInputSender(const std::function<int(InputEventSender&)>& fn) override { return sender ? fn(*sender) : 1; }
  ToolBar* SessionToolBar() override { return session_bar; }
  MonitorKeyFacts KeyFacts() override { return key_facts; }
  void SendWhiteboardBroadcastSettings() override { Add("SendWhiteboardBroadcastSettings"); }
  void OnPointerWriteFailed() override { Add("OnPointerWriteFailed"); }
  void NoteInput() override { inputs.fetch_add(1); }
  bool HostDragDataWaiting() override { return host_dragging; }
  bool DisplayLeftButtonHeld() override { return display_left_held; }
  bool HostDragArmed() override { return host_drag_armed; }
  void DisarmHostDrag() override { host_drag_armed = false; }
  MonitorDragFacts DragFacts() override { return drag_facts; }
  bool FileTransferAllowed() override { return ft_allowed; }
  void SignalWindowEvent(const std::string& suffix) override { Add("SignalWindowEvent(" + suffix + ")"); }
  void SetMinimiseRequested(bool requested) override { minimise_requested = requested; }
  std::string SettingsPath() override { return settings_path; }
  std::string HostSection() override { return "HostSection"; }
  MonitorMenuFacts MenuFacts() override { return menu_facts; }
  std::string LanguageText(int number) override { return "text " + std::to_string(number); }
  MonitorWindowPolicy WindowPolicy() override { return policy; }
  void DisallowRecording() override { recording_disallowed = true; }
  bool UsesConnectingOverlay() override { return overlay; }
  bool FileTransferRunning() override { return file_transfer_running; }
  std::shared_ptr<ChatDlg> SessionChat() override { return chat; }
  MonitorConnectionInfo ConnectionInfo() override {
    Add("ConnectionInfo");
    return connection_info;
  }
  ui::HCURSOR RemoteCursor() override { return remote_cursor; }
  bool RunOutgoingDrag(ui::HWND view) override {
    if (!host_dragging) return false;
    dragged_from.push_back(view);
    return true;
  }
  bool StylusReady() override { return stylus_ready.load(); }
  std::unique_ptr<Xi2PenReader> OpenPenReader(uint64_t window,
                                              std::function<void(const Xi2PenReader::PenMessage&)> on_pen) override {
    return open_pen_reader ? open_pen_reader(window, std::move(on_pen)) : nullptr;
  }
  void OnMonitorPen(uint32_t message, int host_x, int host_y, const PenInfo&) override {
    std::lock_guard lock(mu_);
    pens_.push_back(std::to_string(message) + " " + std::to_string(host_x) + " " + std::to_string(host_y));
  }
  int32_t HostOS() override { return host_os; }
  int32_t RenderType() override { return render_type; }
  void SetRenderType(int32_t type) override { render_type = type; }
  int32_t HostBuild() override { return host_build; }
  std::unique_ptr<ui::DropTarget> MakeDropTarget(ui::HWND view) override {
    return make_drop_target ? make_drop_target(view) : nullptr;
  }
  bool FileTransferViewerRunning() override { return ft_viewer_running; }
  void HandOverDroppedFiles(const std::string& list) override { Add("HandOverDroppedFiles(" + list + ")"); }
  int WriteOneByte(uint8_t type) override {
    Add("WriteOneByte(" + std::to_string(type) + ")");
    return write_result;
  }
  bool HasHostCopyList() override { return host_copy_list; }
  bool FileDropsAllowed() override { return file_drops_allowed; }
  std::string RenamedHostDesc() override { return renamed_host_desc; }
  void LaunchCopyProgram() override { Add("LaunchCopyProgram"); }
  void PasteHostCopyList() override { Add("PasteHostCopyList"); }
  // Pen messages as "message x y" at host pixels.
  std::vector<std::string> pens() {
    std::lock_guard lock(mu_);
    return pens_;
  }

  ui::HWND frame = nullptr, display = nullptr;
  // A Windows 10 host of build 7700 unless a test says otherwise.
  MonitorMenuFacts menu_facts = [] {
    MonitorMenuFacts f;
    f.host.os = kHostWindows;
    f.host.version = 7700;
    f.host.windows_major = 10;
    f.caps = ComputeHostCapabilities(f.host);
    return f;
  }();
  std::string settings_path;
  std::atomic<bool> minimise_requested{false};
  MonitorWindowPolicy policy;
  std::atomic<bool> recording_disallowed{false};
  bool overlay = false;
  // Keys reach `sender` while `connected`.
  bool connected = false;
  bool reconnecting = false;
  bool split_view_paintable = true;
  // Run by OnSwitchMonitor on the caller's thread (a monitor window's own command).
  std::function<void()> on_switch_monitor;
  std::string status_text;
  std::atomic<int> render_locks{0};
  InputEventSender* sender = nullptr;
  ToolBar* session_bar = nullptr;
  MonitorKeyFacts key_facts;
  std::atomic<bool> file_transfer_running{false};
  std::shared_ptr<ChatDlg> chat;
  MonitorConnectionInfo connection_info;
  ui::HCURSOR remote_cursor = nullptr;
  bool host_dragging = false;
  std::vector<ui::HWND> dragged_from;
  std::atomic<bool> stylus_ready{false};
  int32_t host_os = 1, host_build = 7700;
  std::atomic<int32_t> render_type{0};
  std::atomic<int> inputs{0};
  bool display_left_held = false;
  bool host_drag_armed = false;
  MonitorDragFacts drag_facts;
  bool ft_allowed = false;  // clicks noted as the session's last input  // set by the windows' own thread too
  std::function<std::unique_ptr<ui::DropTarget>(ui::HWND)> make_drop_target;
  bool ft_viewer_running = false;
  int write_result = 1;
  bool host_copy_list = false;
  bool file_drops_allowed = true;
  std::string renamed_host_desc;
  std::function<std::unique_ptr<Xi2PenReader>(uint64_t, std::function<void(const Xi2PenReader::PenMessage&)>)>
      open_pen_reader;

 private:
  void Add(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<std::string> pens_;
};

}  // namespace viewer
