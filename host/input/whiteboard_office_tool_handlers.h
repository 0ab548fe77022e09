#pragma once
// Whiteboard (its own Alt shortcuts; its highlighter restored by name), Whiteboard in a browser,
// Paint, PowerPoint, Excel and other Office pages between eraser and pen.
#include "host/input/tool_switch_context.h"

namespace host {

class WhiteboardOfficeToolHandlers {
 public:
  explicit WhiteboardOfficeToolHandlers(ToolSwitchContext& ctx) : ctx_(ctx) {}

  bool WhiteboardToolHandler(bool eraser);
  bool PaintToolHandler(bool eraser);
  bool PowerPointToolHandler(bool eraser);
  bool PowerPointWebToolHandler(bool eraser) { return PowerPointToolHandler(eraser); }
  bool ExcelToolHandler(bool eraser);
  bool ExcelWebToolHandler(bool eraser);
  bool BrowserWhiteboardToolHandler(bool eraser);
  bool OfficeWebToolHandler(bool eraser);

 private:
  ToolSwitchContext& ctx_;
};

}  // namespace host
