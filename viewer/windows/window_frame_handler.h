#pragma once
// The window set of one further host monitor while all monitors are shown in windows of their own:
// a frame, a view inside it and a hidden toolbar host, its own toolbar and picture surface, and the
// crop that cuts its monitor out of each decoded picture of the whole host desktop. It answers the
// viewer's 71 user commands: most go to the session, the view commands act on this window alone.
//
// Threads: the windows live on the monitor windows' thread; AllMonitorMultipleWindow runs on the
// session's frame thread. The surface and the crop are used only under `frame_lock_`; what this
// window does to the session frame (commands, closing) is posted, never sent, so nothing here waits
// for the session's thread while it holds a lock.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/drag_drop.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/ui_types.h"
#include "viewer/commands/connecting_gif_overlay.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/commands/zav_connection_type_dlg.h"
#include "viewer/input/xi2_pen_reader.h"
#include "viewer/ports/viewer_option_event_handler.h"
#include "viewer/video/cpu_crop.h"
#include "viewer/windows/monitor_window_menus.h"
#include "viewer/windows/monitor_window_rules.h"

struct AVFrame;

namespace viewer {

class ChatDlg;
class InputEventSender;
struct PointerView;

// What a monitor frame's keyboard reads of the session.
struct MonitorKeyFacts {
  bool zav_shortcuts = false;            // the viewer's own Ctrl+Alt shortcuts
  bool input_release_shortcuts = false;  // Ctrl+Alt alone hands the keyboard back
  bool send_key_combinations = false;
  bool clipboard_keystrokes = false;     // Ctrl+Alt+V may type the clipboard
  bool debug_log = false;
  bool whiteboard_open = false;          // Alt+/ sends the whiteboard settings
  int host_os = 0;
};

// What a monitor view's host-drag start reads of the session.
struct MonitorDragFacts {
  int host_os = 0, host_build = 0, host_kind = 0, win_major = 0, win_minor = 0;
  bool lan_route = false;
};

// The session's connection details for a monitor window's Connection Info.
struct MonitorConnectionInfo {
  ConnectionInfoRecord record;
  std::string host_desc;
  bool host_desc_unicode = false;
};

// What a monitor window needs of the session beyond its commands.
class IMonitorWindowHost {
 public:
  virtual ~IMonitorWindowHost() = default;
  virtual IViewerOptionEventHandler& Commands() = 0;
  virtual ui::HWND SessionFrame() = 0;
  virtual ui::HWND SessionDisplay() = 0;
  virtual bool IsConnected() = 0;
  // The session's reconnection state is set (a connection is being made again).
  virtual bool Reconnecting() { return false; }
  // The host's monitor table is parsed and the session has converted a picture for the split view:
  // until then the monitor views paint nothing.
  virtual bool SplitViewPaintable() { return true; }
  // The session's status line ("Searching best connection to : ..."), which a view shows between its
  // bands while the session is not connected.
  virtual std::string StatusText() { return {}; }
  // Takes (true) or releases (false) the session's render mutex; false when the wait ran out.
  virtual bool LockRenderMutex(bool /*lock*/) { return true; }
  // Runs `fn` with the session's input sender while it exists (the sender is not kept); 1 without one.
  virtual int WithInputSender(const std::function<int(InputEventSender&)>& fn) = 0;
  // A write of pointer input failed: the session's disconnect handling (any thread).
  virtual void OnPointerWriteFailed() = 0;
  // A click was handed to the host: the session's last input time, which its inactivity check reads.
  virtual void NoteInput() {}
  // The host's drag data waits to be carried out (the message handler's flag); the session display
  // holds its left button.
  virtual bool HostDragDataWaiting() { return false; }
  virtual bool DisplayLeftButtonHeld() { return false; }
  // The host armed its drag (its drag notification); disarmed when the drag into the viewer starts.
  virtual bool HostDragArmed() { return false; }
  virtual void DisarmHostDrag() {}
  virtual MonitorDragFacts DragFacts() { return {}; }
  // File transfer is allowed for this session (IsFTAllowed).
  virtual bool FileTransferAllowed() { return false; }
  // The per-host named events ("TBWindowSizeChangeEvent").
  virtual void SignalWindowEvent(const std::string& suffix) = 0;
  virtual void SetMinimiseRequested(bool requested) = 0;
  virtual std::string SettingsPath() = 0;
  virtual std::string HostSection() = 0;
  virtual ToolBar* SessionToolBar() { return nullptr; }
  // What a monitor window's menus are set up from (read once the session's own menus are set up).
  virtual MonitorMenuFacts MenuFacts() = 0;
  // A language string by number, for the menu texts.
  virtual std::string LanguageText(int number) = 0;
  // The user's policies for the monitor windows, and the session's recording state cleared when the
  // user may not record.
  virtual MonitorWindowPolicy WindowPolicy() { return {}; }
  // Whether the session puts the CONNECTING overlay over its windows until their first picture (a
  // session that starts in this mode does; one that enters it from the menu does not).
  virtual bool UsesConnectingOverlay() { return false; }
  virtual MonitorKeyFacts KeyFacts() { return {}; }
  // Message 129 with the whiteboard settings (Alt+/ while the whiteboard is open).
  virtual void SendWhiteboardBroadcastSettings() {}
  virtual void DisallowRecording() {}
  // The session's print-job window is open (any thread).
  virtual bool FileTransferRunning() { return false; }
  // The session's chat dialog; null when it has none.
  virtual std::shared_ptr<ChatDlg> SessionChat() { return nullptr; }
  // Closes the session's Connection Info and gives its details as that dialog shows them, without the
  // codec.
  virtual MonitorConnectionInfo ConnectionInfo() { return {}; }
  // The host's pointer shape while it is shown over the picture; null otherwise.
  virtual ui::HCURSOR RemoteCursor() { return nullptr; }
  // A left-button move in `view` while the host drags: the host's drag goes on out of the view, on the
  // view's own thread, until it ends. True when a drag ran.
  virtual bool RunOutgoingDrag(ui::HWND /*view*/) { return false; }
  // The session's remote stylus takes pen input now (any thread).
  virtual bool StylusReady() { return false; }
  // A started pen reader on the native window `window`, handing each pen message to `on_pen`; null when
  // the display cannot read pens.
  virtual std::unique_ptr<Xi2PenReader> OpenPenReader(uint64_t /*window*/,
                                                      std::function<void(const Xi2PenReader::PenMessage&)> /*on_pen*/) {
    return nullptr;
  }
  // A pen message placed at host pixels, for the session's remote stylus.
  virtual void OnMonitorPen(uint32_t /*message*/, int /*host_x*/, int /*host_y*/, const PenInfo& /*info*/) {}
  // The host's system code and build, as the session has them.
  virtual int32_t HostOS() { return 0; }
  virtual int32_t HostBuild() { return 0; }
  // The session's render type (GetRenderType), for the window's log lines.
  virtual int32_t RenderType() { return 0; }
  // A monitor window went to the original size, by its View command or by its slot: the session's
  // renderer is settled under its render mutex (window thread).
  virtual void AfterMonitorOriginalView(bool /*view_command*/) {}
  // The session allows file transfer: its windows take dropped files.
  virtual bool FileDropsAllowed() { return true; }
  // The host description the launcher renamed the host to; empty until the session has taken one over.
  virtual std::string RenamedHostDesc() { return {}; }
  // The process was started with a wide-character host description.
  virtual bool HostDescUnicode() { return false; }
  // Sets the session's render type (SetRenderHardwareType).
  virtual void SetRenderType(int32_t /*type*/) {}
  // The session's drop target made for `view`, so that files dropped on a monitor window reach the host
  // as they do from the session window; null when the host does not hear of drags.
  virtual std::unique_ptr<ui::DropTarget> MakeDropTarget(ui::HWND /*view*/) { return nullptr; }
  // The file-transfer viewer runs (it is brought to the front).
  virtual bool FileTransferViewerRunning() { return false; }
  // Files dropped the older way: the session's pending drop list, handed to the host and the drag-drop
  // program on a thread of their own.
  virtual void HandOverDroppedFiles(const std::string& /*list*/) {}
  // One one-byte message to the host, peer-to-peer first; below 0 when the write failed, 0 without a
  // message handler.
  virtual int WriteOneByte(uint8_t /*type*/) { return 0; }
  // Files the host copied wait to be pasted here.
  virtual bool HasHostCopyList() { return false; }
  virtual void LaunchCopyProgram() {}
  virtual void PasteHostCopyList() {}
};

inline constexpr ui::WPARAM kClipboardFileList = 15;  // CF_HDROP
inline constexpr int64_t kCopyProgramStartMs = 3000;   // the copy program's start before the paste
inline constexpr uint8_t kMsgShowHostTaskbar = 130;
// Posted to a monitor frame by the frame thread: the first picture arrived, the overlay goes.
inline constexpr ui::UINT kMsgMonitorFirstPicture = ui::WM_APP + 0x61;
// Posted to a monitor view by its pen reader: pen messages wait in the window set's queue.
inline constexpr ui::UINT kMsgMonitorPenInput = ui::WM_APP + 0x62;

class WindowFrameHandler final : public IViewerOptionEventHandler {
 public:
  // The monitor's name is sanitised; its size must lie in 1..kMaxMonitorSide (else no surface/crop).
  WindowFrameHandler(IMonitorWindowHost& host, const std::string& host_desc, int monitor_number,
                     const MonitorArea& monitor, int shift_left, int shift_top, ui::POINT offsets);
  ~WindowFrameHandler();
  WindowFrameHandler(const WindowFrameHandler&) = delete;
  WindowFrameHandler& operator=(const WindowFrameHandler&) = delete;

  // On the monitor windows' thread: frame, toolbar host and view, the first view and the remembered
  // place. False when the view cannot be made.
  bool CreateMonitorWindows();
  // On the frame thread: this monitor's part of `picture` into the surface. 1 on success, 0 when the
  // picture has no such part (or no crop exists).
  int AllMonitorMultipleWindow(const AVFrame& picture);
  // The last converted picture of this monitor into the surface again, as the hardware road shows
  // a frame; nothing while none is kept.
  void UpdateFrame();
  // The host's monitor has a new size: a surface of that size and a crop made again for it.
  void CreateDIBForVideo(int width, int height);
  // Drops the kept (converted) picture that a recording could still copy; the surface keeps what it
  // shows.
  void ReleaseFrame();
  bool HasCodec() const;
  bool HasConvertedPicture() const;

  // Sizing (the window's thread).
  void SizeWindow(int state);
  void SizeForWindow();
  // The same fit against the whole local monitor, and the frame's style for full screen or not.
  void FitFullScreen();
  void ApplyFullScreenStyle();
  bool full_screen() const { return full_screen_; }
  bool centred() const { return centred_; }
  void SetNormalView();
  void SetAutoScale();
  bool ScrollDisplay(int dx, int dy);
  // The frame's scroll bars after a size change: shown only when the picture is larger than the
  // window; the positions kept within the new range.
  int SetupScrollBars(ui::HWND frame);
  int UpdateScrollBars();

  int monitor_number() const { return monitor_number_; }
  const std::string& monitor_name() const { return monitor_name_; }
  const std::string& title() const { return title_; }
  ui::HWND frame() const { return hwnd_frame_.load(); }
  bool placement_restored() const { return placement_restored_; }
  ui::HWND view() const { return hwnd_view_.load(); }
  Scale scale() const { return {scale_num_, scale_den_}; }
  int view_state() const { return view_state_; }
  ui::POINT pointer_origin() const { return origin_; }
  int GetMonitorLeft() const { return monitor_left_; }
  int GetMonitorTop() const { return monitor_top_; }
  int GetRemoteWidth() const { return remote_width_; }
  int GetRemoteHeight() const { return remote_height_; }
  bool ctrl_alt_down() const { return keys_.ctrl && keys_.alt; }
  // The connecting animation ends on the window's own thread, unless a picture ended it already.
  void EndConnectingAnimation();
  ToolBar& tool_bar() { return tool_bar_; }
  ZAVConnectionTypeDlg& connection_info_dialog() { return connection_info_dlg_; }
  // The session's frame rate, kept by this window's Connection Info (open or not; any thread).
  void UpdateFPSToDlg(int fps) { connection_info_dlg_.UpdateFPSToDlg(fps); }
  // The CONNECTING overlay is still over this window (it goes with the first picture).
  bool connecting_shown() const { return connecting_shown_.load(); }
  ui::HWND connecting_overlay() const { return connecting_gif_.dialog(); }
  // Pictures copied into the surface so far.
  uint64_t pictures() const { return pictures_.load(); }
  // A copy of the surface, taken under the frame lock.
  ui::Surface SurfaceCopy() const;
  ui::RECT frame_rect() const { return frame_rect_; }
  // The host pixel under view pixel x, y, as this view places pointer and pen input (window thread);
  // false while the view has no size or the session no input.
  bool ViewToHost(int x, int y, int* host_x, int* host_y);
  // This view's pen reader is open (window thread).
  bool ReadsPen() const { return pen_reader_ != nullptr; }

  // ---- the 71 commands ----
  void OnDisconnectViewer() override;
  void OnCtrlAltDel() override;
  void OnSwitchMonitor() override;
  void OnEnableSound() override;
  void AddToolTip(ui::HWND__* window, const std::string& text) override;
  void UpdateResolutionMenu() override;
  std::vector<std::string> GetResolutionList() override;
  int32_t GetCurrentMonitorType() override;
  std::string GetCurrentResolution() override;
  void OnToolbarResolutionSelected(int32_t index) override;
  bool IsMultipleWindowMode() override;
  int32_t GetRDPSessionCount() override;
  bool IsMouseConnected() override;
  void SetMouseConnected(bool connected) override;
  void ChangeView() override;
  void OnBestFitMenu() override;
  void OnOriginalMenu() override;
  void OnShowRemoteCursor() override;
  void OnViewOnly() override;
  bool IsViewOnly() override;
  bool IsInstantSession() override;
  void OnQualityMenu(int32_t menu_id) override;
  void OnAllMonitorsinOne(int32_t menu_id) override;
  void OnAllMonitorsMultipleWindow() override;
  void OnFileTransfer() override;
  void OnChat() override;
  void OnWhiteboard() override;
  void OnPauseRecording() override;
  void OnRecordNow() override;
  void OnStickyNote() override;
  void OnLockNow() override;
  void OnLockOnSessionEnd() override;
  void OnSignOut() override;
  void OnBlankHostScreen() override;
  void OnRedirectUSB(int32_t from_menu) override;
  void OnEnableRemoteStylus(bool enable) override;
  bool IsUSBRedirectRequested() override;
  void OnSendKeyCombinations() override;
  void OnRodiru() override;
  void OnZAVKeyboardShortcuts() override;
  void OnEnableInputReleaseShortcuts() override;
  void OnEnableRemapCmdShortcuts() override;
  void OnEnableSystemShortcuts() override;
  void OnTakeScreenshot() override;
  void OnRestart() override;
  void OnRestartInSafeMode() override;
  void OnBlockRemoteInput() override;
  void OnBlockH2VClipboard() override;
  void OnBlockV2HClipboard() override;
  void OnSendClipboardAsKeystrokes() override;
  void OnRedirectMic() override;
  void OnReconnectAsAdmin() override;
  void OnConnectionInfo() override;
  void OnRDPSessionSelected(int32_t menu_id) override;
  int32_t IsInAdminMode() override;
  bool IsShowRemoteCursor() override;
  bool IsCliHost() override;
  bool IsWaylandHost() override;
  bool IsBlankHostScreen() override;
  bool IsResumeSound() override;
  bool IsBlockRemoteInput() override;
  bool IsLockOnSessionEnd() override;
  bool IsMicRedirected() override;
  bool IsBetterSpeed() override;
  bool IsBetterQuality() override;
  bool IsAutoQuality() override;
  void OnMinimize() override;
  bool IsFullScreen() override;
  int32_t GetHostOSType() override;
  std::string GetSettingsIniPath() override;
  std::string GetUSBRedirectString() override;
  // The session's own two: a monitor window starts neither.
  void StartMultiDragDropThread() override {}
  void StartDragDropThread() override {}

  // Window procedures (public for the class registration).
  static ui::LRESULT FrameProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  static ui::LRESULT ViewProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  // The hidden toolbar host: the anchor after which the view is placed.
  static ui::LRESULT WndProcTBwin(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);

  // The other monitor windows, for a held left button carried across them (set by the owner).
  void SetSiblings(std::function<std::vector<ui::HWND>()> views) { sibling_views_ = std::move(views); }
  // Whether the window set's thread is asked to end (cuts the wait for the session's menus short).
  void SetStopping(std::function<bool()> stopping) { stopping_ = std::move(stopping); }

  // Waits for the session's menus, then gives this window's menus the same state (window thread).
  void SetInitialMenuItems(bool prefer_speed);
  // Menu changes decided for every window at once (the user's policies).
  void ApplyMenuPlan(const MonitorMenuPlan& plan);

 private:
  // To the original size; `view_command` is the window's View command (its own deletion line).
  void OriginalView(bool view_command);
  ui::LRESULT OnFrameMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  void OnViewDropFiles(ui::UINT msg, ui::HDROP drop);
  void OnFrameDropFiles(ui::UINT msg, ui::HDROP drop);
  void OnFrameNcMouseLeave(ui::HWND hwnd);
  ui::LRESULT OnViewMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  void OnFrameCommand(int id, ui::WPARAM wp, ui::LPARAM lp);
  void PlaceViewByFit();
  // This window's toolbar follows the session's: placed and shown once the session's is shown.
  void PlaceOwnToolBar(bool moved);
  // The host's drag into the viewer, started by a held button at the view's side edge (older hosts).
  void StartHostDragAtEdge(ui::HWND view, int x);
  // 1 when something was painted, 0 while the split view has no picture yet.
  int PaintMonitorView(ui::HWND hwnd);
  void SendPointer(ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  PointerView BuildPointerView();
  void OpenPenReaderOnce();
  void PlacePenInput();
  void PostToSessionFrame(ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  void CreateFrameWindow();
  void CreateToolbarHostWindow();
  // True when the frame took the place remembered for this monitor.
  bool RestorePlacement();
  void WritePlacement();
  void SignalSizeEvent();
  void SetRemoteSize(int width, int height);
  // The crop of this monitor out of the whole picture, made once for the remote size.
  void CreateMonitorCodec(int shift_left, int shift_top);
  // Under frame_lock_: a converted picture of the surface's size into it.
  bool CopyKeptPicture(const AVFrame* rgb);
  void ShowCopiedPicture(bool first);
  void DisableConnectingGif();
  // The keyboard of the frame (window_frame_handler_keys.cpp).
  ui::LRESULT OnFrameKey(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  bool OnKeySysCommand(ui::UINT code);
  void OpenChat();
  void ShowConnectionInfo();
  ui::LRESULT OnFrameSetCursor(ui::LPARAM lp);
  void OnFrameActivate(ui::WPARAM wp);
  bool SessionViewItemChecked(int id);
  bool OverlayUp() { return connecting_shown_.load() && host_.UsesConnectingOverlay(); }
  // The view hands pointer input to the host only while connected and not reconnecting.
  bool PointerReady() { return host_.IsConnected() && !host_.Reconnecting(); }

  IMonitorWindowHost& host_;
  const std::string host_desc_;
  const int monitor_number_;
  const std::string monitor_name_;  // made safe for the placement keys
  const std::string record_name_;   // as the host names the monitor, for the title
  const int monitor_left_, monitor_top_;
  // Set by the constructor and by CreateDIBForVideo when the host's monitor changes size.
  std::atomic<int> remote_width_{0}, remote_height_{0};
  const int shift_left_, shift_top_;
  const ui::POINT origin_;
  std::string title_;

  std::atomic<ui::HWND> hwnd_frame_{nullptr}, hwnd_view_{nullptr}, hwnd_toolbar_host_{nullptr};
  bool placement_restored_ = false;  // the window thread's
  ToolBar tool_bar_;
  ConnectingGifOverlay connecting_gif_;  // the monitor thread's; shown at creation, hidden there
  ZAVConnectionTypeDlg connection_info_dlg_;
  bool black_fill_pending_ = true;       // the frame is painted black once after the overlay

  mutable std::mutex frame_lock_;  // codec_, surface_
  std::unique_ptr<FFmpegCodec> codec_;
  std::shared_ptr<ui::Surface> surface_;
  std::atomic<bool> connecting_shown_{true};
  std::atomic<uint64_t> pictures_{0};

  int scale_num_ = 100, scale_den_ = 100;
  bool scaled_ = false, centred_ = false, full_screen_ = false;
  int view_state_ = 0, prev_view_state_ = 0;
  int needed_width_ = 0, needed_height_ = 0, window_width_ = 0, window_height_ = 0;
  int h_pos_ = 0, v_pos_ = 0, h_max_ = 0, v_max_ = 0, h_page_ = 0, v_page_ = 0;
  ui::RECT frame_rect_{kPlacementUnset, kPlacementUnset, kPlacementUnset, kPlacementUnset};
  bool maximised_ = false;
  bool own_bar_shown_ = false;
  bool mouse_down_ = false;
  // Ctrl and Alt as this window saw them; cleared whenever it loses the keyboard.
  struct KeyState {
    bool ctrl = false, alt = false, alt_system = false, release_armed = false, shortcut_used = false;
  } keys_;
  std::function<std::vector<ui::HWND>()> sibling_views_;
  std::function<bool()> stopping_;
  std::mutex pen_mu_;  // pen_input_
  std::vector<Xi2PenReader::PenMessage> pen_input_;
  // Last, so it ends (and stops calling into this set) before the rest goes.
  std::unique_ptr<Xi2PenReader> pen_reader_;
  std::unique_ptr<ui::DropTarget> drop_target_;  // on the view, for hosts that hear of drags
};

}  // namespace viewer
