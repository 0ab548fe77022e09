#pragma once
// The list box control ("LISTBOX") as far as owner-drawn lists need it: fixed-height rows drawn by the
// parent (WM_MEASUREITEM once at creation, WM_DRAWITEM per row), one selection set by a click or
// LB_SETCURSEL, item data per row, and LBN_SELCHANGE to the parent with LBS_NOTIFY. Rows past the
// bottom are reached by scrolling: the wheel moves the top row by three rows a notch, LB_SETTOPINDEX
// sets it, and a selection set by LB_SETCURSEL is scrolled into view.
#include "platform/ui/ui_types.h"

namespace ui {

inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT LB_ADDSTRING = 0x0180, LB_DELETESTRING = 0x0182, LB_RESETCONTENT = 0x0184,
                      LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188, LB_GETCOUNT = 0x018B, LB_GETITEMRECT = 0x0198,
                      LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A, LB_GETITEMHEIGHT = 0x01A1,
                      LB_GETTOPINDEX = 0x018E, LB_SETTOPINDEX = 0x0197, LB_ITEMFROMPOINT = 0x01A9;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr DWORD LBS_NOTIFY = 0x1, LBS_OWNERDRAWFIXED = 0x10, LBS_NOINTEGRALHEIGHT = 0x100;
inline constexpr UINT ODT_LISTBOX = 2;

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  UINT_PTR itemData = 0;
};

// Registers "LISTBOX"; registering again is harmless.
void RegisterListBoxClass();

}  // namespace ui
