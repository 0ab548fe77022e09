#pragma once
// What the session frame and display windows need of the session object: the state they read and
// write (kept by the session, laid out here) and the session operations they call. The session
// implements ISessionWindowHost and stores its pointer in both windows' user data.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_constants.h"
#include "platform/ui/ui_types.h"

namespace viewer {

class IHostMessageWriter;
class InputEventSender;
class AndroidCaptionBar;

inline constexpr int kMenuBestFit = 40024;
inline constexpr int kMenuOriginal = 40101;
inline constexpr int kMenuAllMonitorsOneWindow = 51001;
inline constexpr ui::UINT_PTR kTimerKeepAlive = 5555;
inline constexpr ui::UINT_PTR kTimerInactivity = 6666;
inline constexpr ui::UINT_PTR kTimerReceiveTimeout = 7777;
inline constexpr ui::UINT_PTR kTimerStartup = 8888;

// Posted by the session's threads to the display window, whose thread owns the timers and the window
// state: the connection is up (wParam 1 on the relay route), gone, or has shown its first frame.
inline constexpr ui::UINT kMsgSessionConnected = ui::WM_APP + 0x51;
inline constexpr ui::UINT kMsgSessionDisconnected = ui::WM_APP + 0x52;
inline constexpr ui::UINT kMsgSessionFirstFrame = ui::WM_APP + 0x53;
// The host's picture changed size: the view mode is laid out again.
inline constexpr ui::UINT kMsgRemotePictureChanged = ui::WM_APP + 0x54;
// Pen input of the local pen reader waits for the window thread, which places it on the host.
inline constexpr ui::UINT kMsgPenInput = ui::WM_APP + 0x55;
// The host's elevation notices (wParam the kind): 0 and 1 show and hide the administrator notice, 4
// repaints it, 5 shows the connection-lost popup on this thread.
inline constexpr ui::UINT kMsgAdminPopup = ui::WM_APP + 0x56;
// Posted by the display to itself on every paint: the toolbar's collapsed bar goes while the toolbar
// is not in its hidden state.
inline constexpr ui::UINT kMsgHideCollapsedBar = ui::WM_USER + 1;
// The connection is up and its menus are being fitted: the session window takes its remembered
// placement on this thread before kMsgSessionConnected.
inline constexpr ui::UINT kMsgInitialPlacement = ui::WM_APP + 0x57;
// The render thread presented a frame while the connecting animation showed: it ends on this thread.
inline constexpr ui::UINT kMsgFramePresented = ui::WM_APP + 0x58;
// A connection was handed over: its picture may show before the route has ended its steps, so the
// windows take it for their input now (kMsgSessionConnected follows with the timers).
inline constexpr ui::UINT kMsgConnectionHandedOver = ui::WM_APP + 0x59;
// The host asks its user to allow the connection: while the connecting animation shows, it says so.
inline constexpr ui::UINT kMsgWaitingForHostUser = ui::WM_APP + 0x5A;
// File transfer: the print-job command the listener posts, and the registered message by which a
// listener hands a message 7 (wParam 1, lParam the message read whole) to the window thread; with a
// low word of 0 the same message asks for the next chunk of an upload.
inline constexpr int kCmdOpenFileTransfer = 50300;
inline constexpr char kFileTransferPacketMessage[] = "RodoveVavero.Viewer.FileTransferSendPacketMessage";

struct SessionWindowState {
  ui::HWND frame = nullptr;
  ui::HWND display = nullptr;

  // Connection.
  bool connected = false;
  bool disconnected = false;
  uint8_t reconnection_state = 0;
  bool relay_route = false;
  // The windows took the connection for their input as it was handed over, before it was up.
  bool input_taken_early = false;
  bool sound_channel_running = false;

  // Host facts (host OS code 1 Windows, 2 Mac, 3 iOS, 4 Android, 5, 6 Linux).
  int32_t host_os = 1;
  int32_t host_build = 0;
  int32_t host_win_major = 0, host_win_minor = 0;
  int32_t host_kind = 1;  // the host platform of the version exchange

  // View.
  bool full_screen = false;
  int view_state = 3;
  int scale_numerator = 100, scale_denominator = 100;
  int scroll_x = 0, scroll_y = 0;
  int remote_width = 0, remote_height = 0;
  int origin_x = 0, origin_y = 0;  // origin correction of the shown monitor in the all-monitors views
  int caption_height = 0;
  bool first_size_done = false;
  bool minimised = false;
  bool minimised_reported = false;
  bool first_frame_received = false;
  int toolbar_placements = 0;  // by paints; moves and sizes place it too
  bool connecting_overlay_shown = true;
  bool reconnect_popup_pending = true;  // the countdown shows once per loss
  bool paint_black_once = true;
  int window_active = 0;

  // Pointer.
  std::atomic<bool> left_button_held{false};  // monitor windows read it from their own thread
  std::atomic<bool> host_drag_armed{false};  // monitor windows take it from their own thread
  bool file_transfer_window_open = false;

  // Frame keyboard.
  bool ctrl_down = false, alt_down = false, alt_system = false;
  bool IsCtrlAltDown() const { return ctrl_down && alt_down; }
  bool release_armed = false, shortcut_consumed = false;
  // Mirrors of the session's switches, which the connection thread's set-up may turn.
  std::atomic<bool> keyboard_shortcuts_enabled{true};  // m_ZAVKeyboardShortcutEnabled
  std::atomic<bool> input_release_shortcuts{false};    // m_EnableInputReleaseShortcuts
  bool copy_paste_allowed = true;
  bool send_key_combinations = false;       // m_sendKeyCombinationChecked
  bool is_instant = false;                  // m_IsInstant
  bool debug_log = false;

  // Timers.
  std::atomic<uint32_t> last_input_time{0};  // monitor windows note their clicks from their own thread
  uint32_t last_check_time = 0;
  uint32_t inactivity_timeout_minutes = 30;
  bool schedule_disconnect_at_end = false;
  std::string schedule_end_time;  // "hh:mm"
  int schedule_notice_minutes = 0;
  bool startup_better_quality = false;
  bool startup_better_speed = false;
  bool session_id_requested = false;
  // Per connection, under first_frame_mutex, cleared by the session at each loss: the startup tick has
  // sent the quality message; the viewer's pairing text has been asked for.
  std::mutex first_frame_mutex;
  bool timer_8888_ran = false;
  bool pair_info_sent = false;
  ui::UINT_PTR startup_timer_id = 0;
  bool file_transfer_helper_started = false;
  bool recording_when_closed = false;
  bool admin_popup_shown = false;
  // The "Connecting to" banner's text, formatted once per process.
  bool banner_text_built = false;
  std::string banner_text;
  // The connecting animation's status line under the banner; set while the host's user is asked.
  bool connecting_status_set = false;
  std::string connecting_status_text;

  std::string host_description;  // UTF-8
  std::string settings_path;     // ZAVSettings.ini
};

class ISessionWindowHost {
 public:
  virtual ~ISessionWindowHost() = default;
  virtual SessionWindowState& WindowState() = 0;
  virtual IHostMessageWriter* MsgHandler() = 0;      // may be null
  virtual InputEventSender* InputSender() = 0;  // may be null
  // The host's drag carried on out of the display (a left-button move while the host drags); true
  // when a drag ran.
  virtual bool RunOutgoingDrag(ui::HWND) { return false; }
  virtual bool OutgoingDragInProgress() { return false; }
  // On the window thread when the connection comes up or goes, before the timers start or after they
  // stopped: what the windows use of the connection is taken or let go here.
  virtual void OnConnectionChanged(bool /*up*/) {}
  virtual void SetInitialWindowPlacement() {}
  // File transfer on the window thread: the print-job command, and one message 7 (a
  // protocol::HostMessage) handed over by a listener.
  virtual void OnFileTransferCommand() {}
  virtual bool HasFileTransfer() { return false; }
  virtual void OnFileTransferPacket(const void* /*host_message*/) {}
  virtual void SendFileChunk() {}
  virtual void ApplyViewModeForNewPicture() {}
  // The connecting overlay over the display window: follows the windows while it is up.
  virtual void PositionConnectingGif() {}
  virtual ui::HWND ConnectingGifWindow() { return nullptr; }
  // The connection is being made again: the countdown popup over the frame, counting from the loss.
  // False when it is not shown (a reconnection as administrator shows its own banner).
  virtual bool ShowReconnectCountdown() { return false; }
  virtual void CloseReconnectCountdown() {}
  // A frame was painted: the connecting animation of every window ends.
  virtual void StopConnectingAnimation() {}
  // Hides the toolbar's collapsed bar unless the toolbar is in its hidden state.
  virtual void HideCollapsedBarUnlessHidden() {}
  // The user asked to reconnect as administrator: the banner covers the whole picture meanwhile.
  virtual bool IsReconnectAsAdminRequested() const { return false; }
  // The viewer's language text `number` (101 to 199); empty when the library lacks it.
  virtual std::string LanguageText(int /*number*/) { return {}; }

  // ---- connection ----
  virtual void OnWebSocketClose(int code) = 0;
  virtual void OnDisconnect() = 0;
  virtual bool IsP2PConnected() = 0;
  // m_ConnectionType: the route the session is on ("LAN CONNECTION", "TCP CONNECTION", ...), which a
  // reconnection may change; read on the window thread.
  virtual std::string ConnectionTypeText() = 0;
  // The handler's data-received flags, taken and cleared under its send lock.
  virtual bool TakeMainDataReceived() = 0;
  virtual bool TakeP2PDataReceived() = 0;
  virtual bool HandlerFirstFrameReceived() = 0;
  // The session id was asked for, by this process's start-up tick or by a reconnection's renderer reset.
  virtual bool IsSessionIdRequested() = 0;
  // The host-to-viewer drag of hosts too old for the drop target (its files are fetched on a thread).
  virtual void StartDragDropThread() = 0;
  virtual void OnAdminPopupCommand(int command) = 0;

  // ---- start-up policies and session threads ----
  virtual void ApplyStartupDeployments() = 0;  // blank host screen, block input, lock on end
  virtual void StartPrintScreenWatcher() = 0;
  virtual bool SendViewerPairInfoToHost() = 0;
  virtual void SetStartupEvent() = 0;
  virtual void StartViewerProxyPingThread() = 0;

  // ---- the end of a session ----
  // The modal time-out warning; 2 (IDCANCEL) when the time ran out.
  virtual int RunSessionTimeoutDlg() = 0;
  // The frame's normal close sequence (the one closing the frame runs).
  virtual void CloseSession() = 0;
  // A command reaching the frame (menus, accelerators, monitor windows, dialogs); true when the frame
  // passes it on to the default window procedure.
  virtual bool OnFrameCommand(int /*id*/) { return false; }
  virtual void OnFrameSysCommand(int /*code*/) {}
  // The frame window is being destroyed (after a close sequence, or alone).
  virtual void OnFrameDestroyed() {}
  // The user's desktop session is ending; the frame answers that it may end.
  virtual void OnQueryEndSession() {}
  // The host's lock helper hears of the frame's moves and sizes only when the session can log in for
  // the user (a user name and a password both given) and, for moves, when the host takes lock reports.
  virtual bool HasAutoLoginCredentials() { return false; }
  virtual bool IsWinLockEnabled() { return false; }
  // The renderer in use, and a switch of it (0: the GDI road).
  virtual int32_t GetRenderType() { return 0; }
  virtual void SetRenderType(int32_t /*type*/) {}

  // ---- frame geometry ----
  // The render path's window state (3 normal, 6 minimised, 7 maximised) and the display's client
  // size it keeps while the frame is minimised.
  virtual void SetViewState(int /*state*/) {}
  virtual void SetClientWindowSize(int /*width*/, int /*height*/) {}
  // The display's scroll bars for the Original view after a size change.
  virtual void ShowScrollBarsIfNeeded() {}
  // Windows over the frame that follow it: the auto-login banner while it is up, the RDP
  // "Connecting..." dialog while it is open, the reconnection countdown while the connection is made
  // again.
  virtual void ShowAutoLoginWin() {}
  virtual void UpdateRDPConnectDlg() {}
  virtual void CenterNetworkReconnectPopup() {}
  // Until the toolbar builds its View menu a move sets its full-screen button from the frame's view.
  virtual void SetFullScreenButtonBeforeViewMenu(bool /*full_screen*/) {}
  virtual bool HasLauncherPipe() = 0;
  virtual void SendLauncherPipe(int code, const std::string& text) = 0;

  // ---- toolbar, menus and commands the keys reach ----
  // The toolbar's View menu; a menu not built yet answers checked.
  virtual bool IsViewMenuItemChecked(int id) = 0;
  // The "Original" view: checked in the session's View menu or in any monitor window's.
  virtual bool IsOriginalView() { return IsViewMenuItemChecked(kMenuOriginal); }
  virtual void UpdateMonitorMenuChecks(int id) = 0;
  virtual void OnAllMonitorsinOne(int id) = 0;
  virtual void OnFullScreenButton() = 0;
  virtual void OnSendClipboardAsKeystrokes() = 0;
  virtual void SendWhiteboardBroadcastSettings() = 0;
  // The whiteboard is open (its command set it; its draw event's close tool clears it).
  virtual bool IsWhiteboardShortcut() const = 0;
  // Host monitor count, position and show; false when there was no toolbar to place yet.
  virtual bool RefreshToolBar() = 0;
  // The frame's rectangle after a move or a sizing step, for the placement keys of the tear-down.
  virtual void RememberFrameRect() = 0;
  // Per-host named events ("TBActiveEvent", "TBDeActiveEvent", "TBWindowSizeChangeEvent").
  virtual void SignalWindowEvent(const std::string& suffix) = 0;
  // Committed input-method text of the frame; nothing while no input method is attached.
  virtual std::optional<std::u16string> TakeImeResult() = 0;

  // ---- drawing ----
  virtual void DrawCurrentFrame(ui::HDC hdc, const ui::RECT& client) = 0;
  // The button strip over an Android host's picture; null for other hosts.
  virtual AndroidCaptionBar* CaptionBar() { return nullptr; }
  // The host's cursor shape while the session shows it over its client area; null: the default cursor.
  virtual ui::HCURSOR RemoteCursorForClient() { return nullptr; }

  // ---- the local pen ----
  // The pointer's latest event came from a pen the stylus takes: its mouse messages are not sent.
  virtual bool PenOwnsPointer() { return false; }
  // Every host monitor in a window of its own (the session window shows the first).
  virtual bool IsMultipleWindowMode() { return false; }
  // The view windows of the further monitors (empty outside that mode), in list order.
  virtual std::vector<ui::HWND> MonitorViewWindows() { return {}; }
  // The pen input waiting since kMsgPenInput; `to_host` places a display-window pixel on the host.
  virtual void OnPenInput(const std::function<bool(int x, int y, int* host_x, int* host_y)>& /*to_host*/) {}
};

}  // namespace viewer
