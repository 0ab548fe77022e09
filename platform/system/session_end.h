#pragma once
// The end of the user's desktop session (log-off, shutdown, restart), which the frame hears in place of
// the query a window system sends before its session ends. On Linux it is logind that says so: the
// manager's PrepareForShutdown(true), and this process's session closing or removed; the session's
// Lock and Unlock signals say when it is locked.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::system {

class SessionEndSource {
 public:
  virtual ~SessionEndSource() = default;
  // `on_end` runs once, on the source's own thread, when the session ends; it may take its time (where
  // it can, the source holds the shutdown back meanwhile). `on_lock`, when given, runs on that thread
  // as the session is locked (true) and unlocked (false). False when the source cannot listen.
  virtual bool Start(std::function<void()> on_end, std::function<void(bool locked)> on_lock = nullptr) = 0;
  // Joins the source's thread; `on_end` is not called once Stop has returned.
  virtual void Stop() = 0;
};

struct LogindSessionEndOptions {
  std::string bus_address;  // empty: the system bus
  std::string session_id;   // empty: the logind session of this process
};
// Null when the bus cannot be reached.
std::unique_ptr<SessionEndSource> OpenLogindSessionEnd(const LogindSessionEndOptions& options = {});

// For tests: the end comes when Fire is called, on the caller's thread.
class FakeSessionEnd final : public SessionEndSource {
 public:
  bool Start(std::function<void()> on_end, std::function<void(bool locked)> on_lock = nullptr) override;
  void Stop() override;
  // False when not started or already fired.
  bool Fire();
  // False when not started or no lock handler was given.
  bool FireLock(bool locked);

 private:
  std::mutex mu_;
  std::function<void()> on_end_;
  std::function<void(bool)> on_lock_;
  bool fired_ = false;
};

}  // namespace platform::system
