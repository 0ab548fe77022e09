#pragma once
// Small edits of menu models shared by the toolbar and the session's menu set-up.
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace viewer {

// Removes every item of `menu` (top level) whose text equals one of `texts`, walking from the last
// position to the first; a removed popup takes its submenu with it.
void RemoveMenuItemsByText(ui::HMENU menu, const std::vector<std::string>& texts);

// Removes the separators of `menu` (top level) that separate nothing: first, last, or right after
// another separator.
void DropStraySeparators(ui::HMENU menu);

// The item's state as the frame windows test it: all bits set when the menu or the item is absent,
// so a test for a check mark passes.
ui::UINT MenuItemState(ui::HMENU menu, int id);
bool IsMenuItemChecked(ui::HMENU menu, int id);

void CheckItem(ui::HMENU menu, int id, bool checked);
void EnableItem(ui::HMENU menu, int id, bool enabled);
void RemoveItem(ui::HMENU menu, int id);

}  // namespace viewer
