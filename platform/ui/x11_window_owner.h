#pragma once
// Which program shows the top-level window at a point of an X screen: the topmost viewable window
// there, its owner read from _NET_WM_PID (on the window or, under a window manager's frame, on its
// client) and that process's program file.
#include <string>

namespace ui {

// The program's absolute path; empty when there is no such window, it names no process, or the
// process cannot be read.
std::string X11ProgramOfWindowAt(const std::string& display, int x, int y);

}  // namespace ui
