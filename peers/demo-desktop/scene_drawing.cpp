#include "peers/demo-desktop/scene_drawing.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/text_renderer.h"

namespace zvdemo {

ui::Font SceneFont(int pixel_height, bool bold) { return ui::Font{"DejaVu Sans", pixel_height, bold ? 700 : 400}; }

int TextWidth(const ui::Font& font, std::string_view utf8) {
  auto lines = ui::TextRenderer::ForThisThread().Layout(font, utf8, 0, false);
  return lines.empty() ? 0 : lines.front().width;
}

void DrawText(ui::Surface& s, const ui::Font& font, std::string_view utf8, int x, int baseline_y, ui::COLORREF color,
              const ui::RECT& clip) {
  auto& renderer = ui::TextRenderer::ForThisThread();
  auto lines = renderer.Layout(font, utf8, 0, false);
  if (!lines.empty()) renderer.DrawLine(s, font, lines.front().text, x, baseline_y, color, clip);
}

void FillCircle(ui::Surface& s, int cx, int cy, int radius, ui::COLORREF color, const ui::RECT& clip) {
  for (int dy = -radius; dy <= radius; ++dy) {
    const int half = static_cast<int>(std::sqrt(double(radius) * radius - double(dy) * dy));
    const ui::RECT span{std::max(cx - half, clip.left), std::max(cy + dy, clip.top), std::min(cx + half + 1, clip.right),
                        std::min(cy + dy + 1, clip.bottom)};
    if (!span.Empty()) ui::FillSurfaceRect(s, span, color);
  }
}

int Bounce(int64_t step, int range) {
  if (range <= 0) return 0;
  const int64_t period = 2 * static_cast<int64_t>(range);
  const int64_t p = ((step % period) + period) % period;
  return static_cast<int>(p <= range ? p : period - p);
}

}  // namespace zvdemo
