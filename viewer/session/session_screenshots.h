#pragma once
// The session's screenshots: the screenshot of the latest decoded picture (the toolbar's command, the
// decode path's pending request, the launcher's request) and the watcher of the launcher's
// print-screen event with the local and remote Print Screen keys it makes.
//
// Threads: requests come from the window thread and the decode path, each connection's watcher runs
// on a session thread of its own (SessionThreads joins it). watcher_mu_ guards the current watcher's
// halt flag; the flags are atomics. A screenshot reads the decoder's picture under the handler's
// decode lock. The session object owns the part and forwards its screenshot calls; the lifecycle ends
// the watcher at a loss.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

namespace viewer {

class PRINTSCREEN;
class SessionThreads;
class ZAVClientConnection;
struct SessionContext;

class SessionScreenshots {
 public:
  // `ctx`, `session` and `threads` outlive the part.
  SessionScreenshots(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads);
  ~SessionScreenshots();
  SessionScreenshots(const SessionScreenshots&) = delete;
  SessionScreenshots& operator=(const SessionScreenshots&) = delete;

  // A screenshot waits for the next decoded picture.
  void Request() { requested_.store(true); }
  bool IsScreenshotRequested() const { return requested_.load(); }
  // 1: the launcher asked for it.
  void SaveScreenshot(int32_t kind) { TakeScreenshot(kind == 1); }
  // Saves the latest decoded picture as PNG; the saved path, or empty.
  std::string TakeScreenshot(bool from_launcher);

  // Once per connection; a second call while one runs does nothing.
  void StartPrintScreenWatcher();
  // Ends the connection's print-screen watcher; the next connection's set-up starts another.
  void StopPrintScreenWatcher();
  int print_screen_watchers() const { return watchers_.load(); }

 private:
  void OnPrintScreenEvent();
  // Print Screen presses (true) and releases made on the local desktop, in order; waits until the
  // frame's hook has seen them when they come back to it.
  void MakeLocalPrintScreenKeys(std::initializer_list<bool> downs);
  void SendPrintScreenKeysToHost(const std::string& type);

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionThreads& threads_;
  std::atomic<bool> requested_{false};
  std::atomic<bool> watcher_started_{false};
  std::mutex watcher_mu_;
  std::shared_ptr<std::atomic<bool>> halt_;  // the current connection's watcher
  std::atomic<int> watchers_{0};
  std::unique_ptr<PRINTSCREEN> print_screen_;
};

}  // namespace viewer
