#pragma once
// Where the display window sits inside the session frame for the Best Fit, Original and full-screen
// views, and where the session window opens from what was remembered for the host. Values in,
// decisions out: no windows here.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace viewer {

struct DisplayPlacementInput {
  int client_width = 0, client_height = 0;  // the frame's client area
  int caption_height = 0;                   // the Android caption bar; 0 for other hosts
  int remote_width = 0, remote_height = 0;
  bool original_view = false;
  bool android = false;
  bool first_size_done = false;
  bool full_screen = false;
  bool apply_fill_rule = true;  // false while the user drags the frame's edge
};

struct DisplayPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  bool fit_adjusted = false;  // full screen after the first size: the render path re-measures
  bool operator==(const DisplayPlacement&) const = default;
};

DisplayPlacement PlaceDisplay(const DisplayPlacementInput& in);

// "width*height"; numbers that do not parse stay 0.
struct ScreenSize {
  int width = 0, height = 0;
};
ScreenSize ParseHostRes(const std::string& text);

// Whether a saved top-left corner still lies on a local monitor (with the margins that keep a
// window's caption reachable); monitors are tried in order.
bool IsPointOnLocalMonitor(ui::POINT pt, const std::vector<ui::RECT>& monitors);

// The remembered rectangle of the session window, -50000 where unset.
struct SavedPlacement {
  std::optional<int> left, top, right, bottom;
  bool maximized = false;
};
// A placement value as the settings hold it: empty or -50000 means unset.
std::optional<int> ParsePlacementValue(const std::string& text);

struct InitialMove {
  ui::RECT rect;  // where to move the session window (left, top, right, bottom)
};
// Not maximised: the saved rectangle when its corner is on a monitor. Maximised: 80 % of it, 10 % in,
// so that a later restore gives a smaller window. Android hosts are never moved.
std::optional<InitialMove> InitialWindowMove(const SavedPlacement& saved, const std::vector<ui::RECT>& monitors,
                                             bool android);

// The content size the renderer is told: the display's client size rounded down to even numbers.
ScreenSize EvenContentSize(int client_width, int client_height);

}  // namespace viewer
