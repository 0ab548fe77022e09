#pragma once
// ForegroundProbe on X11 through a connection of its own.
#include <memory>
#include <mutex>
#include <string>

#include "platform/input/foreground_probe.h"

typedef struct _XDisplay Display;

namespace platform::input {

class X11ForegroundProbe final : public ForegroundProbe {
 public:
  // Null when the display cannot be opened.
  static std::unique_ptr<X11ForegroundProbe> Open(const std::string& display_name);
  ~X11ForegroundProbe() override;
  X11ForegroundProbe(const X11ForegroundProbe&) = delete;
  X11ForegroundProbe& operator=(const X11ForegroundProbe&) = delete;

  std::optional<ForegroundApp> Foreground() override;

 private:
  explicit X11ForegroundProbe(Display* dpy) : dpy_(dpy) {}
  unsigned long FrontWindow();
  std::mutex mu_;
  Display* dpy_;
};

}  // namespace platform::input
