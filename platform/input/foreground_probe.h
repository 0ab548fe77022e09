#pragma once
// Which application is in front: the executable name of the foreground window's process and the
// window's title. Backends: X11ForegroundProbe (_NET_ACTIVE_WINDOW, else the focused top-level window;
// its _NET_WM_PID and title) and FixedForegroundProbe (a value set by tests).
#include <mutex>
#include <optional>
#include <string>

namespace platform::input {

struct ForegroundApp {
  std::string image_name;  // the executable's file name; empty when it cannot be read
  std::string title;
  long pid = 0;  // the owning process; 0 when unknown
};

class ForegroundProbe {
 public:
  virtual ~ForegroundProbe() = default;
  // Nothing when no window is in front or it names no process.
  virtual std::optional<ForegroundApp> Foreground() = 0;
};

class FixedForegroundProbe final : public ForegroundProbe {
 public:
  void Set(std::optional<ForegroundApp> app) {
    std::lock_guard<std::mutex> lock(mu_);
    app_ = std::move(app);
  }
  std::optional<ForegroundApp> Foreground() override {
    std::lock_guard<std::mutex> lock(mu_);
    return app_;
  }

 private:
  std::mutex mu_;
  std::optional<ForegroundApp> app_;
};

}  // namespace platform::input
