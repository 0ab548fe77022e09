#pragma once
// The cursor sprite a display shows, read through XFixes, and the comparison of two sprites: how the
// whole-session tests check that the viewer shows the host's cursor shape.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

struct CursorSprite {
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  unsigned long serial = 0;
  std::vector<uint32_t> argb;  // premultiplied
};

// A connection to `name` with XFixes negotiated; null when either fails.
Display* OpenWithXFixes(const std::string& name);
// The sprite `display` shows now, read on a connection of its own.
std::optional<CursorSprite> ReadSprite(const std::string& display);
// Same size and hotspot, and every channel within one (the shape travels un-premultiplied).
bool SameSprite(const CursorSprite& a, const CursorSprite& b, std::string* why);
// The log's lines that mention the cursor.
std::string CursorLines(const std::string& log);

}  // namespace zvtest
