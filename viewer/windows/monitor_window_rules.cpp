#include "viewer/windows/monitor_window_rules.h"

#include <algorithm>
#include <cstdio>

namespace viewer {

int AvailableWidth(int monitor_width, int border_width) { return monitor_width - 2 * border_width - 20; }

int AvailableHeight(int monitor_height, int caption_height, int border_height, int menu_height, bool original_size) {
  return monitor_height - caption_height - 2 * border_height - (original_size ? 8 : 28) - menu_height;
}

Scale ScaleToFitWindow(int rw, int rh, int w, int h) {
  if (rw <= 0 || rh <= 0) return {1, 1};
  if (rw > w || rh > h) {
    const long long x = static_cast<long long>(std::max(w, 0)) * 1000 / rw;
    const long long y = static_cast<long long>(std::max(h, 0)) * 1000 / rh;
    return {static_cast<int>(std::max(1LL, std::min(x, y))), 1000};
  }
  if (rw < 800 && rh < 800) return {800000 / (rw >= rh ? rw : rh), 1000};
  return {1, 1};
}

ViewRect FitPictureInClient(int cw, int ch, int rw, int rh) {
  if (cw <= 0 || ch <= 0 || rw <= 0 || rh <= 0) return {0, 0, std::max(cw, 0), std::max(ch, 0)};
  const double r = static_cast<double>(rw) / rh;
  ViewRect v;
  if (static_cast<double>(cw) / ch > r) {
    v.width = static_cast<int>(ch * r);
    v.height = ch;
    v.x = (cw - v.width) / 2;
  } else {
    v.width = cw;
    v.height = static_cast<int>(cw / r);
    v.y = (ch - v.height) / 2;
  }
  if (0.08 * v.height > v.y && 0.08 * v.width > v.x) return {0, 0, cw, ch};
  return v;
}

ui::POINT VirtualScreenOffsets(const std::vector<MonitorArea>& monitors) {
  int x = 0, y = 0;
  const size_t n = std::min<size_t>(monitors.size(), kMaxMultiWindowMonitors);
  for (size_t i = 0; i < n; ++i) {
    x = std::min(x, monitors[i].left);
    y = std::min(y, monitors[i].top);
  }
  return {-x, -y};
}

ui::POINT PointerOrigin(const MonitorArea& m, ui::POINT offsets) { return {m.left + offsets.x, m.top + offsets.y}; }

std::string SanitiseMonitorName(const std::string& name) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const size_t n = name.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
    if (ok && len == 2) ok = c >= 0xC2;
    if (ok && len == 3) {
      const unsigned v = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      ok = v >= 0x800 && (v < 0xD800 || v > 0xDFFF);
    }
    if (ok && len == 4) {
      const unsigned v = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
      ok = v >= 0x10000 && v <= 0x10FFFF;
    }
    if (!ok) len = 1;
    std::string piece;
    if (!ok || c < 0x20 || c == 0x7F || c == '[' || c == ']' || c == '=' || c == ';')
      piece = "_";
    else
      piece = name.substr(i, len);
    if (out.size() + piece.size() > 256) break;
    out += piece;
    i += len;
  }
  return out;
}

MonitorKeys MonitorPlacementKeys(const std::string& name, int number) {
  const std::string n = std::to_string(number);
  return {name + "-Left-" + n, name + "-Right-" + n, name + "-Top-" + n, name + "-Bottom-" + n,
          name + "-isMaximized-" + n};
}

std::string MonitorWindowTitle(const std::string& host_desc, int number, const std::string& monitor_name) {
  return host_desc + " - Monitor " + std::to_string(number) + " - " + monitor_name;
}

ViewRect MaximisedRestoreRect(const ui::RECT& s) {
  const double w = s.right - s.left, h = s.bottom - s.top;
  return {static_cast<int>(s.left + 0.1 * w), static_cast<int>(s.top + 0.1 * h), static_cast<int>(0.8 * w),
          static_cast<int>(0.8 * h)};
}

std::string FormatWindowInfoRecord(const std::string& monitor_name, const ui::RECT& r, unsigned show_state) {
  char buf[512] = {};
  const int n = std::snprintf(buf, sizeof buf, "%s|%ld|%ld|%ld|%ld|%u", monitor_name.c_str(), static_cast<long>(r.top),
                              static_cast<long>(r.right), static_cast<long>(r.bottom), static_cast<long>(r.left),
                              show_state);
  return n > 0 ? std::string(buf) : std::string();
}

bool MonitorViewStartsHostDrag(int host_os, int host_build, int host_kind, int win_major, int win_minor) {
  if ((host_os == 1 && host_build > 7612) || (host_os == 2 && host_build > 768) || host_os == 6) return false;
  return host_kind == 2 || win_major > 6 || (win_major == 6 && win_minor > 0);
}

bool MonitorCountMatches(size_t window_count, int host_monitor_count) {
  return static_cast<long long>(window_count) + 1 == host_monitor_count;
}

bool MonitorInsidePicture(const MonitorArea& m, int shift_left, int shift_top, int pw, int ph) {
  if (m.width <= 0 || m.height <= 0 || m.width > kMaxMonitorSide || m.height > kMaxMonitorSide) return false;
  const long long x = static_cast<long long>(m.left) - shift_left, y = static_cast<long long>(m.top) - shift_top;
  return x >= 0 && y >= 0 && x + m.width <= pw && y + m.height <= ph;
}

DroppedFiles DecideDroppedFiles(int32_t host_os, int32_t host_build, const std::vector<std::string>& paths) {
  DroppedFiles out;
  if ((host_os == 1 && host_build > 7612) || (host_os == 2 && host_build > 768) || host_os == 6) return out;
  constexpr size_t kPathBuffer = 260;
  for (const std::string& p : paths) {
    if (p.empty() || p.size() >= kPathBuffer || p.find_first_of("|\r\n") != std::string::npos) continue;
    if (!out.list.empty()) out.list += '|';
    out.list += p;
  }
  if (out.list.find("H2Vkvtdnd0987654321") != std::string::npos) out.action = DroppedFilesAction::kOwnMarker;
  else if (out.list.find("V2Hkvtdnd0987654321") != std::string::npos) out.action = DroppedFilesAction::kHostMarker;
  else out.action = DroppedFilesAction::kHandOver;
  return out;
}

std::vector<ui::POINT> ArrangeMonitorWindows(const ui::RECT& first, bool first_free, const std::vector<ui::POINT>& sizes,
                                             const ui::RECT& work) {
  const int first_w = first.right - first.left;
  const int work_w = work.right - work.left;
  std::vector<ui::POINT> out{{first.left, first.top}};
  int total = first_w;
  for (const ui::POINT& s : sizes) total += s.x;
  const int top = std::max(work.top, first.top);
  auto row_y = [&](const ui::POINT& s) { return std::max(work.top, std::min(top, work.bottom - s.y)); };
  // The windows of `from` on spread from the work area's left edge to its right one, each at its
  // share of the room its own width leaves: neighbours overlap only as far as the width makes them.
  auto spread = [&](size_t from, const std::vector<int>& widths) {
    const size_t n = widths.size() - from;
    for (size_t k = from; k < widths.size(); ++k) {
      const size_t step = k - from;
      const int room = std::max(0, work_w - widths[k]);
      const int x = work.left + (n > 1 ? static_cast<int>(static_cast<int64_t>(room) * step / (n - 1)) : 0);
      if (k == 0) out[0] = {x, top};
      else out.push_back({x, row_y(sizes[k - 1])});
    }
  };
  std::vector<int> widths{first_w};
  for (const ui::POINT& s : sizes) widths.push_back(s.x);
  if (first_free && total <= work_w) {
    out[0] = {work.left + (work_w - total) / 2, top};
    int x = out[0].x + first_w;
    for (const ui::POINT& s : sizes) {
      out.push_back({x, row_y(s)});
      x += s.x;
    }
  } else if (first_free) {
    spread(0, widths);
  } else if (first.right + total - first_w <= work.right) {
    int x = first.right;  // beside a frame at its remembered place, on its right
    for (const ui::POINT& s : sizes) {
      out.push_back({x, row_y(s)});
      x += s.x;
    }
  } else if (sizes.size() == 1) {
    // One window beside a remembered frame: the side with more room, against the work area's edge.
    const ui::POINT& s = sizes[0];
    const bool left = first.left - work.left >= work.right - first.right;
    out.push_back({left ? work.left : std::max(work.left, work.right - s.x), row_y(s)});
  } else {
    spread(1, widths);
  }
  return out;
}

}  // namespace viewer
