#pragma once
// The scale and view flags of the four view modes, and the part of the video bitmap a paint copies.
// Values in, decisions out: the window code applies them.
#include <cstdint>

#include "platform/ui/ui_types.h"

namespace viewer {

inline constexpr int kViewFullScreen = 2;
inline constexpr int kViewNormal = 3;
inline constexpr int kViewBestFit = 4;
inline constexpr int kViewOriginal = 5;

// The width the window sizing reads: widths that are not a multiple of 8 become 2 x width - R, R the
// width rounded up to a multiple of 32 (1366 gives 1356).
uint16_t FramebufferWidth(int32_t width);
// Euclid; gcd(a, 0) = a.
int GreatestCommonDivisor(int a, int b);

struct ViewFlags {
  int scale_numerator = 100, scale_denominator = 100;
  bool full_screen = false;
  bool original_size = false;  // draw 1:1 from the scroll position
  bool original_view = false;  // the user chose Original
  bool auto_scale = false;
  bool operator==(const ViewFlags&) const = default;
};

struct ViewModeInput {
  int mode = kViewBestFit;
  int view_state = kViewBestFit;  // the selected view (3, 4 or 5)
  int video_width = 0, video_height = 0;
  // The monitor nearest to the frame window (its full rectangle) and the non-client metrics.
  int monitor_width = 0, monitor_height = 0;
  int border = 0, caption = 0, menu = 0;
};

struct ViewModeDecision {
  ViewFlags flags;
  bool handled = false;  // false for modes other than 2 to 5: nothing changes
  // Full-screen best fit and original first size the frame at 9/10 when the pair was not already 9/10.
  bool sized_at_nine_tenths = false;
};

ViewModeDecision DecideViewMode(const ViewModeInput& in, const ViewFlags& current);

// Full-screen best fit scaled to the frame it is shown in (`room` is the frame's client area below the
// toolbar), so the picture fills it on the limiting axis; the decision above only knows the monitor
// and the windowed metrics. Other views pass through unchanged.
ViewFlags FitFullScreenFrame(const ViewFlags& flags, int room_width, int room_height, int video_width,
                             int video_height);

// The bitmap rectangle a paint of `paint` copies in the original-size view (scale forced to 1:1), or,
// when `scaled`, with the scale pair.
struct SourceRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SourceRect&) const = default;
};
SourceRect PaintSource(const ui::RECT& paint, int scroll_x, int scroll_y, int numerator, int denominator,
                       bool original_size);

// The window sizing makes the view the picture plus this many rows: a margin, not picture.
inline constexpr int kPictureMarginRows = 3;

// Where the fit view draws a picture of width x height in `client`: 1:1 at the top-left when the
// client is the picture with at most the margin rows below it (a stretch there would resample every
// row for three), else stretched over the whole client.
ui::RECT FitDestination(const ui::RECT& client, int width, int height);

// The original-size copy of a picture of width x height from the scroll position into `client`, cut
// to the picture: what lies outside it is margin. Empty when nothing of the picture is in view.
struct OriginalCopy {
  ui::RECT destination;
  int source_x = 0, source_y = 0;
  bool operator==(const OriginalCopy&) const = default;
};
OriginalCopy OriginalSizeCopy(const ui::RECT& client, int scroll_x, int scroll_y, int width, int height);

}  // namespace viewer
