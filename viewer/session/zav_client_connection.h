#pragma once
// The viewer's one session object. Start-up builds it from the launcher's fields and the settings
// files, calls StartSession, and keeps it until the process ends; connections come and go inside it.
// A lost connection runs OnDisconnect once (however many threads notice it), which tears the
// connection down, reports the reason and starts the connection thread again. The handler, its
// threads and the sockets of the lost connection are stopped, joined and freed before the next
// connection is made; closing the viewer (Shutdown) joins every session thread. The features' state
// lives in the parts (parts()); the session's overrides forward to them.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "base/lock_watch.h"
#include "platform/ui/ui_types.h"
#include "viewer/app/pipe_client.h"
#include "viewer/app/viewer_session.h"
#include "viewer/ports/on_screen_update.h"
#include "viewer/ports/session_callbacks.h"
#include "viewer/ports/viewer_option_event_handler.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/session_args.h"
#include "viewer/input/mouse_hook.h"
#include "viewer/session/session_audio_player.h"
#include "viewer/session/session_connection.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_menus.h"
#include "viewer/session/session_parts.h"
#include "viewer/session/session_remote_stylus.h"
#include "viewer/session/session_route_port.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/session_usb_redirection.h"
#include "viewer/session/session_window_port.h"
#include "viewer/session/session_windows.h"
#include "viewer/session/video_bitmap_rows.h"
#include "viewer/session/zav_msg_handler.h"

namespace protocol {
class SocketStream;
}  // namespace protocol

namespace viewer {

class ZAVClientConnection : public IViewerSession,
                            public IViewerOptionEventHandler,
                            public IOnScreenUpdate,
                            public IVideoBitmapRows,
                            public IOnBestProxy,
                            public IOnChatMessage,
                            public IOnAbortConnection,
                            public IFileTransferStatus,
                            public IP2PSessionCallback,
                            public IUSBRedirectCallback,
                            public IPenCapure {
 public:
  ZAVClientConnection(const ZAVClientConnectionArgs& args, SessionEnvironment env = {});
  ~ZAVClientConnection();
  ZAVClientConnection(const ZAVClientConnection&) = delete;
  ZAVClientConnection& operator=(const ZAVClientConnection&) = delete;

  // ---- Life ----
  // Windows, settings and threads of the session; the connection thread among them.
  void StartSession() override;
  void StartP2PConnection(int channel) override;
  // The local Scroll Lock is on (the start-up switches it off).
  bool GetScrollLockState();
  ui::HWND FrameWindow() const override { return ctx_.frame_window.load(); }
  bool RecordingStoppedOnClose() const override { return parts_.recording.StoppedOnClose(); }
  // The frame's normal close: timers, clean-up, the launcher's notice, then Shutdown, whose
  // destruction of the frame ends the message loop. Main thread.
  void CloseSession();
  // Closing the viewer: stops and joins every session thread and frees the connection.
  void Shutdown();
  // A WM_COMMAND (or, from the monitor windows, a forwarded one) reaching the session frame; true
  // when the frame passes it on to the default window procedure. Main thread.
  bool OnFrameCommand(int id);
  void OnFrameSysCommand(int code);
  void ResetConnectionState();
  void InitFilePaths();
  void DoCleanup();
  std::string GetSavedMonitorNumber();

  // ---- The connection thread and its route ----
  void StartConnectionThread();
  // Called by the route set-up when a connection is made. `start_readers` starts its readers once it
  // is the session's: the first things they read (the monitor table, the first picture) are answered
  // through it.
  void AdoptConnection(SessionConnection connection,
                       const std::function<void(SessionConnection&)>& start_readers = {});
  void ConnectHandlerToSession(ZAVMsgHandler& handler);
  std::shared_ptr<ZAVMsgHandler> GetHandler();
  bool IsConnected() const { return ctx_.connected.load(); }
  // What the connection routes are given in place of the session.
  IRouteSession& route_port() { return route_port_; }
  void SetFirstFrameReceivedForTesting() { ctx_.first_frame_received.store(true); }
  void SetConnectedForTesting() { ctx_.connected.store(true); }
  std::string connection_code();

  // ---- Accessors ----
  // The parts, each reached by its name; see their headers for who may call what.
  SessionParts& parts() { return parts_; }
  const SessionFacts& facts() const { return ctx_.facts; }
  ui::HWND__* GetFrameWindow() const { return ctx_.frame_window.load(); }
  base::Event& stop_event() { return stop_; }
  bool IsReconnecting() const { return parts_.connection_state.disconnect_in_progress().load(); }
  bool GetRecordingState() { return parts_.recording.IsRecording(); }
  void SetRemoteScreenSize(int32_t width, int32_t height) {
    ctx_.remote_width.store(width);
    ctx_.remote_height.store(height);
    if (parts_.render_path) parts_.render_path->SetRemoteScreenSize(width, height);
  }
  int32_t view_state() const { return ctx_.view_state.load(); }
  int32_t click_count() const { return click_count_; }
  ui::HWND__* GetDisplayWindow() const { return ctx_.display_window.load(); }
  // The windows' sizing, placement and view modes, and the view layout they keep.
  SessionWindows& windows() { return windows_; }
  uint32_t inactivity_minutes() const { return inactivity_minutes_; }

  // ---- What the monitor windows read of the session and ask of it ----
  base::Clock& clock() const { return ctx_.clock(); }
  std::string HostSection() const { return IniSafeName(ctx_.facts.host_mac_id); }
  // The launch's user section of the settings file.
  std::string UserSection() const;
  std::string PolicySection() const;
  // The chat dialog, made once the message handler exists and made anew for every connection (the
  // host's build and system may differ after a reconnection). Shared: a dialog still open on another
  // thread outlives its replacement.
  std::shared_ptr<ChatDlg> ChatDialog();
  // The host's monitor names ("A|B|") for the monitor items of the monitor windows' menus.
  void UpdateMonitorSubmenu(const std::string& names_text);

  // ---- Commands, toolbar and menus ----
  // The toolbars, the held items, the remote-desktop session list and the frame's title.
  SessionMenus& menus() { return menus_; }
  SessionAudioPlayer& audio_player() { return audio_player_; }
  // A write that failed calls the disconnect notification.
  bool SendOrDisconnect(int result);
  // Fits the menus to the host and the account's policies; once per connection.
  void SetInitialMenuItems(bool prefer_speed);
  bool IsMultiMonitorHost() const { return ctx_.multi_monitor_host.load(); }
  // The policy's box, over the frame or the toolbar as the command came; the view-only box.
  void ShowPolicyMessageBox(const char* policy);
  void ShowViewOnlyBox();

  // ---- IViewerOptionEventHandler ----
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
  // The frame's own road to these commands: the same steps, logged as the frame's.
  void ConnectionInfo(CommandSource source);
  void Chat(CommandSource source);
  // Named apart from the FileTransfer engine class.
  void FileTransferCommand(CommandSource source);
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
  void StartMultiDragDropThread() override;
  void StartDragDropThread() override;

  // ---- IOnScreenUpdate ----
  void SetChannelPairInfo(const std::string& pair_info, int32_t channel) override;
  void OnWebSocketClose(int32_t channel_kind) override;
  bool SendViewerPairInfoToHost(int32_t channel) override;
  void SendQualityOverP2P(char quality) override;
  void OnDraggedPathsReceived() override;
  void UpdateVideoBitmap(const uint8_t* bgra, size_t bytes, int32_t line_size, bool invalidate) override;
  void UpdateVideoBitmapRows(BgraRowSource& rows) override;
  void OnDisconnect() override;
  bool IsContentCopyPasteAllowed() override;
  bool GetClipboardPermission(int32_t kind, bool viewer_to_host) override;
  void CleanupSoundChannel() override;
  bool RenderFrame(AVFrame* frame, size_t bytes, bool flag) override;
  // The render thread's lock, around changes to how pictures are drawn: true waits for it (at most
  // kRenderMutexWaitMs; false when that ran out), false lets go of it.
  static constexpr int64_t kRenderMutexWaitMs = 10000;
  bool LockRenderMutex(bool lock);
  bool RenderImageUsingDirectX_2(const uint8_t* bgra, size_t bytes) override;
  bool IsExtendedFrameHeader() override;
  void GetRemoteScreenSize(int32_t& width, int32_t& height) override;
  bool GetSizeWhileMinimized(int32_t& width, int32_t& height) override;
  bool IsHardwareRendering() override;
  bool RenderToAllMonitorWindows(AVFrame* frame) override;
  void CreateMultipleWindowThread() override;
  int32_t GetRenderType() override;
  bool IsDecoderEnabled(int32_t decoder) override;
  void UpdateDecodeType(int32_t decoder, bool state) override;
  int32_t DecodeWithIntel(const uint8_t* data, size_t size, int32_t& width, int32_t& height) override;
  void ReinitializeDecoders(int32_t width, int32_t height, int32_t profile, bool force) override;
  void InitializeDecoders(int32_t width, int32_t height) override;
  void CopyIntelFrame(const AVFrame* frame, const DecodeOptions& options) override;
  void SignalRenderThread() override;
  bool IsScreenshotRequested() override;
  void SaveScreenshot(int32_t kind) override;
  bool IsOriginalView() override;
  void SwitchMonitorIfStarted() override;
  bool IsViewOnlyPolicy() override;
  bool IsHardwareRenderingActive() override;
  void CloseAllExesAndExit() override;
  void OnMonitorUpdate() override;
  void OnMonitorChanged(int32_t width, int32_t height) override;
  void OnMonitorChangedForMulti(int32_t width, int32_t height) override;
  void ClearMonitorSwitchInProgress() override;
  void UpdateLegacyMonitorMenu() override;
  void UpdateMonitorResolutionList(int32_t monitor, int32_t count) override;
  bool LockMonitorMenu(bool lock) override;
  int32_t SendQualityMessage(char quality) override;
  void StopConnectingAnimation() override;
  void SendIdMessageToPipe(int32_t code, const std::string& text) override;
  void SendIdMessageToPipeDirect(int32_t code, const std::string& text) override;
  bool IsDropPending() override;
  void SignalHealthDataCloseEvent() override;
  int32_t GetProtocolLevel() override;
  void EnableSwitchMonitorMenu() override;
  void ParseResolutionList(const std::string& text, int32_t monitor_count) override;
  void SetMultiMonitorHost(int32_t monitor_count) override;
  bool IsSoundResumed() override;
  bool IsSoundChannelEstablished() override;
  bool IsAudioVideoCodecInitialized() override;
  void DeleteMonitorWindowObjects() override;
  int32_t DecrementChannelCount() override;
  void SetRenderType(int32_t type) override;
  // SetRenderType with the line that says whether frames are drawn on the GPU or the CPU.
  void SetRenderHardwareType(int32_t type);
  void SetMicOption(bool enabled) override;
  void OnVideoFlowing() override;
  void OnHostRecordingStatus(bool recording) override;
  int32_t GetHostOSDetailNumber() override;
  bool InitializeAudioCodecSession() override;
  // Read by every connection set-up, before its readers start.
  bool ReadAudioDeviceSetting();
  void QueueAudioPacket(MediaPacket packet) override;
  void SetRemoteCursorShape(bool valid, ui::HCURSOR__* cursor) override;
  void GetIniPath(const std::string& session_id) override;
  bool IsUSBOptionFlag() override;
  void OnBlankHostScreenState(int32_t state) override;
  void OnVideoFrameHandled() override;
  std::string FormatResolutionRequest(int32_t width, int32_t height) override;
  void SendSystemLockStatusAndUsernameToSuite(bool locked, bool allow_windows_auth, const std::string& user) override;
  void SendLauncherCode2027() override;
  bool IsInstantOrNonDesktopHost() override;
  void UpdateMonitorChangeInfoToIni(int32_t monitor, const std::string& entry) override;
  void SetMonitorNames(const std::vector<std::string>& names) override;
  void StartFileTransferLaunchThread(int32_t allowed) override;
  void UpdateAdminPopup(int32_t state) override;
  bool IsAdminPopupPending() override;
  void ShowSoundAllowDenyPopup() override;
  void InitializeAudioVideoCodec(const StreamParameters& params) override;
  void ReinitializeAudioVideoCodec(const StreamParameters& params) override;
  void QueueVideoPacket(MediaPacket packet) override;
  bool IsPlayerInitialized() override;
  void SetPlayerTimestamp(int32_t value) override;
  void SetPlayerSyncFlag(bool sync) override;
  bool GetPlayerState() override;
  void SetPlayerState(bool state) override;
  void OnBlockRemoteInputState(bool blocked) override;
  void OnBlankHostScreenMenuState(bool blank) override;
  void OnLockOnSessionEndState(uint8_t state) override;
  void SetRDPMenuItem(std::vector<std::string> entries) override;
  void OnRDPSessionInactive() override;
  void ClosePopupWindow() override;
  void OnFirstframeReceived() override;
  void ApplyRemoteCursorPolicy() override;
  void SetAdminPopupFlag(bool flag) override;
  void UpdateFrameRate(int32_t frames_per_second) override;
  void SentViewerPairInfoIfNotSent() override;
  bool IsHEVCProfile() override;
  void SetDecodeProfileType(int32_t profile) override;
  void OnVHCEInstallationDone() override;
  int GetUSBSocket() override;
  // The connection's USB socket on the LAN route, held open (shut down once the connection is lost)
  // for as long as the caller keeps it; null when there is none.
  std::shared_ptr<protocol::SocketStream> UsbSocketStream();
  void SetRedirectUSBOption(bool enabled) override;
  void DoUnbindAndBindDevice() override;
  void OnUSBChannelClosed() override;
  void SetConnectionErrorReason(std::string reason, std::string code) override;
  // The monitor the host was last shown on is the one this connection shows (-1: each in a window).
  void SelectRememberedMonitor();
  int32_t GetSelectedResolutionWidth() override;
  int32_t GetSelectedResolutionHeight() override;
  void DeleteAllMonitorWindows() override;
  void ApplyPendingViewChange() override;
  void SelectHostResolution() override;

  // ---- The small interfaces ----
  void OnBestProxy(const std::string& proxy) override;
  void OnChatMessage(int32_t code, const std::string& text) override;
  void OnAbortConnection() override;
  bool OnTransferStatus(int32_t status, const std::string& text) override;
  void StartRemotePrintThread() override;
  void OnCopyPasteUtility() override;
  void StartCopyFilesToHostThread() override;
  void StartPasteToHostThread() override;
  bool SendPairInfoToHost(const std::string& pair_info, int32_t channel) override;
  void P2PConnected(int32_t channel) override;
  void SetChannelSession(int32_t channel, protocol::P2PChannel* session) override;
  void processData(const uint8_t* data, size_t length, int32_t channel) override;
  bool onP2PDisconnected(int32_t channel) override;
  void StopP2PListener() override;
  bool StartP2PRestartTimer(int32_t channel) override;
  void startHostP2PConnect(int32_t channel) override;
  bool DisableP2P() override;
  void StartP2PListener() override;
  std::u16string GetHostDescriptionW() override;
  std::vector<std::string> GetSharedDeviceList() override;
  void StartBinding(const std::string& bus_id) override;
  void StartUnbinding(const std::string& bus_id) override;
  void SetUsbInfo(const std::string& first, const std::string& second) override;
  void FetchSharedDevices() override;
  std::string GetHostDescription() override;
  void OnDialogClosed() override;
  void OnPenEvent(const std::array<uint8_t, kPenEventRecordSize>& record) override;
  void OnStylusAttached(bool attached) override;

  // ---- The window procedures' port (SessionWindowPort) ----
  SessionWindowPort& window_port() { return window_port_; }
  // The host's cursor shape while the session shows it over its client area; null: the default cursor.
  ui::HCURSOR RemoteCursorForClient();
  // The caption bar's height (0 for hosts other than Android) and, for Android, the bar itself.
  void ComputeAndroidBarSize();
  // The frame window and each monitor window's frame, as they are now.
  std::vector<ui::HWND> SessionFrames();
  // The frame window "KVTMDI_Window" and its display child "RodoveVaveroViewerWindow" (main thread).
  void CreateMainWindow();
  void CreateDisplayView();
  // The view the user chose (3 normal, 4 best fit, 5 original).
  void SetSelectedViewState(int32_t state) { ctx_.view_state.store(state); }

  // ---- The parts made before the connection (the rest are in parts()) ----
  SessionRemoteStylus& remote_stylus() { return stylus_; }
  SessionUsbRedirection& usb_redirection() { return usb_; }
  // Sends the viewer's computer name to the host once a connection is set up (route set-up calls it).
  void StartSendComputerNameThread();
  std::string broker_host() const { return broker_host_; }
  // Every decoded picture while recording; the writer keeps the newest.
  void CopyDataForRecording(const AVFrame& frame) override;

 private:
  std::string DescSection() const { return IniSafeName(ctx_.facts.host_desc); }
  void ReadLaunchKind(const ZAVClientConnectionArgs& args);
  void ReadQuality();
  void ConnectLauncherPipe();
  void ReadSchedule();
  void ReadRouteLabel(const std::string& is_lan_or_tcp);
  void ReadCodecProfile();
  void ConnectionThread();
  void WriteTemporaryViewerId();
  void ForceReconnect();
  // Ten failed attempts: logs the routes tried and why each failed, tells the launcher (1017) and
  // ends the viewer with kExitUnableToConnect.
  void UnableToConnectExit();
  void ReapRetiredConnections();
  void StartThread(const char* name, std::function<void()> body);
  void ConnectStart();
  void StopPingPongWebSockThread();
  void StartGpuPath();
  bool ReadIsOne(const std::string& section, const char* key, size_t size = 8) const;
  void OnToolbarWindowClose();
  // Whether the user asked not to see the multi-monitor notice again (written at close and disconnect).
  bool MonitorNoticeDeclined() { return parts_.monitor_notice.dont_show_again(); }
  void FreeMonitorWindowSets(bool log_deletes = true);
  // The window port's steps the session keeps.
  void OnConnectionChanged(bool up, std::shared_ptr<ZAVMsgHandler>& window_handler);
  void OnFrameDestroyed();
  void StartViewerProxyPingThread();
  // The parts' ports onto the session's own steps; local to the session, so they need no friend.
  class WindowPortHost;
  class ViewCommandsHost;
  std::unique_ptr<ISessionMenusHost> MakeMenusHost();
  std::unique_ptr<ISessionWindowPortHost> MakeWindowPortHost();
  std::unique_ptr<ISessionRouteHost> MakeRouteHost();
  std::unique_ptr<ISessionCloseHost> MakeCloseHost();
  std::unique_ptr<ISessionViewCommandsHost> MakeViewCommandsHost();
  std::unique_ptr<ISessionHelpersHost> MakeHelpersHost();

  std::string broker_host_;
  std::unique_ptr<platform::ipc::NamedEvent> health_close_event_;
  std::mutex view_mu_;  // the health-data close event
  int32_t click_count_ = 1;
  uint32_t inactivity_minutes_ = 30;
  MouseHook mouse_hook_;
  // While the frame runs a command, a failed write reports the loss as the frame does
  // (OnWebSocketClose(0)) instead of the slots' OnDisconnect.
  std::atomic<int> frame_command_depth_{0};

  // Made before the context, which holds a reference to its toolbar; so it also outlives every part.
  std::unique_ptr<ISessionMenusHost> menus_host_ = MakeMenusHost();
  SessionMenus menus_;
  // The window procedures' user data point at the port: made before the context, which holds a
  // reference to its window state, so it outlives the windows and every part.
  std::unique_ptr<ISessionWindowPortHost> window_port_host_ = MakeWindowPortHost();
  SessionWindowPort window_port_;
  // Before every member that reaches it; after the members that outlive the session's parts.
  SessionContext ctx_;
  // After the context it reaches; before the threads and parts that lay the windows out.
  SessionWindows windows_;
  SessionThreads threads_;
  base::Event stop_;
  base::Event startup_event_;  // set once the start-up policies have run
  // Before the parts whose threads open websockets through it; it holds references only.
  std::unique_ptr<ISessionRouteHost> route_host_ = MakeRouteHost();
  SessionRoutePort route_port_;
  SessionAudioPlayer audio_player_;
  SessionUsbRedirection usb_;
  SessionRemoteStylus stylus_;
  // The parts' ports they hold by reference; they outlive the parts.
  std::unique_ptr<ISessionViewCommandsHost> view_commands_host_ = MakeViewCommandsHost();
  std::unique_ptr<ISessionHelpersHost> helpers_host_ = MakeHelpersHost();

  // The connection and those retired by a tear-down, waiting to be joined and freed. Never held
  // across a sleep: the readers take it at the first picture.
  base::WatchedMutex connection_mu_{"session connection"};
  std::unique_ptr<SessionConnection> connection_;
  std::vector<std::unique_ptr<SessionConnection>> retired_;
  // The host's monitor table came before any connection was the session's (under connection_mu_).
  bool monitor_windows_wanted_ = false;

  // After the connection, so every part goes before it.
  SessionParts parts_;
};

// Start-up's session factory: the session object built from the launch, in `env`.
ViewerSessionFactory MakeViewerSessionFactory(SessionEnvironment env = {});

}  // namespace viewer
