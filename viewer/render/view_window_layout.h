#pragma once
// Where the view modes put the two session windows: the frame window's style for full screen or a
// framed view, the display window's rectangle inside the frame, and the scroll bars of the
// original-size view. The placement rules are values in, rectangles out; the window calls apply them.
#include <optional>

#include "platform/ui/ui_types.h"
#include "viewer/render/view_scale.h"

namespace viewer {

struct PictureSize {
  int width = 0, height = 0;
  bool operator==(const PictureSize&) const = default;
};
// The video as the view shows it: 1:1 in the original-size view, else scaled by the pair.
PictureSize ScaledPicture(int video_width, int video_height, const ViewFlags& flags);

// The display window inside a frame client area of `client_w` x `client_h` with the toolbar on top:
// the picture centred in the room below the toolbar, cut to it.
ui::RECT CenteredDisplayRect(int client_w, int client_h, int toolbar, PictureSize picture);
// A scaled picture in a framed window: the display window keeps the remote monitor's aspect inside a
// frame client area of `client_w` x `client_h`, centred across the spare axis. Empty when either size
// is not known yet.
std::optional<ui::RECT> AspectFitDisplayRect(int client_w, int client_h, int toolbar, int remote_w, int remote_h);
// The full-screen view with Original checked: the video size, centred, the toolbar offset added.
ui::RECT OriginalFullScreenRect(int client_w, int client_h, int toolbar, int video_w, int video_h);

struct ScrollBars {
  bool horizontal = false, vertical = false;
  int max_x = 0, max_y = 0;    // range 0..max
  int page_x = 0, page_y = 0;  // the visible part
  int pos_x = 0, pos_y = 0;    // kept inside the range
  bool operator==(const ScrollBars&) const = default;
};
struct ScrollBarInput {
  bool view_menu_built = false;  // the toolbar's View menu exists for this connection
  bool full_screen = false;
  int view_state = 0;
  bool android = false;
  bool one_to_one = false;  // the picture is drawn 1:1 from the scroll position, not fitted
  int visible_w = 0, visible_h = 0;    // the frame window's rectangle
  int adjusted_w = 0, adjusted_h = 0;  // the picture as a frame size, from the last sizing
  int scaled_w = 0, scaled_h = 0;      // the remote picture as the view scales it
  int client_w = 0, client_h = 0;
  int pos_x = 0, pos_y = 0;
};
// Both bars where the frame is smaller than the picture needs, except in full-screen best fit, for
// an Android host and for a fitted picture (drawn whole, it has nothing to scroll); range = the scaled picture, page = the part of it the client area shows. A bar
// that is not shown holds no range, so nothing scrolls a picture without bars.
ScrollBars ScrollBarsFor(const ScrollBarInput& in);

// The frame window: over the whole monitor without frame or bars in full screen, else framed.
// `restore` restores a maximised frame first.
void ApplyFrameStyle(ui::HWND frame, bool full_screen, bool restore);
// Sets the display window's scroll bars for `bars`.
void ApplyScrollBars(ui::HWND display, const ScrollBars& bars);

}  // namespace viewer
