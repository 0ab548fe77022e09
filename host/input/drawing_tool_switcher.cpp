#include "host/input/drawing_tool_switcher.h"

#include "base/text.h"
#include "host/app/host_loggers.h"
#include "host/app/os_facts.h"
#include "host/input/browser_executables.h"

namespace host {
namespace {

constexpr size_t kProcessNameUnits = 127;  // the name is copied into 128 units
constexpr size_t kTitleUnits = 511;        // the title is read into 512 units

bool Is(const std::u16string& process, std::initializer_list<std::u16string_view> names) {
  for (auto n : names) {
    if (EqualsIgnoreCaseW(process, n)) return true;
  }
  return false;
}

bool Has(const std::u16string& title, std::initializer_list<std::u16string_view> parts) {
  for (auto p : parts) {
    if (ContainsIgnoreCaseW(title, p)) return true;
  }
  return false;
}

const NameList kLasso = {u"Lasso Select"};
const NameList kPen = {u"Pen"};
const NameList kWhiteboardSelectNames = {u"Selection Mode", u"Lasso Select", u"Select", u"Lasso"};
const NameList kOneNoteSelectNames = {u"Lasso Select", u"Select", u"Selection"};
const NameList kJournalSelectNames = {u"Selection Mode", u"Select", u"Lasso"};

}  // namespace

DrawingToolSwitcher::DrawingToolSwitcher(DrawingToolSwitcherDeps deps)
    : deps_(std::move(deps)),
      ui_(deps_.automation, deps_.clock ? *deps_.clock : base::GetClock()),
      keys_(deps_.input, deps_.clock ? *deps_.clock : base::GetClock()),
      ctx_{ui_, keys_, caches_, [this] { return Foreground(); }},
      onenote_(ctx_),
      office_(ctx_) {}

ForegroundNames DrawingToolSwitcher::Foreground() {
  ForegroundNames names;
  const auto app = deps_.foreground ? deps_.foreground->Foreground() : std::nullopt;
  if (!app) return names;
  names.process = ToolSwitchImageName(app->image_name).substr(0, kProcessNameUnits);
  names.title = base::Utf8ToWide(app->title).substr(0, kTitleUnits);
  return names;
}

ToolHandler ToolHandlerFor(const std::u16string& p, const std::u16string& t) {
  const bool browser = IsBrowserImage(p);
  const bool frame_host = Is(p, {u"ApplicationFrameHost.exe"});
  if (Is(p, {u"Whiteboard.exe", u"MicrosoftWhiteboard.exe"}) || (!browser && Has(t, {u"Whiteboard"}))) {
    return ToolHandler::kWhiteboard;
  }
  if (Is(p, {u"mspaint.exe"})) return ToolHandler::kPaint;
  if (Is(p, {u"photoshop.exe", u"adobe photoshop.exe"})) return ToolHandler::kPhotoshop;
  if (Is(p, {u"POWERPNT.EXE"})) return ToolHandler::kPowerPoint;
  if (Is(p, {u"ONENOTE.EXE", u"ONENOTEM.EXE"})) return ToolHandler::kOneNoteDesktop;
  if (frame_host && Has(t, {u"OneNote"})) return ToolHandler::kOneNoteApp;
  if (frame_host && Has(t, {u"Journal"})) return ToolHandler::kJournal;
  if (frame_host && Has(t, {u"Paint"}) && !Has(t, {u"PowerPoint"})) return ToolHandler::kPaint;
  if (Is(p, {u"EXCEL.EXE"})) return ToolHandler::kExcel;
  if (!browser) return ToolHandler::kNone;
  if (Has(t, {u"Whiteboard"})) return ToolHandler::kBrowserWhiteboard;
  if (Has(t, {u"OneNote"})) return ToolHandler::kOneNoteWeb;
  // A slide show or presentation view has no drawing tools to switch.
  if (Has(t, {u"PowerPoint"}) && Has(t, {u"Slide", u"Presentation"})) return ToolHandler::kNone;
  if (Has(t, {u"PowerPoint", u".ppt"})) return ToolHandler::kPowerPointWeb;
  if (Has(t, {u".xlsx", u".xls", u"Excel"})) return ToolHandler::kExcelWeb;
  if (Has(t, {u"Office"})) return ToolHandler::kOfficeWeb;
  return ToolHandler::kNone;
}

SelectionCase SelectionCaseFor(const std::u16string& p, const std::u16string& t) {
  if (IsBrowserImage(p) && Has(t, {u"OneNote"})) return SelectionCase::kOneNoteWeb;
  if (Is(p, {u"Whiteboard.exe", u"MicrosoftWhiteboard.exe"}) || Has(t, {u"Whiteboard"})) return SelectionCase::kWhiteboard;
  if (Is(p, {u"ONENOTE.EXE", u"ONENOTEM.EXE"}) || (Is(p, {u"ApplicationFrameHost.exe"}) && Has(t, {u"OneNote"}))) {
    return SelectionCase::kOneNoteDesktop;
  }
  if (Has(t, {u"Journal"})) return SelectionCase::kJournal;
  return SelectionCase::kNone;
}

bool DrawingToolSwitcher::SwitchDrawingTool(bool eraser) {
  const ForegroundNames front = Foreground();
  WriteStylusLog(0, "REMOTE_STYLUS: tool switch eraser=%d exe=%s title=%s", eraser ? 1 : 0,
                 base::WideToUtf8(front.process).c_str(), base::WideToUtf8(front.title).c_str());
  switch (ToolHandlerFor(front.process, front.title)) {
    case ToolHandler::kNone: return false;
    case ToolHandler::kWhiteboard: return office_.WhiteboardToolHandler(eraser);
    case ToolHandler::kPaint: return office_.PaintToolHandler(eraser);
    case ToolHandler::kPhotoshop: return keys_.PhotoshopToolKey(eraser);
    case ToolHandler::kPowerPoint: return office_.PowerPointToolHandler(eraser);
    case ToolHandler::kOneNoteDesktop: return onenote_.OneNoteDesktopToolHandler(eraser);
    case ToolHandler::kOneNoteApp: return onenote_.OneNoteAppToolHandler(eraser);
    case ToolHandler::kJournal: return onenote_.JournalToolHandler(eraser);
    case ToolHandler::kExcel: return office_.ExcelToolHandler(eraser);
    case ToolHandler::kBrowserWhiteboard: return office_.BrowserWhiteboardToolHandler(eraser);
    case ToolHandler::kOneNoteWeb: return onenote_.OneNoteWebToolHandler(eraser);
    case ToolHandler::kPowerPointWeb: return office_.PowerPointWebToolHandler(eraser);
    case ToolHandler::kExcelWeb: return office_.ExcelWebToolHandler(eraser);
    case ToolHandler::kOfficeWeb: return office_.OfficeWebToolHandler(eraser);
  }
  return false;
}

bool DrawingToolSwitcher::SwitchSelectionMode(bool selecting) {
  const ForegroundNames front = Foreground();
  WriteStylusLog(0, "REMOTE_STYLUS: selection switch selecting=%d exe=%s title=%s", selecting ? 1 : 0,
                 base::WideToUtf8(front.process).c_str(), base::WideToUtf8(front.title).c_str());
  const SelectionCase which = SelectionCaseFor(front.process, front.title);
  if (!selecting) {
    if (which != SelectionCase::kOneNoteWeb) return SwitchDrawingTool(false);
    keys_.TapKey(kVkEscape);
    ui_.clock().SleepMs(20);
    for (const char16_t* name : {u"Pen", u"Pencil", u"Highlighter"}) {
      if (ui_.ActivateOnDrawTab({name})) {
        ui_.clock().SleepMs(30);
        ui_.ActivateOnDrawTab({name});
        return true;
      }
    }
    return SwitchDrawingTool(false);
  }
  switch (which) {
    case SelectionCase::kOneNoteWeb:
      if (ui_.ActivateOnDrawTab(kLasso)) return true;
      return ui_.SwitchToolByAutomation(true, kPen, kLasso, {u"Draw", u"Tools"}, true, false);
    case SelectionCase::kWhiteboard:
      if (ui_.SwitchToolOnDrawTab(true, kPen, kWhiteboardSelectNames)) return true;
      return ui_.SwitchToolByAutomation(true, kPen, kWhiteboardSelectNames, {u"Draw", u"Tools", u"More menu"}, true, true);
    case SelectionCase::kOneNoteDesktop:
      if (ui_.SwitchToolOnDrawTab(true, kPen, kOneNoteSelectNames)) return true;
      return ui_.SwitchToolByAutomation(true, kPen, kOneNoteSelectNames, {u"Draw", u"Tools"}, true, true);
    case SelectionCase::kJournal:
      return ui_.SwitchToolByAutomation(true, kPen, kJournalSelectNames, {u"Draw", u"Tools", u"More menu"}, true, true);
    case SelectionCase::kNone:
      return false;
  }
  return false;
}

}  // namespace host
