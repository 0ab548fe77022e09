#pragma once
// What the connection routes use of the session: its facts and texts, the reports of a route's
// progress, and the hand-over of a connection made. The session object implements it; the routes never
// see the session object itself. Called on the connection thread and on the threads a route starts;
// the session guards what they change.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/event.h"
#include "platform/ui/ui_types.h"
#include "viewer/commands/resolution_menu.h"
#include "viewer/session/session_connection.h"
#include "viewer/session/session_facts.h"
#include "viewer/ports/socket_record.h"

namespace viewer {

class IHostClipboardReceiver;
class IOnScreenUpdate;
class PipeClient;
class ZAVMsgHandler;

class IRouteSession {
 public:
  // ---- Facts, texts and settings ----
  virtual const SessionFacts& facts() const = 0;
  virtual PipeClient* pipe() = 0;
  virtual base::Event& stop_event() = 0;
  virtual std::string GetAccessToken() = 0;
  virtual void SetAccessToken(std::string token) = 0;
  virtual std::string GetHostSectionName() const = 0;
  // The host's OS details read as a number (their leading digits).
  virtual int32_t GetHostOSDetailNumber() = 0;
  virtual std::string GetViewerID() const = 0;
  virtual ui::HWND__* GetFrameWindow() const = 0;
  virtual int32_t reconnection_counter() const = 0;
  virtual std::string reconnection_count_text() = 0;
  virtual std::string ReconnectionText() = 0;
  virtual bool IsReconnecting() const = 0;
  virtual bool IsUacYesClicked() const = 0;
  virtual bool HandlerFirstFrameReceived() = 0;
  virtual std::string ConnectionTypeText() = 0;
  virtual void SetConnectionTypeText(const std::string& text) = 0;
  // The relay proxy the host was last told of (m_recvBestProxy).
  virtual std::string GetBestProxy() = 0;
  virtual void SetBestProxy(const std::string& proxy) = 0;
  // The LAN set-up's endpoint record; the session keeps it and its clean-up frees its TLS session.
  virtual void SetSocketRecord(std::unique_ptr<SocketRecord> record) = 0;

  // ---- A route's progress ----
  virtual void NoteRouteFailure(int attempt, const std::string& route, const std::string& reason) = 0;
  virtual void SetConnectionErrorReason(std::string reason, std::string code) = 0;
  // The relay's first reply came: the time since the connection thread started is the connection time.
  virtual void NoteProxyReplyTime() = 0;
  // Both session windows are invalidated without erasing.
  virtual void RepaintSessionWindows() = 0;
  // The host's user is asked to allow the connection; the connecting animation tells the user so.
  virtual void ShowWaitingForHostUser() = 0;
  // The monitor the host was last shown on is the one this connection shows (-1: each in a window).
  virtual void SelectRememberedMonitor() = 0;
  // A recording runs; a reconnection keeps it running.
  virtual bool GetRecordingState() = 0;
  virtual CustomerTexts customer_texts() = 0;
  // The host's unicode keyboard-input mode, "0", "1" or "2", from its OS, build and Windows version.
  virtual std::string GetUnicodeInputMode() const = 0;
  // The unicode-input-mode text the best-proxy route stored ("0" until then).
  virtual std::string unicode_input_mode() = 0;
  virtual void SetUnicodeInputMode(std::string mode) = 0;
  virtual void SetCustomerTexts(CustomerTexts texts) = 0;
  virtual void SetReportPendingCount(int32_t n) = 0;
  virtual void SetNegotiatedHostOS(int32_t os) = 0;
  virtual void SetProtocolMinorVersion(int32_t minor) = 0;
  // The major version the host announced in the version exchange.
  virtual void SetProtocolMajorVersion(int32_t) {}
  virtual void DisableStickyNote() = 0;
  // The launcher's event threads an authenticated connection starts (the LAN handshake, in its order).
  virtual void StartWhiteboardDrawEventThread() = 0;
  virtual void StartHostToHostCopyPasteThreads() = 0;
  virtual void StartPrintScreenWatcher() = 0;
  virtual void SetRemoteScreenSize(int32_t width, int32_t height) = 0;
  // After the host's screen description: may turn hardware rendering on for the described size.
  virtual void IsStretchRequired() = 0;
  virtual void SetHostResolutionTable(std::vector<HostResolution> table) = 0;
  // An older host's per-screen list, which numbers that host's resolution commands.
  virtual void SetPerScreenResolutionList(std::vector<HostResolution> /*list*/) {}
  virtual void OnMonitorChanged(int32_t width, int32_t height) = 0;
  virtual void InitializeDecoders(ZAVMsgHandler* handler, int32_t width, int32_t height) = 0;
  // The lock-on-session-end policy told to the host through `handler` before the session adopts it;
  // false when that message could not be written.
  virtual bool ApplyLockOnSessionEndAndCheck(ZAVMsgHandler& handler) = 0;
  virtual void AddChannel() = 0;
  virtual void ResetChannelCount() = 0;
  virtual int32_t SendQualityMessage(char quality) = 0;
  virtual int SendSoundStartRequest() = 0;
  virtual void OnRelaySoundChannelConnected() = 0;
  virtual void OnWebSocketClose(int32_t channel_kind) = 0;
  virtual void OnDisconnectViewer() = 0;

  // ---- The hand-over ----
  // The clipboard monitor each new handler reports to; null without one.
  virtual IHostClipboardReceiver* ClipboardReceiver() = 0;
  // What a connection's websockets report their close to.
  virtual IOnScreenUpdate* ScreenUpdateListener() = 0;
  // Points the new handler at the session's interfaces before any of its readers starts.
  virtual void ConnectHandlerToSession(ZAVMsgHandler& handler) = 0;
  virtual void AdoptConnection(SessionConnection connection,
                               const std::function<void(SessionConnection&)>& start_readers = {}) = 0;
  virtual void InitChatDlg() = 0;
  virtual void InitAutoLoginWin() = 0;
  // Files dropped on the display window no longer go to the host.
  virtual void RevokeDisplayDragDrop() = 0;
  virtual void StartSendComputerNameThread() = 0;

 protected:
  ~IRouteSession() = default;
};

}  // namespace viewer
