#pragma once
// The launcher's requests that arrive as named events: whiteboard settings, host-to-host copy and
// paste, the file-transfer retry, the host's rename and the drop path. Each has one waiting thread at
// a time.
//
// Threads: each waiter runs its action on its own thread; the session's connection, first-frame and
// close steps start and stop them. rename_mu_ guards the renamed description, ctx.text_mu the copied
// paths; the flags are atomics. The session object owns the part and declares it last, so that the
// waiters end before anything they call goes; only the session calls it.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"
#include "viewer/session/event_waiter.h"

namespace viewer {

class SessionPermissions;
class ZAVClientConnection;
struct SessionContext;

class SessionLauncherEvents {
 public:
  // `ctx`, `session` and `permissions` outlive the part.
  SessionLauncherEvents(SessionContext& ctx, ZAVClientConnection& session, SessionPermissions& permissions);
  SessionLauncherEvents(const SessionLauncherEvents&) = delete;
  SessionLauncherEvents& operator=(const SessionLauncherEvents&) = delete;

  // Message 129 with the default settings (frame keyboard's shortcut).
  void SendWhiteboardBroadcastSettings();
  // At each authenticated connection; a running draw-event waiter is replaced.
  void StartWhiteboardDrawEventThread();
  bool IsWhiteboardDrawWaiting() const { return draw_waiter_.running(); }
  // Once per process, not for instant connections.
  void StartHostToHostCopyPasteThreads();
  // One signal: asks the host to retry the file transfer (14 with 6).
  void StartFileTransferRetryThread();
  bool IsFileTransferRetryWatching() const { return ft_retry_waiter_.running(); }
  // At each first picture: the launcher's rename of this host retitles the session's windows.
  void StartRenameWindowTitleThread();
  // At session start: each drop-path notice starts the multiple drag-and-drop hand-off.
  void StartDropPathEventThread();
  void Stop();

  bool IsHostToHostCopyPending() const { return h2h_copy_pending_.load(); }
  // Files copied here went to the host: the host-to-host copy no longer waits.
  void ClearHostToHostCopyPending() { h2h_copy_pending_.store(false); }
  bool WasRenamed() const { return rename_received_.load(); }
  // The launcher's new name for the host once one came, else `launch_desc`.
  std::string HostDescription(const std::string& launch_desc);

 private:
  std::string EventPrefix() const;
  // The waiters' threads; each handles its event's signals until its wait fails.
  void WhiteboardDrawEventThread(EventWaiter::Signals& signals);
  void HostToHostCopyEventThread(EventWaiter::Signals& signals);
  void HostToHostPasteEventThread(EventWaiter::Signals& signals);
  void FileTransferRetryThread(EventWaiter::Signals& signals);  // one signal
  void DropPathEventThread(EventWaiter::Signals& signals);
  void OnWhiteboardDrawEvent();
  void OnHostToHostCopy();
  void OnHostToHostPaste();
  void OnRenameWindowTitle();

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionPermissions& permissions_;
  std::atomic<bool> rename_received_{false};
  std::mutex rename_mu_;
  std::string renamed_host_desc_;  // under rename_mu_; the settings keep the launch's description
  std::atomic<bool> h2h_copy_pending_{false};
  std::string h2h_copied_paths_;  // under ctx_.text_mu
  // Last, so they end first: their threads use the members above.
  EventWaiter draw_waiter_, h2h_copy_waiter_, h2h_paste_waiter_, ft_retry_waiter_, rename_waiter_, drop_path_waiter_;
};

}  // namespace viewer
