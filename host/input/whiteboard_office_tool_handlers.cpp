#include "host/input/whiteboard_office_tool_handlers.h"

#include "base/text.h"
#include "host/app/host_loggers.h"
#include "host/app/os_facts.h"
#include "host/input/active_pen_discovery.h"

namespace host {
namespace {

const NameList kWhiteboardCacheNames = {u"Highlighter", u"Highlight", u"Marker", u"Pen:", u"Pen", u"Pencil", u"Ink"};
const NameList kWhiteboardHighlighterNames = {u"Highlighter", u"Highlight", u"Marker", u"Ink"};
const NameList kWhiteboardTabNames = {u"Draw", u"Tools", u"Pen", u"Highlighter"};
const NameList kWhiteboardEraserNames = {u"Eraser", u"Erase"};
const NameList kEraserNames = {u"Eraser", u"Erase", u"Rubber"};
const NameList kPaintPenNames = {u"Pencil", u"Brushes", u"Brush", u"Marker", u"Ink"};
const NameList kPowerPointPenNames = {u"Pen", u"Pencil", u"Ballpoint", u"Highlighter", u"Highlight", u"Marker", u"Ink"};
const NameList kPenNames = {u"Pen", u"Pencil", u"Highlighter", u"Highlight", u"Marker", u"Ink"};
const NameList kExcelWebEraserNames = {u"Eraser", u"Erase", u"Rubber", u"Stroke Eraser", u"Erase by Stroke", u"Point Eraser"};
const NameList kBrowserWhiteboardCacheNames = {u"Pen:", u"Pen", u"Highlighter", u"Highlight", u"Marker", u"Ink"};
const NameList kOfficeWebPenNames = {u"Pen", u"Highlighter", u"Highlight", u"Marker", u"Draw", u"Ink"};
const NameList kOfficeWebTabNames = {u"Tools", u"Pointer", u"Pen", u"More", u"Options"};

}  // namespace

bool WhiteboardOfficeToolHandlers::WhiteboardToolHandler(bool eraser) {
  const std::u16string process = ctx_.foreground().process;
  const bool whiteboard_app =
      EqualsIgnoreCaseW(process, u"Whiteboard.exe") || EqualsIgnoreCaseW(process, u"MicrosoftWhiteboard.exe");
  auto& cache = ctx_.caches.whiteboard;
  if (eraser) {
    CacheActivePenName(ctx_.ui, kWhiteboardCacheNames, cache);
    return ctx_.keys.SendAltChord('X');
  }
  if (whiteboard_app && !cache.empty() && IsHighlighterName(cache)) {
    if (ContainsIgnoreCaseW(cache, u"Alt+I")) {
      WriteStylusLog(0, "REMOTE_STYLUS: Whiteboard restoring highlighter via Alt+I");
      return ctx_.keys.SendAltChord('I');
    }
    NameList names{cache};
    names.insert(names.end(), kWhiteboardHighlighterNames.begin(), kWhiteboardHighlighterNames.end());
    if (ctx_.ui.SwitchToolByAutomation(false, names, kWhiteboardEraserNames, kWhiteboardTabNames, true, true)) {
      WriteStylusLog(0, "REMOTE_STYLUS: Whiteboard restored tool = %s", base::WideToUtf8(cache).c_str());
      return true;
    }
  }
  return ctx_.keys.SendAltChord('W');
}

bool WhiteboardOfficeToolHandlers::PaintToolHandler(bool eraser) {
  if (ctx_.ui.SwitchToolByAutomation(eraser, kPaintPenNames, kEraserNames, {}, false, true)) return true;
  return eraser ? ctx_.keys.TapKey('E') : false;
}

bool WhiteboardOfficeToolHandlers::PowerPointToolHandler(bool eraser) {
  return ctx_.ui.SwitchToolOnDrawTab(eraser, kPowerPointPenNames, kEraserNames);
}

bool WhiteboardOfficeToolHandlers::ExcelToolHandler(bool eraser) {
  return ctx_.ui.SwitchToolOnDrawTab(eraser, kPenNames, kEraserNames);
}

bool WhiteboardOfficeToolHandlers::ExcelWebToolHandler(bool eraser) {
  return ctx_.ui.SwitchToolOnDrawTab(eraser, kPenNames, kExcelWebEraserNames);
}

bool WhiteboardOfficeToolHandlers::BrowserWhiteboardToolHandler(bool eraser) {
  auto& cache = ctx_.caches.browser_whiteboard;
  if (eraser) {
    CacheActivePenName(ctx_.ui, kBrowserWhiteboardCacheNames, cache);
  } else if (!cache.empty() && ctx_.ui.SwitchToolByAutomation(false, {cache}, kEraserNames, {}, false, false)) {
    WriteStylusLog(0, "REMOTE_STYLUS: browser Whiteboard restored cached tool = %s", base::WideToUtf8(cache).c_str());
    return true;
  }
  const bool ok = ctx_.ui.SwitchToolByAutomation(eraser, kPenNames, kEraserNames, {}, false, false);
  WriteStylusLog(0, "REMOTE_STYLUS: browser Whiteboard strict switch eraser=%d ok=%d", eraser ? 1 : 0, ok ? 1 : 0);
  return ok;
}

bool WhiteboardOfficeToolHandlers::OfficeWebToolHandler(bool eraser) {
  return ctx_.ui.SwitchToolByAutomation(eraser, kOfficeWebPenNames, kWhiteboardEraserNames, kOfficeWebTabNames, true, true);
}

}  // namespace host
