#pragma once
// Makes the drawing application in front follow the remote pen: it recognises the application by its
// executable and title and hands the eraser, lasso or pen to that application's handler. Runs on the
// stylus listener thread inside pen injection; the tool caches live as long as this object, which the
// host keeps for its whole run.
#include "host/input/drawing_tool_switch.h"
#include "host/input/onenote_journal_tool_handlers.h"
#include "host/input/whiteboard_office_tool_handlers.h"
#include "platform/automation/automation.h"
#include "platform/input/foreground_probe.h"

namespace host {

// Which handler a foreground window gets for the eraser and the pen; kNone: nothing is switched.
enum class ToolHandler {
  kNone, kWhiteboard, kPaint, kPhotoshop, kPowerPoint, kOneNoteDesktop, kOneNoteApp, kJournal, kExcel,
  kBrowserWhiteboard, kOneNoteWeb, kPowerPointWeb, kExcelWeb, kOfficeWeb,
};
ToolHandler ToolHandlerFor(const std::u16string& process, const std::u16string& title);

// Which lasso switch a foreground window gets.
enum class SelectionCase { kNone, kOneNoteWeb, kWhiteboard, kOneNoteDesktop, kJournal };
SelectionCase SelectionCaseFor(const std::u16string& process, const std::u16string& title);

struct DrawingToolSwitcherDeps {
  platform::automation::AutomationFactory automation;  // empty: no automation
  platform::input::InputInjector* input = nullptr;     // null: keystrokes are refused
  platform::input::ForegroundProbe* foreground = nullptr;
  base::Clock* clock = nullptr;
};

class DrawingToolSwitcher {
 public:
  explicit DrawingToolSwitcher(DrawingToolSwitcherDeps deps);
  DrawingToolSwitcher(const DrawingToolSwitcher&) = delete;
  DrawingToolSwitcher& operator=(const DrawingToolSwitcher&) = delete;

  // True when the application's handler reports the tool switched.
  bool SwitchDrawingTool(bool eraser);
  bool SwitchSelectionMode(bool selecting);

  // What pen injection calls.
  IDrawingToolSwitch& seam() { return seam_; }
  const ToolCaches& caches() const { return caches_; }
  ForegroundNames Foreground();

 private:
  class Seam final : public IDrawingToolSwitch {
   public:
    explicit Seam(DrawingToolSwitcher& s) : s_(s) {}
    void SwitchDrawingTool(bool eraser) override { s_.SwitchDrawingTool(eraser); }
    void SwitchSelectionMode(bool selecting) override { s_.SwitchSelectionMode(selecting); }

   private:
    DrawingToolSwitcher& s_;
  };

  DrawingToolSwitcherDeps deps_;
  ToolCaches caches_;
  ControlActivation ui_;
  ToolSwitchKeys keys_;
  ToolSwitchContext ctx_;
  OneNoteJournalToolHandlers onenote_;
  WhiteboardOfficeToolHandlers office_;
  Seam seam_{*this};
};

}  // namespace host
