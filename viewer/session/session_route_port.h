#pragma once
// The routes' view of the session: what a connection route reads of the session (facts, texts,
// counters) and reports to it (failures, versions, the host's tables), and the hand-over of a
// connection made. It owns nothing: it answers over the context, the connection's state and the
// parts, and passes the hand-over and the few steps that are the session's own to ISessionRouteHost.
//
// Threads: the connection thread and the threads a route starts call it; each step keeps the lock of
// what it reaches (the context's text_mu for its texts, the parts' own locks). It has no thread of
// its own. The session object owns it and gives it to the route service's ConnectOnce and to the
// stylus and USB parts that open their websockets through the route service.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/event.h"
#include "viewer/ports/on_screen_update.h"
#include "viewer/session/route_session.h"

namespace viewer {

class IOnScreenUpdate;
class IViewerOptionEventHandler;
class SessionAutoLogin;
class SessionChat;
class SessionClipboard;
class SessionConnectionState;
class SessionDecoders;
class SessionDeployments;
class SessionDragDrop;
class SessionHostResolutions;
class SessionLauncherEvents;
class SessionPermissions;
class SessionPopups;
class SessionRecording;
class SessionReports;
class SessionScreenshots;
class SessionSound;
class SessionWindows;
struct SessionContext;

// What only the session object does for a route: it takes the connection and wires the handler, and
// keeps the steps that reach its own threads and view flags.
class ISessionRouteHost {
 public:
  virtual ~ISessionRouteHost() = default;
  virtual void AdoptConnection(SessionConnection connection,
                               const std::function<void(SessionConnection&)>& start_readers) = 0;
  virtual void ConnectHandlerToSession(ZAVMsgHandler& handler) = 0;
  virtual void SelectRememberedMonitor() = 0;
  virtual void StartSendComputerNameThread() = 0;
};

// The parts a route reaches; each outlives the port.
struct SessionRouteParts {
  SessionPopups& popups;
  SessionRecording& recording;
  SessionReports& reports;
  SessionPermissions& permissions;
  SessionDeployments& deployments;
  SessionLauncherEvents& launcher_events;
  SessionScreenshots& screenshots;
  SessionWindows& windows;
  SessionHostResolutions& host_resolutions;
  SessionDecoders& decoders;
  SessionSound& sound;
  SessionClipboard& clipboard;
  SessionChat& chat;
  SessionAutoLogin& auto_login;
  SessionDragDrop& drag_drop;
};

class SessionRoutePort final : public IRouteSession {
 public:
  // Every reference outlives the port.
  SessionRoutePort(SessionContext& ctx, SessionConnectionState& state, base::Event& stop, IOnScreenUpdate& screen,
                   IViewerOptionEventHandler& options, ISessionRouteHost& host, SessionRouteParts parts);
  SessionRoutePort(const SessionRoutePort&) = delete;
  SessionRoutePort& operator=(const SessionRoutePort&) = delete;

  const SessionFacts& facts() const override;
  PipeClient* pipe() override;
  base::Event& stop_event() override { return stop_; }
  std::string GetAccessToken() override;
  void SetAccessToken(std::string token) override;
  std::string GetHostSectionName() const override;
  std::string GetViewerID() const override;
  ui::HWND__* GetFrameWindow() const override;
  int32_t reconnection_counter() const override;
  std::string reconnection_count_text() override;
  std::string ReconnectionText() override;
  bool IsReconnecting() const override;
  bool IsUacYesClicked() const override;
  bool HandlerFirstFrameReceived() override;
  std::string ConnectionTypeText() override;
  void SetConnectionTypeText(const std::string& text) override;
  std::string GetBestProxy() override;
  void SetBestProxy(const std::string& proxy) override;
  void SetSocketRecord(std::unique_ptr<SocketRecord> record) override;

  void NoteRouteFailure(int attempt, const std::string& route, const std::string& reason) override;
  void SetConnectionErrorReason(std::string reason, std::string code) override;
  void NoteProxyReplyTime() override;
  void RepaintSessionWindows() override;
  void ShowWaitingForHostUser() override;
  void SelectRememberedMonitor() override;
  bool GetRecordingState() override;
  CustomerTexts customer_texts() override;
  std::string GetUnicodeInputMode() const override;
  std::string unicode_input_mode() override;
  void SetUnicodeInputMode(std::string mode) override;
  void SetCustomerTexts(CustomerTexts texts) override;
  void SetReportPendingCount(int32_t n) override;
  void SetNegotiatedHostOS(int32_t os) override;
  void SetProtocolMinorVersion(int32_t minor) override;
  void SetProtocolMajorVersion(int32_t major) override;
  void DisableStickyNote() override;
  void StartWhiteboardDrawEventThread() override;
  void StartHostToHostCopyPasteThreads() override;
  void StartPrintScreenWatcher() override;
  void SetRemoteScreenSize(int32_t width, int32_t height) override;
  void IsStretchRequired() override;
  void SetHostResolutionTable(std::vector<HostResolution> table) override;
  void SetPerScreenResolutionList(std::vector<HostResolution> list) override;
  void OnMonitorChanged(int32_t width, int32_t height) override;
  void InitializeDecoders(ZAVMsgHandler* handler, int32_t width, int32_t height) override;
  bool ApplyLockOnSessionEndAndCheck(ZAVMsgHandler& handler) override;
  void AddChannel() override;
  void ResetChannelCount() override;
  int32_t SendQualityMessage(char quality) override;
  int SendSoundStartRequest() override;
  void OnRelaySoundChannelConnected() override;
  void OnWebSocketClose(int32_t channel_kind) override;
  void OnDisconnectViewer() override;

  IHostClipboardReceiver* ClipboardReceiver() override;
  IOnScreenUpdate* ScreenUpdateListener() override { return &screen_; }
  int32_t GetHostOSDetailNumber() override { return screen_.GetHostOSDetailNumber(); }
  void ConnectHandlerToSession(ZAVMsgHandler& handler) override;
  void AdoptConnection(SessionConnection connection,
                       const std::function<void(SessionConnection&)>& start_readers = {}) override;
  void InitChatDlg() override;
  void InitAutoLoginWin() override;
  void RevokeDisplayDragDrop() override;
  void StartSendComputerNameThread() override;

 private:
  SessionContext& ctx_;
  SessionConnectionState& state_;
  base::Event& stop_;
  IOnScreenUpdate& screen_;
  IViewerOptionEventHandler& options_;
  ISessionRouteHost& host_;
  SessionRouteParts parts_;
};

}  // namespace viewer
