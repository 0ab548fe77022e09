#pragma once
// The session's helper programs and what feeds them: the launches of the helpers (made once the
// session's facts are settled), the file-transfer viewer's pipe reader, the hand-off threads that
// take a transfer, a print job or a paste to a helper, the launcher of the administrator-consent
// helper, and the file-transfer object of the frame's print-job messages.
//
// Threads: Init runs on the constructing thread; the launches' reaper and pipe threads report to the
// pipe reader, which outlives them; the hand-off threads reach the session through the host below
// (the clipboard part's path texts among it, so the session declares that part first) and are joined
// by StopHandOffs (closing the viewer) or at the latest by the part's destruction, before anything
// they use goes. The file-transfer object and the print-window flag are the frame window's thread's
// (the flag is read by the monitor windows' thread, hence atomic). The launcher is set by tests
// before it is used.
//
// The session object owns the part, declared after the clipboard part; it forwards its helper and
// file-transfer overrides here, and the clipboard, drag-and-drop, monitor-window and launcher-event
// parts reach the launches and hand-offs through the session's parts().
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace protocol {
struct HostMessage;
}  // namespace protocol

namespace viewer {

class HandOffThreads;
class HelperLaunches;
class IHandOffSession;
class IHelperLauncher;
class SessionFTViewerPipeReader;
class SessionFileTransfer;
class SessionThreads;
class ZAVMsgHandler;
struct SessionContext;

// What the part asks of the session it belongs to.
class ISessionHelpersHost {
 public:
  virtual ~ISessionHelpersHost() = default;
  virtual std::shared_ptr<ZAVMsgHandler> GetHandler() = 0;
  virtual void OnWebSocketClose(int32_t channel_kind) = 0;
  // Tears the connection down and reconnects.
  virtual void OnDisconnect() = 0;
  virtual int32_t NegotiatedHostOS() = 0;
  virtual int32_t GetHostOSType() = 0;
  virtual std::string GetBestProxy() = 0;
  virtual bool GetClipboardPermission(int32_t kind, bool viewer_to_host) = 0;
  virtual void ConnectLauncherPipe() = 0;
  // The clipboard part's path texts: the files dropped on the display, the viewer's copied files.
  virtual std::string DroppedPaths() = 0;
  virtual std::string V2HCopiedFilePaths() = 0;
};

class SessionHelpers {
 public:
  // `ctx`, `session` and `threads` outlive the part; the constructor only keeps them.
  SessionHelpers(SessionContext& ctx, ISessionHelpersHost& session, SessionThreads& threads);
  ~SessionHelpers();
  SessionHelpers(const SessionHelpers&) = delete;
  SessionHelpers& operator=(const SessionHelpers&) = delete;

  // Once the session's facts are settled: the launches, the pipe reader and the hand-offs; a web
  // launch also starts the progress helper.
  void Init();
  HelperLaunches& helper_launches() { return *helper_launches_; }
  HandOffThreads& hand_offs() { return *hand_offs_; }
  void StopHandOffs();

  void SetHelperLauncher(std::shared_ptr<IHelperLauncher> launcher);
  // Starts the administrator-consent helper for this host; true when it started.
  bool LaunchAdminConsent();
  // The File Transfer command once the policies let it run: a running file-transfer viewer comes to
  // the front, else the transfer is handed off. `toolbar` logs the check as the toolbar's road does.
  void StartFileTransfer(bool toolbar);

  // ---- The file-transfer object (the frame window's thread) ----
  SessionFileTransfer& EnsureFileTransfer();
  // It lives while the print-job window runs.
  bool HasFileTransfer() const;
  void OnFileTransferCommand();
  void OnFileTransferPacket(const protocol::HostMessage& message);
  void SendFileChunk();
  bool IsPrintWindowOpen() const { return print_window_open_.load(); }
  // The connection went: the transfer is told and the file-transfer viewer is sent away.
  void OnConnectionLost();

 private:
  SessionContext& ctx_;
  ISessionHelpersHost& session_;
  SessionThreads& threads_;

  std::shared_ptr<IHelperLauncher> launcher_;
  std::unique_ptr<SessionFileTransfer> file_transfer_;  // made with the first connection
  std::atomic<bool> print_window_open_{false};  // the window state's flag, for the monitor windows' thread
  std::unique_ptr<IHandOffSession> hand_off_session_;
  // Outlives the launches: their pipe threads report to it.
  std::unique_ptr<SessionFTViewerPipeReader> ft_pipe_reader_;
  std::unique_ptr<HelperLaunches> helper_launches_;
  // Last, so that its threads are joined before anything they use goes.
  std::unique_ptr<HandOffThreads> hand_offs_;
};

}  // namespace viewer
