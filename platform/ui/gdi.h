#pragma once
// Drawing in the shapes the viewer's painting code uses: device contexts over a window's picture or
// over a BGRA surface (the memory DC with a DIB section selected), fills, stretch copies and text.
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/surface.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/ui_types.h"

namespace ui {

struct Font {
  std::string face = "Segoe UI";  // matched through fontconfig; a near face stands in when missing
  int height = 16;                // pixels; negative means character height, as the original takes it
  int weight = 400;
};

HDC GetDC(HWND hwnd);                      // the window's client area
int ReleaseDC(HWND hwnd, HDC hdc);         // shows what was drawn through it
// A DC drawing into `surface`, which the caller keeps alive while the DC is used.
HDC CreateSurfaceDC(std::shared_ptr<Surface> surface);
bool DeleteDC(HDC hdc);
std::shared_ptr<Surface> GetDCSurface(HDC hdc);

bool FillRect(HDC hdc, const RECT& rect, COLORREF color);
// Solid brushes, as the controls' colour messages (WM_CTLCOLOR*) hand them over: the handle carries
// its colour, so there is nothing to leak and DeleteObject only checks it.
HBRUSH CreateSolidBrush(COLORREF color);
bool DeleteObject(HBRUSH brush);
COLORREF BrushColor(HBRUSH brush);  // 0 for a null or foreign handle
bool FillRect(HDC hdc, const RECT& rect, HBRUSH brush);
// The ellipse inscribed in `box` (right and bottom edges excluded), filled with `brush` and outlined
// one pixel wide in black, the pen every DC starts with.
bool Ellipse(HDC hdc, const RECT& box, HBRUSH brush);
// SRCCOPY copies with scaling through libswscale.
bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh);
bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy);
// Draws a picture with straight alpha (a decoded PNG) scaled into (x, y, w, h), blended over what is
// there.
bool DrawImageAlpha(HDC hdc, int x, int y, int w, int h, const Surface& image);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);  // TRANSPARENT or OPAQUE
void SelectFont(HDC hdc, const Font& font);
// DT_* format; returns the text height. With DT_CALCRECT only measures, widening `rect` as needed.
int DrawText(HDC hdc, std::string_view utf8, RECT* rect, UINT format);

}  // namespace ui
