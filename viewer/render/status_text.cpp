#include "viewer/render/status_text.h"

#include "platform/ui/gdi.h"

namespace viewer {

void DrawCenteredMessage(ui::HDC dc, std::string_view text) {
  if (!dc) return;
  ui::SelectFont(dc, ui::Font{"Arial", -26, 800});
  ui::SetTextColor(dc, ui::RGB(0, 0, 0));
  ui::SetBkMode(dc, ui::TRANSPARENT);
  ui::RECT at{250, 250, 250 + 4096, 250 + 64};
  ui::DrawText(dc, text, &at, ui::DT_LEFT | ui::DT_SINGLELINE);
}

int DrawBannerText(ui::HDC dc, const ui::RECT& client, std::string_view text, bool shown, bool centred) {
  if (!shown || !dc) return 0;
  const int y = centred ? client.Height() / 2 : client.bottom - 50;
  ui::SetTextColor(dc, centred ? ui::RGB(0, 0, 0) : ui::RGB(255, 255, 255));
  ui::SetBkMode(dc, ui::TRANSPARENT);
  // Centred on client width / 2: a rectangle symmetric about that line.
  const int half = client.Width() / 2;
  ui::RECT at{client.left, y, client.left + 2 * half, y + 64};
  return ui::DrawText(dc, text, &at, ui::DT_CENTER | ui::DT_SINGLELINE);
}

}  // namespace viewer
