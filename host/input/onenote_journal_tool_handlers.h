#pragma once
// OneNote (the desktop program, the app in its frame host, the web page) and Journal between eraser
// and pen: each remembers the active pen before the eraser and restores exactly that pen afterwards,
// falling back to generic pen names, to opening the application's tabs first and, for desktop
// OneNote when the environment allows it, to the ribbon key tips.
#include "host/input/tool_switch_context.h"

namespace host {

class OneNoteJournalToolHandlers {
 public:
  explicit OneNoteJournalToolHandlers(ToolSwitchContext& ctx) : ctx_(ctx) {}

  bool OneNoteDesktopToolHandler(bool eraser);
  bool OneNoteAppToolHandler(bool eraser);
  bool OneNoteWebToolHandler(bool eraser);
  bool JournalToolHandler(bool eraser);

 private:
  ToolSwitchContext& ctx_;
};

}  // namespace host
