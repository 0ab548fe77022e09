#pragma once
// The local monitors' rectangles in enumeration order, for code that decides whether a remembered
// position is still on a screen.
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

std::vector<RECT> LocalMonitorRects();

}  // namespace ui
