#include "host/capture/system_cursor_icons.h"

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "common/cursor/icon_file.h"

namespace host {

namespace {

using Polygon = std::vector<std::pair<float, float>>;

bool Inside(const Polygon& p, float x, float y) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const auto [xi, yi] = p[i];
    const auto [xj, yj] = p[j];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

// The horizontal double arrow, centred on (11, 4).
Polygon DoubleArrow() {
  return {{0, 4.5f}, {4.5f, 0}, {4.5f, 3}, {17.5f, 3}, {17.5f, 0}, {22, 4.5f},
          {17.5f, 9}, {17.5f, 6}, {4.5f, 6}, {4.5f, 9}};
}

Polygon Transformed(const Polygon& p, float angle, float cx, float cy, float to_x, float to_y) {
  Polygon out;
  const float c = std::cos(angle), s = std::sin(angle);
  for (auto [x, y] : p) out.push_back({to_x + (x - cx) * c - (y - cy) * s, to_y + (x - cx) * s + (y - cy) * c});
  return out;
}

Polygon Shape(int icon_id) {
  constexpr float kQuarter = 3.14159265f / 4;
  switch (icon_id) {
    case 106: return {{0, 0}, {0, 17}, {4, 13}, {7, 20}, {9.5f, 19}, {6.5f, 12.5f}, {12, 12.5f}};
    case 107: return Transformed(DoubleArrow(), kQuarter, 11.5f, 4.5f, 8.5f, 8.5f);
    case 108: return Transformed(DoubleArrow(), -kQuarter, 11.5f, 4.5f, 8.5f, 8.5f);
    case 109: return DoubleArrow();
    case 110: return Transformed(DoubleArrow(), 2 * kQuarter, 11.5f, 4.5f, 4.5f, 11.5f);
    default:  // 111, the hand with its finger tip at (6, 0)
      return {{5, 1}, {6, 0}, {8, 0}, {9, 1}, {9, 8}, {15, 9}, {16, 10}, {16, 17}, {14, 21}, {5, 21}, {1, 14},
              {2, 12}, {5, 14}};
  }
}

}  // namespace

const std::vector<SystemCursorIcon>& SystemCursorTable() {
  static const std::vector<SystemCursorIcon> table = {
      {kCursorSizeWE, 109, 11, 4}, {kCursorSizeNS, 110, 4, 11},   {kCursorArrow, 106, 0, 0},
      {kCursorSizeNWSE, 107, 8, 8}, {kCursorSizeNESW, 108, 8, 8}, {kCursorHand, 111, 6, 0},
  };
  return table;
}

const SystemCursorIcon* FindSystemCursor(int cursor_id) {
  for (const auto& row : SystemCursorTable())
    if (row.cursor_id == cursor_id) return &row;
  return nullptr;
}

int SystemCursorIdForName(const std::string& name) {
  // Core font names, their Xcursor theme names and the CSS names themes alias them to.
  static const std::map<std::string, int> names = {
      {"left_ptr", kCursorArrow},          {"default", kCursorArrow},          {"arrow", kCursorArrow},
      {"top_left_arrow", kCursorArrow},    {"xterm", kCursorIBeam},            {"text", kCursorIBeam},
      {"ibeam", kCursorIBeam},             {"sb_h_double_arrow", kCursorSizeWE}, {"h_double_arrow", kCursorSizeWE},
      {"ew-resize", kCursorSizeWE},        {"col-resize", kCursorSizeWE},      {"size_hor", kCursorSizeWE},
      {"left_side", kCursorSizeWE},        {"right_side", kCursorSizeWE},      {"sb_v_double_arrow", kCursorSizeNS},
      {"v_double_arrow", kCursorSizeNS},   {"ns-resize", kCursorSizeNS},       {"row-resize", kCursorSizeNS},
      {"size_ver", kCursorSizeNS},         {"top_side", kCursorSizeNS},        {"bottom_side", kCursorSizeNS},
      {"top_left_corner", kCursorSizeNWSE}, {"bottom_right_corner", kCursorSizeNWSE}, {"nwse-resize", kCursorSizeNWSE},
      {"size_fdiag", kCursorSizeNWSE},     {"top_right_corner", kCursorSizeNESW}, {"bottom_left_corner", kCursorSizeNESW},
      {"nesw-resize", kCursorSizeNESW},    {"size_bdiag", kCursorSizeNESW},    {"hand1", kCursorHand},
      {"hand2", kCursorHand},              {"hand", kCursorHand},              {"pointer", kCursorHand},
      {"pointing_hand", kCursorHand},
  };
  auto it = names.find(name);
  return it == names.end() ? 0 : it->second;
}

cursor::WindowsCursorPicture SystemCursorPicture(int icon_id) {
  constexpr int kSide = 32;
  const Polygon shape = Shape(icon_id);
  // The arrow and the hand are white with a black edge, the resize arrows black with a white one.
  const bool light = icon_id == 106 || icon_id == 111;
  cursor::WindowsCursorPicture p;
  p.width = p.height = kSide;
  p.colour.assign(kSide * kSide * 4, 0);
  p.mask.assign(kSide * kSide * 4, 0);
  auto in = [&](int x, int y) { return Inside(shape, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f); };
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* c = &p.colour[(static_cast<size_t>(y) * kSide + x) * 4];
      bool edge = false;
      if (!in(x, y)) {
        for (int dy = -1; dy <= 1 && !edge; ++dy)
          for (int dx = -1; dx <= 1 && !edge; ++dx) edge = in(x + dx, y + dy);
        if (!edge) {
          std::memset(&p.mask[(static_cast<size_t>(y) * kSide + x) * 4], 0xFF, 3);
          continue;
        }
      } else if (light && !(in(x - 1, y) && in(x + 1, y) && in(x, y - 1) && in(x, y + 1))) {
        edge = true;  // the light shapes draw their edge inside them
      }
      const uint8_t v = (light != edge) ? 0xFF : 0x00;
      c[0] = c[1] = c[2] = v;
      c[3] = 0xFF;
    }
  }
  return p;
}

std::vector<uint8_t> SystemCursorIconFile(int icon_id) {
  cursor::DibBitmap colour, mask;
  cursor::ToIconBitmaps(SystemCursorPicture(icon_id), colour, mask);
  return cursor::BuildIconFile(colour, mask);
}

}  // namespace host
