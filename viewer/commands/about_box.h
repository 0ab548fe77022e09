#pragma once
// The about box (dialog 125): the release line and the maker's address, opened by command 40021 of the
// frame and the monitor windows.
#include "platform/ui/dialog.h"
#include "platform/ui/ui_types.h"

namespace viewer {

inline constexpr int kAboutDialogId = 125;
inline constexpr int kAboutReleaseLine = 1045;
inline constexpr int kAboutAddress = 1047;
inline constexpr ui::COLORREF kAboutBackground = ui::RGB(233, 242, 249);

ui::DialogTemplate AboutBoxTemplate();
// Stores `instance` in `*instance_holder` and runs the box modally; returns its result (0 on OK).
ui::INT_PTR ShowAboutDialog(void** instance_holder, void* instance, ui::HWND owner);
// Places the window at the middle of the primary screen, 30 pixels higher, keeping its size, and shows it.
void CenterWindowOnScreen(ui::HWND hwnd);
// Centres the window over its parent's client area (in screen coordinates for a window that is not a
// child), keeping its size.
void CenterInParent(ui::HWND hwnd);

}  // namespace viewer
