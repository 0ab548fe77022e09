#pragma once
// The arithmetic of the monitor windows (one window per further host monitor): scales, the fit of the
// picture in its frame, the virtual-screen offsets and pointer origins, the remembered placement and
// the texts built from what the host sends. Values in, values out, so tables pin them down.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace viewer {

// A monitor as message 20 describes it.
struct MonitorArea {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::string name;
  bool operator==(const MonitorArea&) const = default;
};

// At most this many monitors take part: monitor 1 in the session window and four monitor windows.
inline constexpr int kMaxMultiWindowMonitors = 5;
// Largest side of a monitor picture a window allocates; larger sizes are refused.
inline constexpr int kMaxMonitorSide = 16384;
// Unset placement values.
inline constexpr int kPlacementUnset = -50000;

struct Scale {
  int num = 100, den = 100;
  bool operator==(const Scale&) const = default;
};

// Available area of the window sizing: W and H from the nearest local monitor and the frame metrics;
// the unscaled view keeps 8 pixels for the toolbar strip instead of 28.
int AvailableWidth(int monitor_width, int border_width);
int AvailableHeight(int monitor_height, int caption_height, int border_height, int menu_height, bool original_size);

// Scale to fit outside full screen: too large -> the smaller ratio in thousandths; both sides under
// 800 -> the longer side 800 pixels long; otherwise 1:1.
Scale ScaleToFitWindow(int remote_width, int remote_height, int available_width, int available_height);

struct ViewRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ViewRect&) const = default;
};
// The picture's place in a frame client area of cw x ch: aspect kept and centred, or the whole area
// when the bars would be under 8 % of the picture.
ViewRect FitPictureInClient(int client_width, int client_height, int remote_width, int remote_height);

// The virtual-screen offsets: minus the smallest left and top of the first five monitors (never below 0).
ui::POINT VirtualScreenOffsets(const std::vector<MonitorArea>& monitors);
// A monitor window's pointer origin in the host's virtual screen counted from its top-left corner.
ui::POINT PointerOrigin(const MonitorArea& monitor, ui::POINT offsets);
// Monitor names become ini keys and window titles: control characters, the ini's own delimiters and
// bytes that are not valid UTF-8 become '_', and the name is cut to 256 bytes on a character boundary.
std::string SanitiseMonitorName(const std::string& name);

struct MonitorKeys {
  std::string left, right, top, bottom, maximized;
};
MonitorKeys MonitorPlacementKeys(const std::string& name, int number);
std::string MonitorWindowTitle(const std::string& host_desc, int number, const std::string& monitor_name);

// A window remembered as maximised comes back at 80 % of its remembered size, inset 10 % on each
// side, so restoring it leaves a window of its own size.
ViewRect MaximisedRestoreRect(const ui::RECT& saved);

// The window-info line: monitor name, then top, right, bottom, left and the show state.
std::string FormatWindowInfoRecord(const std::string& monitor_name, const ui::RECT& normal, unsigned show_state);

// The monitor windows served by a decoded picture: the count of windows plus the session window's
// monitor must equal the host's count.
// A held left button at a monitor view's side edge starts the host's drag into the viewer the older
// way: not for Windows hosts above build 7612, Mac hosts above 768 or Linux hosts, and only for Mac
// hosts or Windows versions above 6.0.
bool MonitorViewStartsHostDrag(int host_os, int host_build, int host_kind, int win_major, int win_minor);

bool MonitorCountMatches(size_t window_count, int host_monitor_count);

// Whether a monitor's rectangle can be cut out of a width x height picture of the virtual screen
// whose smallest left and top are (shift_left, shift_top).
bool MonitorInsidePicture(const MonitorArea& m, int shift_left, int shift_top, int picture_width, int picture_height);

// Files dropped on a monitor frame the older way (WM_DROPFILES): newer Windows and Mac hosts and Linux
// hosts take drops through drag and drop instead. The list joins the paths with "|"; a path that would
// not fit the product's 260-character buffer, or holds a "|" or a line break, is left out rather than
// cut or split into other names.
enum class DroppedFilesAction { kIgnore, kOwnMarker, kHostMarker, kHandOver };
struct DroppedFiles {
  DroppedFilesAction action = DroppedFilesAction::kIgnore;
  std::string list;
};
DroppedFiles DecideDroppedFiles(int32_t host_os, int32_t host_build, const std::vector<std::string>& paths);

// Places for the windows of the multiple-window mode that have no remembered one: the session frame
// `first` and then `sizes` in monitor order. Side by side in one row centred on `work` when the row
// fits it (the session frame moves only when `first_free`; a frame at its remembered place keeps it
// and the others go to its right); a row that cannot fit is spread over `work` from edge to edge, so
// neighbours overlap only as far as the width makes them, and one window beside a remembered frame
// goes to the frame's side with more room. The first entry is the session frame's place.
std::vector<ui::POINT> ArrangeMonitorWindows(const ui::RECT& first, bool first_free, const std::vector<ui::POINT>& sizes,
                                             const ui::RECT& work);

}  // namespace viewer
