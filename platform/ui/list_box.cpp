#include "platform/ui/list_box.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

struct Row {
  std::string text;
  LPARAM data = 0;
};

struct ListState {
  std::vector<Row> rows;
  int selection = -1;
  int row_height = 16;
  int top = 0;  // the first row shown
};

std::mutex g_list_box_mu;
std::map<HWND, ListState> g_lists;

ListState Snapshot(HWND h) {
  std::lock_guard<std::mutex> g(g_list_box_mu);
  return g_lists[h];
}

template <typename F>
auto Change(HWND h, F f) {
  std::lock_guard<std::mutex> g(g_list_box_mu);
  return f(g_lists[h]);
}

RECT RowRect(HWND h, const ListState& st, int index) {
  RECT c;
  GetClientRect(h, &c);
  const int y = (index - st.top) * st.row_height;
  return RECT{0, y, c.right, y + st.row_height};
}

int VisibleRows(HWND h, const ListState& st) {
  RECT c;
  GetClientRect(h, &c);
  return std::max(1, static_cast<int>(c.bottom) / st.row_height);
}

// The top row kept where the last full page still fills the list.
int ClampTop(HWND h, const ListState& st, int top) {
  const int last = std::max(0, static_cast<int>(st.rows.size()) - VisibleRows(h, st));
  return std::clamp(top, 0, last);
}

void SetTop(HWND h, int top) {
  const bool moved = Change(h, [&](ListState& st) {
    const int t = ClampTop(h, st, top);
    if (t == st.top) return false;
    st.top = t;
    return true;
  });
  if (moved) InvalidateRect(h, nullptr, false);
}

void Paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c;
  GetClientRect(h, &c);
  FillRect(dc, c, RGB(255, 255, 255));
  const ListState st = Snapshot(h);
  const UINT id = static_cast<UINT>(GetDlgCtrlID(h));
  for (int i = st.top; i < static_cast<int>(st.rows.size()) && (i - st.top) * st.row_height < c.bottom; ++i) {
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_LISTBOX;
    dis.CtlID = id;
    dis.itemID = static_cast<UINT>(i);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = i == st.selection ? ODS_SELECTED : 0;
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = RowRect(h, st, i);
    dis.itemData = static_cast<UINT_PTR>(st.rows[static_cast<size_t>(i)].data);
    SendMessage(GetParent(h), WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&dis));
  }
  EndPaint(h, &ps);
}

void Select(HWND h, int index, bool notify) {
  Change(h, [&](ListState& st) { st.selection = index; });
  InvalidateRect(h, nullptr, false);
  if (notify && (GetWindowLongPtr(h, GWL_STYLE) & LBS_NOTIFY))
    SendMessage(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), LBN_SELCHANGE), reinterpret_cast<LPARAM>(h));
}

LRESULT ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      // The parent names the row height before the first row is added.
      MEASUREITEMSTRUCT mis;
      mis.CtlType = ODT_LISTBOX;
      mis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
      mis.itemHeight = 16;
      SendMessage(GetParent(h), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
      Change(h, [&](ListState& st) { st.row_height = std::max<int>(1, static_cast<int>(mis.itemHeight)); });
      return 0;
    }
    case WM_PAINT: Paint(h); return 0;
    case WM_LBUTTONDOWN: {
      const int y = GET_Y_LPARAM(lp);
      const ListState st = Snapshot(h);
      const int index = st.top + y / st.row_height;
      if (y >= 0 && index < static_cast<int>(st.rows.size())) Select(h, index, true);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const int notches = static_cast<int16_t>(HIWORD(wp)) / 120;
      SetTop(h, Snapshot(h).top - 3 * notches);
      return 0;
    }
    case LB_GETTOPINDEX: return Snapshot(h).top;
    case LB_SETTOPINDEX: {
      const ListState st = Snapshot(h);
      if (wp >= st.rows.size()) return LB_ERR;
      SetTop(h, static_cast<int>(wp));
      return 0;
    }
    case LB_ADDSTRING: {
      const auto* text = reinterpret_cast<const char*>(lp);
      const LRESULT index = Change(h, [&](ListState& st) {
        st.rows.push_back(Row{text ? text : "", 0});
        return static_cast<LRESULT>(st.rows.size() - 1);
      });
      InvalidateRect(h, nullptr, false);
      return index;
    }
    case LB_DELETESTRING: {
      const LRESULT left = Change(h, [&](ListState& st) -> LRESULT {
        if (wp >= st.rows.size()) return LB_ERR;
        st.rows.erase(st.rows.begin() + static_cast<long>(wp));
        if (st.selection == static_cast<int>(wp)) st.selection = -1;
        else if (st.selection > static_cast<int>(wp)) --st.selection;
        st.top = ClampTop(h, st, st.top);
        return static_cast<LRESULT>(st.rows.size());
      });
      InvalidateRect(h, nullptr, false);
      return left;
    }
    case LB_RESETCONTENT:
      Change(h, [](ListState& st) {
        st.rows.clear();
        st.selection = -1;
        st.top = 0;
      });
      InvalidateRect(h, nullptr, false);
      return 0;
    case LB_SETCURSEL: {
      const int index = static_cast<int>(static_cast<intptr_t>(wp));
      const bool valid = Change(h, [&](ListState& st) { return index >= 0 && index < static_cast<int>(st.rows.size()); });
      Select(h, valid ? index : -1, false);
      if (valid) {
        // The chosen row is scrolled into view.
        const ListState st = Snapshot(h);
        const int rows = VisibleRows(h, st);
        if (index < st.top) SetTop(h, index);
        else if (index >= st.top + rows) SetTop(h, index - rows + 1);
      }
      return valid ? index : LB_ERR;
    }
    case LB_GETCURSEL: return Snapshot(h).selection;
    case LB_GETCOUNT: return static_cast<LRESULT>(Snapshot(h).rows.size());
    case LB_GETITEMHEIGHT: return Snapshot(h).row_height;
    case LB_GETITEMDATA:
    case LB_SETITEMDATA:
      return Change(h, [&](ListState& st) -> LRESULT {
        if (wp >= st.rows.size()) return LB_ERR;
        if (msg == LB_SETITEMDATA) st.rows[wp].data = lp;
        return msg == LB_SETITEMDATA ? 0 : st.rows[wp].data;
      });
    case LB_GETITEMRECT: {
      const ListState st = Snapshot(h);
      if (wp >= st.rows.size() || !lp) return LB_ERR;
      *reinterpret_cast<RECT*>(lp) = RowRect(h, st, static_cast<int>(wp));
      return 0;
    }
    case LB_ITEMFROMPOINT: {
      // The row under the point, or the nearest one with the high word set when outside the rows.
      const ListState st = Snapshot(h);
      if (st.rows.empty()) return MAKEWPARAM(0, 1);
      if (GET_Y_LPARAM(lp) < 0) return MAKEWPARAM(st.top, 1);
      const int index = st.top + GET_Y_LPARAM(lp) / st.row_height;
      if (index >= static_cast<int>(st.rows.size())) return MAKEWPARAM(static_cast<int>(st.rows.size()) - 1, 1);
      return index;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(g_list_box_mu);
      g_lists.erase(h);
      return 0;
    }
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace

void RegisterListBoxClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc;
    wc.lpszClassName = "LISTBOX";
    wc.lpfnWndProc = ListBoxProc;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hasBackground = false;
    RegisterClass(wc);
  });
}

}  // namespace ui
