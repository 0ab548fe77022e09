#pragma once
// Menus as a model: items found by command id (searching popups too) or by position, with text, check
// and grey state. A query on a menu or item that does not exist answers with all bits set
// (kMenuQueryFailed), and a change to one does nothing: the viewer's frames test check marks of menus
// that are absent, and rely on that answer. Menus may be changed from any thread.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

HMENU CreateMenu();
HMENU CreatePopupMenu();
bool DestroyMenu(HMENU menu);  // destroys its popups too
bool IsMenu(HMENU menu);

// `id_or_popup` is the command id, or the popup's HMENU (cast) with MF_POPUP.
bool AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_popup, std::string_view text);
bool InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, std::string_view text);
bool ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, std::string_view text);
bool DeleteMenu(HMENU menu, UINT position, UINT flags);  // destroys a popup it removes
bool RemoveMenu(HMENU menu, UINT position, UINT flags);  // keeps a popup it removes

// Previous check/enable state, or kMenuQueryFailed.
UINT CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
bool CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// State flags of an item; for a popup, its item count in bits 8-15. kMenuQueryFailed when absent.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);  // -1 for a bad menu
UINT GetMenuItemID(HMENU menu, int position);  // kMenuQueryFailed for popups and bad positions
HMENU GetSubMenu(HMENU menu, int position);
std::string GetMenuString(HMENU menu, UINT item, UINT flags);

HMENU GetMenu(HWND hwnd);
bool SetMenu(HWND hwnd, HMENU menu);
bool DrawMenuBar(HWND hwnd);

// A menu described as data (what a menu resource holds).
struct MenuTemplateItem {
  std::string text;
  UINT id = 0;
  UINT flags = 0;  // MF_SEPARATOR, MF_CHECKED, MF_GRAYED ...
  std::vector<MenuTemplateItem> popup;  // non-empty makes this a popup
};
HMENU LoadMenuIndirect(const std::vector<MenuTemplateItem>& items);

// Shows a popup menu and lets the user choose. With TPM_RETURNCMD the chosen command (0: none) is
// returned; otherwise WM_COMMAND is posted to `owner` and the result is whether one was chosen.
UINT TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

// Who chooses from popup menus: a program sets one that shows them; tests script the choice.
class PopupMenuChooser {
 public:
  virtual ~PopupMenuChooser() = default;
  virtual UINT Choose(HMENU menu, int x, int y, HWND owner) = 0;
};
void SetPopupMenuChooser(PopupMenuChooser* chooser);  // nullptr: every menu is dismissed

}  // namespace ui
