#include "platform/ui/window_geometry.h"

#include "platform/ui/ui_constants.h"

namespace ui {

RECT FrameInsets(DWORD style, DWORD ex_style, bool menu) {
  int side = 0;
  if (style & WS_THICKFRAME) {
    side = kFrameThick;
  } else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME)) {
    side = kFrameDialog;
  } else if (style & WS_BORDER) {
    side = kFrameBorder;
  }
  if (ex_style & WS_EX_CLIENTEDGE) side += kClientEdge;
  int top = side;
  if ((style & WS_CAPTION) == WS_CAPTION) top += kCaptionHeight;
  if (menu && !(style & WS_CHILD)) top += kMenuHeight;
  return RECT{side, top, side, side};
}

RECT ClientFromWindowRect(const RECT& window, DWORD style, DWORD ex_style, bool menu) {
  const RECT in = FrameInsets(style, ex_style, menu);
  RECT c{window.left + in.left, window.top + in.top, window.right - in.right, window.bottom - in.bottom};
  if (style & WS_VSCROLL) c.right -= kScrollBarSize;
  if (style & WS_HSCROLL) c.bottom -= kScrollBarSize;
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

RECT NativeFromWindowRect(const RECT& window, DWORD style, DWORD ex_style, bool menu) {
  RECT c = ClientFromWindowRect(window, style, ex_style, menu);
  if (style & WS_VSCROLL) c.right += kScrollBarSize;
  if (style & WS_HSCROLL) c.bottom += kScrollBarSize;
  return c;
}

}  // namespace ui
