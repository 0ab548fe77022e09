#include "viewer/render/view_scale.h"

#include <algorithm>

namespace viewer {

uint16_t FramebufferWidth(int32_t width) {
  if (width % 8 == 0) return static_cast<uint16_t>(width);
  const int32_t rounded = (width + 31) / 32 * 32;
  return static_cast<uint16_t>(2 * width - rounded);
}

int GreatestCommonDivisor(int a, int b) {
  while (b != 0) {
    const int r = a % b;
    a = b;
    b = r;
  }
  return a;
}

namespace {

struct Available {
  int width, height;
};
Available AvailableArea(const ViewModeInput& in, int height_margin) {
  return {in.monitor_width - 2 * in.border - 20,
          in.monitor_height - in.caption - 2 * in.border - height_margin - in.menu};
}
bool SmallerThan(const ViewModeInput& in, Available a) {
  return in.video_width < a.width && in.video_height < a.height;
}
bool LargerThan(const ViewModeInput& in, Available a) {
  return in.video_width > a.width || in.video_height > a.height;
}
void SetScale(ViewFlags& f, int n, int d) {
  f.scale_numerator = n;
  f.scale_denominator = d;
}

}  // namespace

ViewModeDecision DecideViewMode(const ViewModeInput& in, const ViewFlags& current) {
  ViewModeDecision out;
  ViewFlags f = current;
  const Available fit = AvailableArea(in, 28);
  const Available orig = AvailableArea(in, 8);
  switch (in.mode) {
    case kViewFullScreen:
      f.full_screen = true;
      if (in.view_state == kViewBestFit) {
        f.auto_scale = true;
        f.original_size = f.original_view = false;
      } else if (in.view_state == kViewOriginal) {
        f.auto_scale = false;
        f.original_size = f.original_view = true;
      }
      SetScale(f, 1, 1);
      if (in.view_state == kViewBestFit && in.video_width > 0) SetScale(f, fit.width, in.video_width);
      if (in.view_state == kViewOriginal && SmallerThan(in, fit)) f.original_size = true;
      break;
    case kViewNormal:
      f.auto_scale = true;
      SetScale(f, 100, 100);
      break;
    case kViewBestFit:
      f.original_size = f.original_view = false;
      f.auto_scale = true;
      if (!f.full_screen) {
        if (LargerThan(in, fit) && in.video_width > 0 && in.video_height > 0) {
          SetScale(f, std::min(fit.width * 1000 / in.video_width, fit.height * 1000 / in.video_height), 1000);
        } else if (in.video_width >= 1 && in.video_width <= 799 && in.video_height >= 1 && in.video_height <= 799) {
          SetScale(f, 800000 / std::max(in.video_width, in.video_height), 1000);
        } else {
          SetScale(f, 1, 1);
        }
      } else {
        out.sized_at_nine_tenths = !(current.scale_numerator == 9 && current.scale_denominator == 10);
        if (LargerThan(in, fit) && in.video_height > 0) SetScale(f, in.monitor_height * 10000 / in.video_height, 10000);
        else SetScale(f, 1, 1);
      }
      break;
    case kViewOriginal:
      f.original_size = true;
      f.auto_scale = false;
      SetScale(f, 1, 1);
      if (!f.full_screen) f.original_view = true;
      else out.sized_at_nine_tenths = !(current.scale_numerator == 9 && current.scale_denominator == 10);
      if (SmallerThan(in, orig)) f.original_size = false;
      break;
    default:
      return out;
  }
  out.flags = f;
  out.handled = true;
  return out;
}

ViewFlags FitFullScreenFrame(const ViewFlags& flags, int room_width, int room_height, int video_width,
                             int video_height) {
  if (!flags.full_screen || !flags.auto_scale || flags.original_size) return flags;
  if (room_width <= 0 || room_height <= 0 || video_width <= 0 || video_height <= 0) return flags;
  ViewFlags out = flags;
  // The smaller of the two ratios, compared without rounding: the limiting axis is filled exactly.
  if (static_cast<int64_t>(room_width) * video_height <= static_cast<int64_t>(room_height) * video_width)
    SetScale(out, room_width, video_width);
  else
    SetScale(out, room_height, video_height);
  return out;
}

SourceRect PaintSource(const ui::RECT& paint, int scroll_x, int scroll_y, int numerator, int denominator,
                       bool original_size) {
  if (original_size || numerator == 0 || denominator == 0) numerator = denominator = 1;
  SourceRect s;
  s.x = (paint.left + scroll_x) * denominator / numerator;
  s.y = (paint.top + scroll_y) * denominator / numerator;
  s.width = (paint.right - paint.left) * denominator / numerator;
  s.height = (paint.bottom - paint.top) * denominator / numerator;
  return s;
}

ui::RECT FitDestination(const ui::RECT& client, int width, int height) {
  const int cw = client.right - client.left, ch = client.bottom - client.top;
  if (width > 0 && cw == width && ch >= height && ch <= height + kPictureMarginRows)
    return {client.left, client.top, client.left + width, client.top + height};
  return client;
}

OriginalCopy OriginalSizeCopy(const ui::RECT& client, int scroll_x, int scroll_y, int width, int height) {
  OriginalCopy c;
  const int sx = client.left + scroll_x, sy = client.top + scroll_y;
  const int w = std::min(client.right - client.left, width - sx);
  const int h = std::min(client.bottom - client.top, height - sy);
  if (w <= 0 || h <= 0 || sx < 0 || sy < 0) return c;
  c.destination = {client.left, client.top, client.left + w, client.top + h};
  c.source_x = sx;
  c.source_y = sy;
  return c;
}

}  // namespace viewer
