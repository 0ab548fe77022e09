#pragma once
// The session's two windows: the frame ("KVTMDI_Window"), hub of keys, activation and geometry, and
// the display ("RodoveVaveroViewerWindow") inside it, which carries the remote picture, the pointer
// and the session timers. Each finds its session through its user data (an ISessionWindowHost*);
// without one every message gets default handling.
#include <cstddef>
#include <string>

#include "platform/ui/ui_types.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {

inline constexpr const char* kFrameWindowClass = "KVTMDI_Window";
inline constexpr const char* kDisplayWindowClass = "RodoveVaveroViewerWindow";
inline constexpr const char* kDisplayWindowTitle = "ZAV Viewer";

// Registers both classes (again is harmless).
bool RegisterSessionWindowClasses();

ui::LRESULT SessionFrameWndProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
ui::LRESULT SessionDisplayWndProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);

// The frame's keyboard part (key, character, system key, input-method and hook messages); sets
// `handled` when the message was one of them.
ui::LRESULT HandleFrameKeyboard(ISessionWindowHost& host, ui::HWND hwnd, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp,
                                bool* handled);

// The Original view's scrolling: the state is the display's bars and the session's positions.
// ScrollDisplay moves by the requested amounts after clamping (false when nothing moves);
// UpdateScrollBars pushes the positions to both bars; ScrollRequest is a WM_HSCROLL or WM_VSCROLL of
// the frame or the display.
bool ScrollDisplay(ISessionWindowHost& host, int dx, int dy);
void UpdateScrollBars(ISessionWindowHost& host);
void ScrollRequest(ISessionWindowHost& host, ui::UINT msg, ui::WPARAM wp);

// Places the display in the frame for the current view (restore, maximise, resize).
void PlaceDisplayInFrame(ISessionWindowHost& host, bool apply_fill_rule);
// How the display window's pointer positions map to the host's screen.
PointerView BuildPointerView(ISessionWindowHost& host, ui::HWND display);

inline constexpr int kConnectingBannerText = 187;
inline constexpr char kConnectingBannerFormat[] = "Connecting to %s";
inline constexpr size_t kConnectingBannerMax = 511;
inline constexpr int kWaitingForHostUserText = 188;
inline constexpr char kWaitingForHostUserDefault[] = "Waiting for remote user to respond to the connection request...";
inline constexpr char kAdminReconnectBanner[] =
    "Establishing remote connection as Admin. Ask user to grant permission in the User Account Control popup.";
inline constexpr char kAdminConsentBanner[] =
    "Requested system privilege for remote access. Waiting for remote user to grant permission.";

// The "Connecting to" banner: the language text with the host's description in its one "%s", or the
// English text when the language text is not of that form.
std::string FormatConnectingBanner(const std::string& language_text, const std::string& host_description);
// The host's administrator-consent notices: the whole picture while the user asked to reconnect as
// administrator, else a band over its bottom 90 pixels.
void PaintAdminBanner(ui::HDC dc, const ui::RECT& client, bool reconnect_as_admin);

// Forgets the last pointer position handed on (a new session in the process).
void ResetLastPointerPosition();

}  // namespace viewer
