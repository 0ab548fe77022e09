#include "platform/ui/menu.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"

namespace ui {
namespace {

struct Item {
  UINT id = 0;
  UINT flags = 0;  // state and type bits, MF_POPUP included
  std::string text;
  HMENU popup = nullptr;
};

struct Menu {
  bool is_popup = false;
  std::vector<Item> items;
};

struct MenuTable {
  std::recursive_mutex mu;
  std::unordered_map<uintptr_t, Menu> menus;
  uintptr_t next = 0x30000;
  PopupMenuChooser* chooser = nullptr;
};

MenuTable& T() {
  static MenuTable* t = new MenuTable();
  return *t;
}

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

Menu* Find(HMENU menu) {
  auto it = T().menus.find(reinterpret_cast<uintptr_t>(menu));
  return it == T().menus.end() ? nullptr : &it->second;
}

// Finds an item by command (depth first through popups, as the original does) or by position.
Item* Locate(HMENU menu, UINT item, UINT flags, Menu** owner = nullptr, size_t* index = nullptr) {
  Menu* m = Find(menu);
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (index) *index = item;
    return &m->items[item];
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &it;
    }
    if (it.flags & MF_POPUP) {
      if (Item* found = Locate(it.popup, item, flags, owner, index)) return found;
    }
  }
  // A popup can be named by its handle as a command.
  for (size_t i = 0; i < m->items.size(); ++i) {
    if ((m->items[i].flags & MF_POPUP) && static_cast<UINT>(reinterpret_cast<uintptr_t>(m->items[i].popup)) == item) {
      if (owner) *owner = m;
      if (index) *index = i;
      return &m->items[i];
    }
  }
  return nullptr;
}

Item MakeItem(UINT flags, UINT_PTR id_or_popup, std::string_view text) {
  Item it;
  it.flags = flags & ~MF_BYPOSITION;
  it.text = std::string(text);
  if (flags & MF_POPUP) {
    it.popup = reinterpret_cast<HMENU>(id_or_popup);
  } else {
    it.id = static_cast<UINT>(id_or_popup);
  }
  return it;
}

HMENU NewMenu(bool popup) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  const uintptr_t id = T().next += 4;
  T().menus[id] = Menu{popup, {}};
  return reinterpret_cast<HMENU>(id);
}

}  // namespace

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

bool DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Menu* m = Find(menu);
  if (!m) return false;
  std::vector<HMENU> popups;
  for (auto& it : m->items) {
    if (it.flags & MF_POPUP) popups.push_back(it.popup);
  }
  T().menus.erase(reinterpret_cast<uintptr_t>(menu));
  for (HMENU p : popups) DestroyMenu(p);
  return true;
}

bool IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  return Find(menu) != nullptr;
}

bool AppendMenu(HMENU menu, UINT flags, UINT_PTR id_or_popup, std::string_view text) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Menu* m = Find(menu);
  if (!m || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(id_or_popup)))) return false;
  m->items.push_back(MakeItem(flags, id_or_popup, text));
  return true;
}

bool InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, std::string_view text) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Menu* m = Find(menu);
  if (!m || ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(id_or_popup)))) return false;
  Menu* owner = m;
  size_t index = m->items.size();
  if (flags & MF_BYPOSITION) {
    index = std::min<size_t>(position, m->items.size());  // past the end appends, as the original does
  } else if (!Locate(menu, position, MF_BYCOMMAND, &owner, &index)) {
    return false;
  }
  owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), MakeItem(flags, id_or_popup, text));
  return true;
}

bool ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, std::string_view text) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Item* it = Locate(menu, position, flags);
  if (!it) return false;
  *it = MakeItem(flags, id_or_popup, text);
  return true;
}

static bool Remove(HMENU menu, UINT position, UINT flags, bool destroy_popup) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Menu* owner = nullptr;
  size_t index = 0;
  Item* it = Locate(menu, position, flags, &owner, &index);
  if (!it) return false;
  HMENU popup = (it->flags & MF_POPUP) ? it->popup : nullptr;
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
  if (popup && destroy_popup) DestroyMenu(popup);
  return true;
}

bool DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
bool RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

UINT CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Item* it = Locate(menu, item, flags);
  if (!it) return kMenuQueryFailed;
  const UINT old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Item* it = Locate(menu, item, flags);
  if (!it) return kMenuQueryFailed;
  const UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

bool CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  if (!Locate(menu, check, flags)) return false;
  for (UINT i = first; i <= last; ++i) {
    if (Item* it = Locate(menu, i, flags)) it->flags = (it->flags & ~MF_CHECKED) | (i == check ? MF_CHECKED : 0);
  }
  return true;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Item* it = Locate(menu, item, flags);
  if (!it) return kMenuQueryFailed;
  if (it->flags & MF_POPUP) {
    Menu* p = Find(it->popup);
    const UINT count = p ? static_cast<UINT>(std::min<size_t>(p->items.size(), 0xFF)) : 0;
    return (count << 8) | (it->flags & (kStateBits | MF_POPUP | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK));
  }
  return it->flags & (kStateBits | MF_SEPARATOR | MF_MENUBREAK | MF_MENUBARBREAK | MF_OWNERDRAW);
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Menu* m = Find(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Menu* m = Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return kMenuQueryFailed;
  const Item& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? kMenuQueryFailed : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Menu* m = Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  const Item& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.popup : nullptr;
}

std::string GetMenuString(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  Item* it = Locate(menu, item, flags);
  return it ? it->text : std::string();
}

HMENU GetMenu(HWND hwnd) {
  HMENU m = nullptr;
  internal::WithWindow(hwnd, [&](internal::Window& w) {
    if (!(w.style & WS_CHILD)) m = w.menu;
  });
  return m;
}

bool SetMenu(HWND hwnd, HMENU menu) {
  if (menu && !IsMenu(menu)) return false;
  bool ok = false, changed = false;
  internal::WithWindow(hwnd, [&](internal::Window& w) {
    if (w.style & WS_CHILD) return;
    changed = (w.menu == nullptr) != (menu == nullptr);
    w.menu = menu;
    ok = true;
  });
  if (changed) {
    // The client area grows or shrinks by the menu bar.
    RECT r{};
    GetWindowRect(hwnd, &r);
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
  return ok;
}

bool DrawMenuBar(HWND hwnd) { return IsWindow(hwnd); }

HMENU LoadMenuIndirect(const std::vector<MenuTemplateItem>& items) {
  HMENU menu = CreateMenu();
  for (const auto& it : items) {
    if (!it.popup.empty()) {
      HMENU sub = LoadMenuIndirect(it.popup);
      {
        std::lock_guard<std::recursive_mutex> g(T().mu);
        if (Menu* m = Find(sub)) m->is_popup = true;
      }
      AppendMenu(menu, MF_POPUP | (it.flags & kStateBits), reinterpret_cast<UINT_PTR>(sub), it.text);
    } else {
      AppendMenu(menu, it.flags, it.id, it.text);
    }
  }
  return menu;
}

void SetPopupMenuChooser(PopupMenuChooser* chooser) {
  std::lock_guard<std::recursive_mutex> g(T().mu);
  T().chooser = chooser;
}

UINT TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
  PopupMenuChooser* chooser;
  {
    std::lock_guard<std::recursive_mutex> g(T().mu);
    if (!Find(menu)) return 0;
    chooser = T().chooser;
  }
  UINT cmd = chooser ? chooser->Choose(menu, x, y, owner) : 0;
  // Only an enabled command item of this menu can be chosen.
  if (cmd) {
    const UINT state = GetMenuState(menu, cmd, MF_BYCOMMAND);
    if (state == kMenuQueryFailed || (state & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR))) cmd = 0;
  }
  if (flags & TPM_RETURNCMD) return cmd;
  if (cmd && !(flags & TPM_NONOTIFY)) PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(cmd), 0), 0);
  return cmd ? 1 : 0;
}

}  // namespace ui
