#pragma once
// What the demo desktop shows and how it answers input, apart from any window: the scene draws its
// frames into a surface (reporting which rectangles changed) and turns clicks, wheel turns and keys
// into the lines of the events file.
#include <cstdint>
#include <string>
#include <vector>

#include "peers/demo-desktop/demo_options.h"
#include "platform/ui/surface.h"

namespace zvdemo {

struct SceneButton {
  std::string name;
  ui::RECT rect;
  int clicks = 0;
};

// A key as typed: the character it produced (UTF-8), or, for keys that produce none or a control
// character, the key's name ("Return", "BackSpace", "Left").
struct KeyInput {
  std::string text;
  std::string name;
};

class DemoScene {
 public:
  // The longest typed text kept; older text scrolls away.
  static constexpr size_t kMaxTypedBytes = 4096;

  DemoScene(SceneKind kind, int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<SceneButton>& buttons() const { return buttons_; }
  const std::string& typed() const { return typed_; }

  // "ready W H", then "button NAME X Y W H" for each button.
  std::vector<std::string> LayoutLines() const;

  // Each returns the events-file line for the input and updates what the scene shows.
  std::string Click(int x, int y, int button_number);  // "click X Y NAME|none N"
  std::string Wheel(int direction);                    // "wheel +1" / "wheel -1"
  std::string Key(const KeyInput& key);                // "key TEXT" / "key <NAME>"

  // Draws frame number `frame` (motion follows the frame count, so it is the same every run) with
  // `clock_text` as the clock. Returns the rectangles changed since the previous call; the first call
  // and the one after Invalidate() draw and return everything.
  std::vector<ui::RECT> Render(ui::Surface& s, int64_t frame, const std::string& clock_text);
  void Invalidate() { full_ = true; }

 private:
  void DrawBackground(ui::Surface& s);
  void DrawTitle(ui::Surface& s);
  void DrawClock(ui::Surface& s, const std::string& text);
  void DrawAnimation(ui::Surface& s, int64_t frame);
  void DrawStaticPicture(ui::Surface& s);
  void DrawButton(ui::Surface& s, const SceneButton& b);
  void DrawField(ui::Surface& s);
  void DrawTypingArea(ui::Surface& s);
  void DrawMotion(ui::Surface& s, int64_t frame);
  void DrawEveryPixel(ui::Surface& s, int64_t frame);

  SceneKind kind_;
  int width_, height_;
  ui::RECT title_, clock_, content_, field_;
  std::vector<SceneButton> buttons_;
  std::string typed_;

  bool full_ = true;
  bool field_dirty_ = false;
  std::vector<size_t> buttons_dirty_;
  std::string shown_clock_;
  std::vector<uint8_t> motion_texture_;  // the scrolling pattern, one period wider than the screen
  std::vector<uint8_t> wave_;            // one period of a smooth wave, 0..127, for the every-pixel scene
};

}  // namespace zvdemo
