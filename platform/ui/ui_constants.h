#pragma once
// Message numbers, styles and codes of the window system, with the values the viewer's code and its
// peers rely on (several travel in settings, logs and on the wire, so the numbers are fixed).
#include "platform/ui/ui_types.h"

namespace ui {

// Window messages.
inline constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                      WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
                      WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D, WM_PAINT = 0x000F,
                      WM_CLOSE = 0x0010, WM_QUERYENDSESSION = 0x0011, WM_QUIT = 0x0012, WM_ERASEBKGND = 0x0014,
                      WM_SHOWWINDOW = 0x0018, WM_SETCURSOR = 0x0020, WM_GETMINMAXINFO = 0x0024,
                      WM_SETICON = 0x0080, WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082, WM_NCMOUSEMOVE = 0x00A0,
                      WM_NCLBUTTONDBLCLK = 0x00A3, WM_NCLBUTTONUP = 0x00A2, WM_NCLBUTTONDOWN = 0x00A1, WM_KEYDOWN = 0x0100,
                      WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_DEADCHAR = 0x0103, WM_SYSKEYDOWN = 0x0104,
                      WM_SYSKEYUP = 0x0105, WM_SYSCHAR = 0x0106, WM_SYSDEADCHAR = 0x0107,
                      WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
                      WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115, WM_MOUSEMOVE = 0x0200,
                      WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
                      WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
                      WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209,
                      WM_MOUSEWHEEL = 0x020A, WM_MOUSEHWHEEL = 0x020E, WM_SIZING = 0x0214,
                      WM_CAPTURECHANGED = 0x0215, WM_DEVICECHANGE = 0x0219, WM_ENTERSIZEMOVE = 0x0231,
                      WM_EXITSIZEMOVE = 0x0232, WM_DROPFILES = 0x0233, WM_POINTERUPDATE = 0x0245,
                      WM_POINTERDOWN = 0x0246, WM_POINTERUP = 0x0247, WM_NCMOUSELEAVE = 0x02A2,
                      WM_MOUSELEAVE = 0x02A3, WM_WTSSESSION_CHANGE = 0x02B1, WM_RENDERFORMAT = 0x0305,
                      WM_DRAWCLIPBOARD = 0x0308, WM_CHANGECBCHAIN = 0x030D, WM_USER = 0x0400,
                      WM_APP = 0x8000;
// Registered messages are numbered in this range, as on the original system.
inline constexpr UINT kFirstRegisteredMessage = 0xC000, kLastRegisteredMessage = 0xFFFF;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                       WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                       WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000,
                       WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000,
                       WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000,
                       WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                       WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                       WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x1, WS_EX_TOPMOST = 0x8, WS_EX_ACCEPTFILES = 0x10,
                       WS_EX_TOOLWINDOW = 0x80, WS_EX_WINDOWEDGE = 0x100, WS_EX_CLIENTEDGE = 0x200,
                       WS_EX_APPWINDOW = 0x40000, WS_EX_LAYERED = 0x80000,
                       WS_EX_NOACTIVATE = 0x08000000;
// Layered window attributes.
inline constexpr DWORD LWA_COLORKEY = 0x1, LWA_ALPHA = 0x2;
inline constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000);
// Class styles.
inline constexpr UINT CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DBLCLKS = 0x8;

// Window long indexes.
inline constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_ID = -12, GWLP_USERDATA = -21,
                     GWLP_WNDPROC = -4, DWLP_MSGRESULT = 0;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3,
                     SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7,
                     SW_SHOWNA = 8, SW_RESTORE = 9, SW_SHOWMAXIMIZED = 3;
// WM_SIZE kinds.
inline constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1;
inline constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
// WM_ACTIVATE states.
inline constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
// A minimised top-level window sits here, and code that saves placements tests for it.
inline constexpr int32_t kMinimizedPosition = -32000;

// SetWindowPos.
inline constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8,
                      SWP_NOACTIVATE = 0x10, SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40,
                      SWP_HIDEWINDOW = 0x80, SWP_NOOWNERZORDER = 0x200;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

// System commands and hit-test codes.
inline constexpr WPARAM SC_SIZE = 0xF000, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060,
                        SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120;
inline constexpr int HTCLIENT = 1, HTCAPTION = 2, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14,
                     HTBOTTOM = 15, HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17;

// Mouse key state bits of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10;
inline constexpr int WHEEL_DELTA = 120;

// PeekMessage.
inline constexpr UINT PM_NOREMOVE = 0x0, PM_REMOVE = 0x1;

// Virtual keys.
inline constexpr UINT VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
                      VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                      VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
                      VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
                      VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                      VK_SELECT = 0x29, VK_PRINT = 0x2A, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D,
                      VK_DELETE = 0x2E, VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
                      VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
                      VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F4 = 0x73, VK_F5 = 0x74, VK_F10 = 0x79,
                      VK_F24 = 0x87, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_LSHIFT = 0xA0,
                      VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
                      VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
                      VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
                      VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;

// Menus.
inline constexpr UINT MF_BYCOMMAND = 0x0, MF_STRING = 0x0, MF_ENABLED = 0x0, MF_UNCHECKED = 0x0,
                      MF_GRAYED = 0x1, MF_DISABLED = 0x2, MF_CHECKED = 0x8, MF_POPUP = 0x10,
                      MF_MENUBARBREAK = 0x20, MF_MENUBREAK = 0x40, MF_HILITE = 0x80, MF_OWNERDRAW = 0x100,
                      MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800, MF_DEFAULT = 0x1000;
// What a menu query answers for a menu or item that does not exist: all bits set.
inline constexpr UINT kMenuQueryFailed = 0xFFFFFFFF;
inline constexpr UINT TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100,
                      TPM_VERPOSANIMATION = 0x1000;

// Accelerator flags.
inline constexpr uint8_t FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;

// Message boxes and dialog results.
inline constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                      MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF, MB_ICONERROR = 0x10,
                      MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
                      MB_DEFBUTTON2 = 0x100, MB_SYSTEMMODAL = 0x1000, MB_NOFOCUS = 0x8000, MB_TOPMOST = 0x40000;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// Controls.
inline constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1;
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT WM_DRAWITEM = 0x002B, WM_NOTIFY = 0x004E, WM_CTLCOLOREDIT = 0x0133, WM_CTLCOLORBTN = 0x0135,
                      WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSTATIC = 0x0138, BM_GETSTATE = 0x00F2,
                      WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302;
inline constexpr WPARAM BST_PUSHED = 0x4, BST_FOCUS = 0x8, BST_HOT = 0x200;
inline constexpr DWORD BS_OWNERDRAW = 0xB, SS_OWNERDRAW = 0xD, SS_TYPEMASK = 0x1F;
// Common-control notices (negative codes, as NMHDR::code carries them) and custom-draw answers.
inline constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(-12), BCN_HOTITEMCHANGE = static_cast<UINT>(-1249);
inline constexpr DWORD CDDS_PREPAINT = 0x1, CDRF_DODEFAULT = 0x0, CDRF_SKIPDEFAULT = 0x4, CDIS_SELECTED = 0x1, CDIS_DISABLED = 0x4,
                       CDIS_FOCUS = 0x10, CDIS_HOT = 0x40, HICF_ENTERING = 0x10, HICF_LEAVING = 0x20;
inline constexpr UINT ODT_BUTTON = 4, ODT_STATIC = 5, ODA_DRAWENTIRE = 0x1, ODS_SELECTED = 0x1, ODS_FOCUS = 0x10;
inline constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                       BS_AUTORADIOBUTTON = 0x9, BS_TYPEMASK = 0xF, SS_LEFT = 0x0, SS_CENTER = 0x1, SS_ENDELLIPSIS = 0x4000,
                       ES_AUTOHSCROLL = 0x80, DS_MODALFRAME = 0x80, DS_SETFONT = 0x40, DS_CENTER = 0x800;

// Scroll bars.
inline constexpr int SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3;
inline constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
inline constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
                     SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_ENDSCROLL = 8;

// Monitors.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0, MONITOR_DEFAULTTOPRIMARY = 1, MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

// Text drawing.
inline constexpr UINT DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                      DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_CALCRECT = 0x400,
                      DT_END_ELLIPSIS = 0x8000;
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;

// Standard cursors.
inline constexpr uintptr_t IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
                           IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643, IDC_SIZEWE = 32644,
                           IDC_SIZENS = 32645, IDC_SIZEALL = 32646, IDC_NO = 32648, IDC_HAND = 32649;

// Last-error codes this layer reports.
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400, ERROR_INVALID_MENU_HANDLE = 1401,
                       ERROR_INVALID_THREAD_ID = 1444, ERROR_CANNOT_FIND_WND_CLASS = 1407,
                       ERROR_CLASS_ALREADY_EXISTS = 1410, ERROR_ACCESS_DENIED = 5,
                       ERROR_INVALID_PARAMETER = 87;

// System metrics for the frame geometry this layer draws around client areas (96 dpi values).
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
                     SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CYMENU = 15;

}  // namespace ui
