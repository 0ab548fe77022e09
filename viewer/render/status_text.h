#pragma once
// The texts the display window shows instead of video: the status message while no video has
// arrived, and the banner while the host's consent prompt is pending.
#include <string_view>

#include "platform/ui/ui_types.h"

namespace viewer {

// Extra-bold 26-pixel Arial, black, at (250, 250).
void DrawCenteredMessage(ui::HDC dc, std::string_view text);
// Centred on the client width: black at half height when `centred` (the prompt covers the window),
// else white 50 pixels above the bottom. Returns 0 and draws nothing when `shown` is false, else the
// text height.
int DrawBannerText(ui::HDC dc, const ui::RECT& client, std::string_view text, bool shown, bool centred);

}  // namespace viewer
