#include "viewer/commands/menu_edit.h"

#include <algorithm>

#include "platform/ui/menu.h"
#include "platform/ui/ui.h"

namespace viewer {

void RemoveMenuItemsByText(ui::HMENU menu, const std::vector<std::string>& texts) {
  const int count = ui::GetMenuItemCount(menu);
  for (int pos = count - 1; pos >= 0; --pos) {
    std::string text = ui::GetMenuString(menu, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION);
    if (text.size() > 256) text.resize(256);
    if (std::find(texts.begin(), texts.end(), text) != texts.end())
      ui::DeleteMenu(menu, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION);
  }
}

void DropStraySeparators(ui::HMENU menu) {
  auto separator = [&](int pos) {
    const ui::UINT state = ui::GetMenuState(menu, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION);
    return state != ui::kMenuQueryFailed && (state & ui::MF_SEPARATOR) != 0;
  };
  // From the end, so that a removal leaves the positions still to visit where they were.
  for (int pos = ui::GetMenuItemCount(menu) - 1; pos >= 0; --pos) {
    if (!separator(pos)) continue;
    const int count = ui::GetMenuItemCount(menu);
    if (pos == 0 || pos == count - 1 || separator(pos - 1) || separator(pos + 1))
      ui::DeleteMenu(menu, static_cast<ui::UINT>(pos), ui::MF_BYPOSITION);
  }
}

ui::UINT MenuItemState(ui::HMENU menu, int id) {
  if (!menu) return ui::kMenuQueryFailed;
  return ui::GetMenuState(menu, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND);
}

bool IsMenuItemChecked(ui::HMENU menu, int id) { return (MenuItemState(menu, id) & ui::MF_CHECKED) != 0; }

void CheckItem(ui::HMENU menu, int id, bool checked) {
  if (menu) ui::CheckMenuItem(menu, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND | (checked ? ui::MF_CHECKED : ui::MF_UNCHECKED));
}

void EnableItem(ui::HMENU menu, int id, bool enabled) {
  if (menu) ui::EnableMenuItem(menu, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND | (enabled ? ui::MF_ENABLED : ui::MF_GRAYED));
}

void RemoveItem(ui::HMENU menu, int id) {
  if (menu) ui::DeleteMenu(menu, static_cast<ui::UINT>(id), ui::MF_BYCOMMAND);
}

}  // namespace viewer
