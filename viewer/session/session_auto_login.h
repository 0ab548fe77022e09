#pragma once
// The session's auto-login banner: made at the host's first lock report, shown on a thread of its own
// after its pause unless the lock ends first, closed when the lock ends, at a disconnect and as the
// session closes.
//
// Threads: lock reports come from the handler's listener thread, the end from the listener, the
// connection thread and the frame's thread. mu_ guards the banner, its thread and the fields below it;
// the banner's thread waits on cv_. The session object owns the part and forwards its two slots.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/ui_thread.h"
#include "viewer/commands/zav_auto_login_win.h"

namespace viewer {

class ZAVClientConnection;
struct SessionContext;

class SessionAutoLogin {
 public:
  // `ctx` and `session` outlive the part.
  SessionAutoLogin(SessionContext& ctx, ZAVClientConnection& session) : ctx_(ctx), session_(session) {}
  SessionAutoLogin(const SessionAutoLogin&) = delete;
  SessionAutoLogin& operator=(const SessionAutoLogin&) = delete;
  ~SessionAutoLogin() { End(); }

  void Init();
  // The host's lock report: a locked host that takes an automatic login shows the banner after its
  // pause; an unlocked one ends it.
  void OnLockStatus(bool locked, bool allow_windows_auth, const std::string& user);
  // A banner that is up follows the session window (the window's thread, after a move or size).
  void ShowAutoLoginWin();
  // Cancels a pause, closes a banner shown and joins its thread.
  void End();

 private:
  void MakeBanner();  // mu_ held

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  std::mutex mu_;
  std::unique_ptr<ZAVAutoLoginWin> banner_;
  ui::WorkerThread thread_;
  std::condition_variable cv_;
  // Lock reports that cancel a pause.
  uint64_t generation_ = 0;
  bool thread_done_ = true;
  // While the thread serves the banner: its open count before it asked (-1 otherwise); and a lock
  // report that came after the banner closed but before its thread ended, to be shown again.
  int opens_before_ = -1;
  bool again_ = false;
};

}  // namespace viewer
