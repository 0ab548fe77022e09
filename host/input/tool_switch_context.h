#pragma once
// What the drawing-tool handlers share: the automation steps, the keystrokes, the five tool caches and
// the foreground probe. Everything runs on the stylus listener thread, so nothing here is locked.
#include <functional>
#include <string>

#include "host/input/control_activation.h"
#include "host/input/tool_switch_keys.h"

namespace host {

// The pen-like tool that was active in each application family when the eraser was last chosen;
// empty until found, kept for the whole process.
struct ToolCaches {
  std::u16string whiteboard;          // WhiteboardToolCache
  std::u16string onenote;             // OneNoteToolCache: desktop OneNote and the OneNote app
  std::u16string onenote_web;         // OneNoteWebToolCache
  std::u16string browser_whiteboard;  // BrowserWhiteboardToolCache
  std::u16string journal;             // JournalToolCache
};

// The foreground window as the switching sees it: the executable's name as ToolSwitchImageName gives
// it (at most 127 units) and the title (at most 511 units); both empty when nothing is in front.
struct ForegroundNames {
  std::u16string process;
  std::u16string title;
};

struct ToolSwitchContext {
  ControlActivation& ui;
  ToolSwitchKeys& keys;
  ToolCaches& caches;
  std::function<ForegroundNames()> foreground;
};

}  // namespace host
