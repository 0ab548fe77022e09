#pragma once
// The frame's close sequence: the close request's reports to the host (123, 240 when a recording is
// to stop with the session) and the launcher (1018), the per-session settings reset, the helpers
// this viewer started ended, then the steps of the variant those helpers choose, in order. Also owns
// the closing flag every teardown road tests and the mark that another viewer took the session.
//
// Threads: CloseSession runs on the frame's (window) thread; closing_ and session_overridden_ are
// atomics read by the session's other threads (the watches hold a reference to closing_). The
// observer is set before the close runs (tests) and read on the frame's thread. No lock of its own:
// each step takes the lock of what it reaches, as before.
//
// The session object owns the part, declared before the parts it reaches, which only touch them when
// the close runs; the session forwards CloseSession here, and others reach the part through the session's parts().
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "viewer/windows/close_sequence.h"

namespace viewer {

class HelperLaunches;
class SessionAutoLogin;
class SessionChat;
class SessionClipboard;
class SessionDecoders;
class SessionMenus;
class SessionRecording;
class SessionUsbRedirection;
class ZAVMsgHandler;
struct SessionContext;

// The steps that are the session's own.
class ISessionCloseHost {
 public:
  virtual ~ISessionCloseHost() = default;
  virtual std::shared_ptr<ZAVMsgHandler> GetHandler() = 0;
  virtual HelperLaunches& Helpers() = 0;
  virtual std::string HostSection() const = 0;
  // Whether the user asked not to see the multi-monitor notice again.
  virtual bool MonitorNoticeDeclined() = 0;
  // The close leaves the view in best fit, as the toolbar's command does.
  virtual void OnBestFitMenu() = 0;
  virtual void FreeMonitorWindowSets() = 0;
  // The key and pointer sender and the window thread's handler go, then the session shuts down.
  virtual void ReleaseWindowThreadAndShutdown() = 0;
};

// The parts the steps reach; each outlives the close part's use of it.
struct SessionCloseParts {
  SessionClipboard& clipboard;
  SessionChat& chat;
  SessionMenus& menus;
  SessionAutoLogin& auto_login;
  SessionUsbRedirection& usb;
  SessionRecording& recording;
  SessionDecoders& decoders;
};

class SessionClose {
 public:
  // `ctx` and `parts` outlive the part; the constructor only keeps them. `session` is the session's
  // port, which the part owns.
  SessionClose(SessionContext& ctx, std::unique_ptr<ISessionCloseHost> session, SessionCloseParts parts)
      : ctx_(ctx), session_(std::move(session)), parts_(parts) {}
  SessionClose(const SessionClose&) = delete;
  SessionClose& operator=(const SessionClose&) = delete;

  // The close request; only the first runs.
  void CloseSession();
  // The variant the helpers this viewer launched choose, as they are now.
  CloseVariant CurrentCloseVariant();
  // Told each step as it runs (tests).
  void SetCloseStepObserver(std::function<void(CloseStep)> observer) { close_step_observer_ = std::move(observer); }

  std::atomic<bool>& closing() { return closing_; }
  // Another viewer took the session: no sound clean-up.
  std::atomic<bool>& session_overridden() { return session_overridden_; }

 private:
  void SendExitReport(CloseVariant variant);
  void RunCloseStep(CloseStep step, CloseVariant variant);

  SessionContext& ctx_;
  std::unique_ptr<ISessionCloseHost> session_;
  SessionCloseParts parts_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> session_overridden_{false};
  std::function<void(CloseStep)> close_step_observer_;
};

}  // namespace viewer
