#pragma once
// The host program's own cursor icons (106 to 111), 32 x 32, sent to viewers of the other platforms in
// place of the system cursors they stand for, and the X cursor names that are those system cursors.
#include <cstdint>
#include <string>
#include <vector>

#include "common/cursor/cursor_pictures.h"

namespace host {

enum SystemCursorId : int {
  kCursorArrow = 32512,
  kCursorIBeam = 32513,
  kCursorSizeNWSE = 32642,
  kCursorSizeNESW = 32643,
  kCursorSizeWE = 32644,
  kCursorSizeNS = 32645,
  kCursorHand = 32649,
};

struct SystemCursorIcon {
  int cursor_id = 0;
  int icon_id = 0;
  int hotspot_x = 0, hotspot_y = 0;
};

// The table's six rows.
const std::vector<SystemCursorIcon>& SystemCursorTable();
// The row for a system cursor id; null when the table has none.
const SystemCursorIcon* FindSystemCursor(int cursor_id);
// The system cursor an X cursor name stands for; 0 for a cursor of an application's own.
int SystemCursorIdForName(const std::string& x_name);

// Icon resource `icon_id` (106 to 111) as a picture, and as the icon file the program carries.
cursor::WindowsCursorPicture SystemCursorPicture(int icon_id);
std::vector<uint8_t> SystemCursorIconFile(int icon_id);

}  // namespace host
