#pragma once
// Draws the host's cursor into a captured BGRA frame (the full-grab path), blending its alpha over the
// desktop; a hidden or unreadable cursor is drawn as the arrow with its top-left at the pointer.
#include "platform/capture/capture.h"

namespace host {

// `cursor` holds the pointer position always, and the picture when `showing`. (left, top) is the
// frame's place on the screen. False when a showing cursor has no picture to draw.
bool DrawCursorOnFrame(platform::BgraFrame& frame, const platform::CursorImage& cursor, bool showing, int left, int top);
// The arrow a hidden cursor is drawn as (premultiplied ARGB), the same on every capture path.
const platform::CursorImage& SystemArrowImage();

}  // namespace host
