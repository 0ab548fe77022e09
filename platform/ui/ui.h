#pragma once
// The window system the viewer's windows run on: window classes and procedures, per-thread message
// queues, timers, painting, geometry, focus and capture, in the terms (and with the behaviours) that
// the viewer's window code was written for. Text is UTF-8. Which display it shows on is the backend's
// business (ui_backend.h); this interface is the same for all of them.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/region.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/ui_types.h"

namespace ui {

// --- threads and errors ---
// A small number naming the calling thread, stable for its life; asking for it creates no queue.
DWORD GetCurrentThreadId();
DWORD GetLastError();
void SetLastError(DWORD code);

// --- classes and windows ---
struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  HCURSOR hCursor = nullptr;
  // Background colour for WM_ERASEBKGND; none leaves the background to the procedure.
  bool hasBackground = false;
  COLORREF background = 0;
  std::string lpszClassName;
};
bool RegisterClass(const WNDCLASS& wc);  // false (ERROR_CLASS_ALREADY_EXISTS) when the name is taken
bool UnregisterClass(std::string_view name);

HWND CreateWindowEx(DWORD ex_style, std::string_view class_name, std::string_view title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu_or_id, void* param);
// Only the thread that created a window can destroy it; elsewhere this fails with ERROR_ACCESS_DENIED.
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
intptr_t GetWindowLongPtr(HWND hwnd, int index);
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);  // returns the previous value
DWORD GetWindowThreadProcessId(HWND hwnd);  // the owning thread
HWND GetParent(HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
bool SetWindowText(HWND hwnd, std::string_view text);
std::string GetWindowText(HWND hwnd);
std::string GetClassName(HWND hwnd);
HWND FindWindow(std::string_view class_name, std::string_view title);  // either may be empty
HWND GetDesktopWindow();
// The backend's own id of the window's client area (the X window under X11), for code that draws
// into it directly (GPU rendering) or names it to other programs; 0 when unknown.
uint64_t GetNativeWindow(HWND hwnd);

// --- geometry and show state ---
bool SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool repaint);
bool ShowWindow(HWND hwnd, int cmd);  // returns whether it was visible before
// Raises the top-level window that holds `hwnd` (with the windows it owns) over the other windows and
// activates it.
bool BringWindowToTop(HWND hwnd);
// Gives the window's picture room for `width` x `height` now, its memory already touched, so that a window
// about to grow to that size (the session window when the host's picture comes) grows in place instead of
// paying for a new picture then. Slow (it touches every page): call it off the window's thread. False when
// nothing was made: pictures not shared with the display, no memory, the window already as large, or a
// paint drawing on its picture.
bool ReserveWindowPicture(HWND hwnd, int width, int height);
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
bool GetClientRect(HWND hwnd, RECT* rect);  // (0, 0, width, height)
bool ClientToScreen(HWND hwnd, POINT* pt);
bool ScreenToClient(HWND hwnd, POINT* pt);
// Converts from `from`'s client coordinates to `to`'s (null means the screen).
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
bool AdjustWindowRectEx(RECT* rect, DWORD style, bool menu, DWORD ex_style);
int GetSystemMetrics(int index);
bool EnableWindow(HWND hwnd, bool enable);  // returns whether it was disabled before
bool IsWindowEnabled(HWND hwnd);
bool UpdateWindow(HWND hwnd);  // paints now when invalid

// --- window shapes ---
// The part of the window that shows and takes the pointer, in window coordinates (0, 0 is the window
// rectangle's top-left); null gives the whole window back. The window keeps a copy.
bool SetWindowRgn(HWND hwnd, const Region* region, bool redraw);
bool GetWindowRgn(HWND hwnd, Region* region);  // false when the window has none
// For a WS_EX_LAYERED top-level window: with LWA_COLORKEY, what it paints in `key` (children
// included) is cut out of it; with LWA_ALPHA, the whole window shows with `alpha` opacity.
bool SetLayeredWindowAttributes(HWND hwnd, COLORREF key, uint8_t alpha, DWORD flags);

// --- monitors ---
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
bool GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
// Show state and restored rectangle of a top-level window.
bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);

// --- scroll bars (state only: the viewer draws its own view, the bars are not drawn here) ---
bool ShowScrollBar(HWND hwnd, int bar, bool show);
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO& info, bool redraw);
bool GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
int SetScrollPos(HWND hwnd, int bar, int pos, bool redraw);
int GetScrollPos(HWND hwnd, int bar);
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, UINT flags);
inline constexpr UINT SW_INVALIDATE = 0x2, SW_ERASE = 0x4;

// --- messages ---
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // null window: this thread
// Fails (ERROR_INVALID_THREAD_ID) while the target thread has no message queue yet.
bool PostThreadMessage(DWORD thread_id, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exit_code);
// 1 for a message, 0 for WM_QUIT, -1 on error.
int GetMessage(MSG* msg, HWND hwnd = nullptr, UINT min_filter = 0, UINT max_filter = 0);
bool PeekMessage(MSG* msg, HWND hwnd, UINT min_filter, UINT max_filter, UINT remove);
// The screen position of the last mouse message this thread took from its queue.
POINT GetMessagePos();
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
// Number of a registered message: the same name gives the same number in every thread.
UINT RegisterWindowMessage(std::string_view name);
int16_t GetKeyState(int vk);  // as of the last key message this thread took from its queue
uint32_t GetKeyboardGroup();   // the keymap layout of that message (a Windows thread's input language)

// --- timers ---
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
bool KillTimer(HWND hwnd, UINT_PTR id);

// --- painting ---
bool InvalidateRect(HWND hwnd, const RECT* rect, bool erase);  // null rect: all of the client area
bool ValidateRect(HWND hwnd, const RECT* rect);
bool GetUpdateRect(HWND hwnd, RECT* rect, bool erase);
// The invalid part as the rectangles the next paint copies pictures into and shows; false when none.
bool GetUpdateRects(HWND hwnd, std::vector<RECT>* rects);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps);  // shows what was painted

// --- focus, activation, capture, cursor ---
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
bool SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
bool GetCursorPos(POINT* pt);
bool SetCursorPos(int x, int y);
HCURSOR LoadCursor(void* instance, uintptr_t id);  // the standard cursors (IDC_*)
// A cursor from a BGRA picture (the remote cursor shape); lives until DestroyCursor.
HCURSOR CreateCursorFromPicture(const class Surface& picture, POINT hotspot);
bool DestroyCursor(HCURSOR cursor);
HCURSOR SetCursor(HCURSOR cursor);  // applies to this thread's window under the pointer
HCURSOR GetCursor();

}  // namespace ui
