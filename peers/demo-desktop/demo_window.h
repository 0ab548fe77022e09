#pragma once
// The demo desktop's window: one override-redirect window over the whole screen (no window manager
// runs on the host's display, so screen and window coordinates are the same), frames shown through a
// shared-memory image, X input turned into the scene's terms.
#include <memory>
#include <string>
#include <vector>

#include "peers/demo-desktop/demo_scene.h"
#include "platform/ui/surface.h"

namespace zvdemo {

struct DemoInput {
  enum class Kind { kNone, kClick, kWheel, kKey, kExpose };
  Kind kind = Kind::kNone;
  int x = 0;
  int y = 0;
  int button = 0;     // 1..3 for a click
  int direction = 0;  // +1 up, -1 down for the wheel
  KeyInput key;
};

class DemoWindow {
 public:
  // Null (with a line on stderr) when the display cannot be opened.
  static std::unique_ptr<DemoWindow> Open(const std::string& display_name);
  ~DemoWindow();
  DemoWindow(const DemoWindow&) = delete;
  DemoWindow& operator=(const DemoWindow&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int fd() const;  // readable when X events wait

  // Shows `rects` of `frame` (the window's size) and returns once the server has them on screen.
  bool Present(const ui::Surface& frame, const std::vector<ui::RECT>& rects);
  // The next waiting input, or false when none is queued.
  bool NextInput(DemoInput& input);

 private:
  DemoWindow() = default;
  bool CreateImage();

  struct X;
  std::unique_ptr<X> x_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace zvdemo
