#pragma once
// The session's two windows: the frame ("KVTMDI_Window"), hub of keys, activation and geometry, and
// the display ("RodoveVaveroViewerWindow") inside it, which carries the remote picture, the pointer
// and the session timers. Each finds its session through its user data (an ISessionWindowHost*);
// without one every message gets default handling.
#include "platform/ui/ui_types.h"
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

// Places the display in the frame for the current view (restore, maximise, resize).
void PlaceDisplayInFrame(ISessionWindowHost& host, bool apply_fill_rule);

// Forgets the last pointer position handed on (a new session in the process).
void ResetLastPointerPosition();

}  // namespace viewer
