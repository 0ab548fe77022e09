#pragma once
// The few drawing operations the demo scenes need beyond filled rectangles.
#include <string_view>

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"

namespace zvdemo {

ui::Font SceneFont(int pixel_height, bool bold = false);
int TextWidth(const ui::Font& font, std::string_view utf8);
// One line of text with its baseline at `baseline_y`, clipped to `clip`.
void DrawText(ui::Surface& s, const ui::Font& font, std::string_view utf8, int x, int baseline_y, ui::COLORREF color,
              const ui::RECT& clip);
void FillCircle(ui::Surface& s, int cx, int cy, int radius, ui::COLORREF color, const ui::RECT& clip);
// A triangle wave over [0, range]: how a bouncing object's position follows the frame count.
int Bounce(int64_t step, int range);

}  // namespace zvdemo
