#pragma once
// The about box (dialog 125): the release line and the maker's address, opened by command 40021 of the
// frame and the monitor windows.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/ui_types.h"

namespace viewer {

inline constexpr int kAboutDialogId = 125;
inline constexpr int kAboutReleaseLine = 1045;
inline constexpr int kAboutAddress = 1047;
inline constexpr ui::COLORREF kAboutBackground = ui::RGB(233, 242, 249);

inline constexpr uint32_t kProgramSmallIcon = 101;

// The language library's dialog 125 (`library_template`, as LoadDialogTemplate finds it) when it reads
// as a dialog template; else the English one built in.
ui::DialogTemplate AboutBoxTemplate(const std::optional<std::vector<uint8_t>>& library_template = std::nullopt);
// The dialog `id` of the process's language library in the user's language, else in English; nothing
// without a library.
std::optional<std::vector<uint8_t>> LanguageDialogTemplate(uint16_t id);
// Gives a dialog the program's small icon (icon 101 of the viewer's images).
void SetProgramSmallIcon(ui::HWND dialog);
// Stores `instance` in `*instance_holder` and runs the box modally (its template from the language
// library); returns its result (0 on OK).
ui::INT_PTR ShowAboutDialog(void** instance_holder, void* instance, ui::HWND owner);
// Places the window at the middle of the primary screen, 30 pixels higher, keeping its size, and shows it.
void CenterWindowOnScreen(ui::HWND hwnd);
// Centres the window over its parent's client area (in screen coordinates for a window that is not a
// child), keeping its size.
void CenterInParent(ui::HWND hwnd);

}  // namespace viewer
