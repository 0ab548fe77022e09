#include "host/input/onenote_journal_tool_handlers.h"

#include "base/text.h"
#include "host/app/host_loggers.h"
#include "host/input/active_pen_discovery.h"

namespace host {
namespace {

const NameList kOneNoteCacheNames = {u"Pen:", u"Pen", u"Highlighter", u"Highlight", u"Marker", u"Ink"};
const NameList kOneNoteDesktopPenNames = {u"Pen:", u"Pencil", u"Highlighter", u"Highlight", u"Marker", u"Ink"};
const NameList kOneNoteDesktopEraserNames = {u"Eraser",       u"Erase",         u"Stroke Eraser", u"Erase by Stroke",
                                             u"Small Eraser", u"Medium Eraser", u"Large Eraser"};
const NameList kOneNoteDesktopTabNames = {u"Draw", u"Tools", u"Ink", u"Eraser", u"Pen"};
const NameList kOneNoteAppPenNames = {u"Pen", u"Pen:", u"Highlighter", u"Highlight", u"Marker", u"Ink"};
const NameList kOneNoteAppTabNames = {u"Draw", u"Tools", u"Ink"};
const NameList kShortEraserNames = {u"Eraser", u"Erase"};
const NameList kJournalCacheNames = {u"Pen:", u"Pen", u"Pencil", u"Highlighter", u"Highlight", u"Marker", u"Writing", u"Ink"};
const NameList kJournalPenNames = {u"Pen", u"Highlighter", u"Highlight", u"Marker", u"Draw", u"Writing"};
const NameList kJournalTabNames = {u"Draw", u"Tools", u"Pen", u"Eraser"};

// The cached name first, then the list.
NameList CachedFirst(const std::u16string& cached, const NameList& list) {
  NameList out{cached};
  out.insert(out.end(), list.begin(), list.end());
  return out;
}

std::string Utf8(const std::u16string& s) { return base::WideToUtf8(s); }

}  // namespace

bool OneNoteJournalToolHandlers::OneNoteDesktopToolHandler(bool eraser) {
  WriteStylusLog(0, "REMOTE_STYLUS: OneNote desktop handler eraser=%d", eraser ? 1 : 0);
  auto& cache = ctx_.caches.onenote;
  if (eraser) {
    CacheActivePenName(ctx_.ui, kOneNoteCacheNames, cache);
  } else if (!cache.empty() &&
             ctx_.ui.SwitchToolOnDrawTab(false, CachedFirst(cache, kOneNoteDesktopPenNames), kShortEraserNames)) {
    WriteStylusLog(0, "REMOTE_STYLUS: OneNote restored cached pen = %s", Utf8(cache).c_str());
    return true;
  }
  if (ctx_.ui.SwitchToolOnDrawTab(eraser, kOneNoteDesktopPenNames, kOneNoteDesktopEraserNames)) {
    WriteStylusLog(0, "REMOTE_STYLUS: OneNote desktop Draw-tab UIA switch success eraser=%d", eraser ? 1 : 0);
    return true;
  }
  if (ctx_.ui.SwitchToolByAutomation(eraser, kOneNoteDesktopPenNames, kOneNoteDesktopEraserNames, kOneNoteDesktopTabNames,
                                     true, true)) {
    WriteStylusLog(0, "REMOTE_STYLUS: OneNote desktop direct UIA switch success eraser=%d", eraser ? 1 : 0);
    return true;
  }
  if (AllowVisibleShortcuts()) {
    WriteStylusLog(0, "REMOTE_STYLUS: OneNote desktop keyboard fallback eraser=%d", eraser ? 1 : 0);
    return ctx_.keys.OneNoteKeyTipFallback(eraser);
  }
  WriteStylusLog(0, "REMOTE_STYLUS: OneNote desktop switch failed eraser=%d", eraser ? 1 : 0);
  return false;
}

bool OneNoteJournalToolHandlers::OneNoteAppToolHandler(bool eraser) {
  WriteStylusLog(0, "REMOTE_STYLUS: OneNote via ApplicationFrameHost handler");
  auto& cache = ctx_.caches.onenote;
  if (eraser) {
    CacheActivePenName(ctx_.ui, kOneNoteCacheNames, cache);
  } else if (!cache.empty() && ctx_.ui.SwitchToolOnDrawTab(false, CachedFirst(cache, kOneNoteCacheNames), kShortEraserNames)) {
    return true;
  }
  if (ctx_.ui.SwitchToolOnDrawTab(eraser, kOneNoteAppPenNames, kShortEraserNames)) return true;
  return ctx_.ui.SwitchToolByAutomation(eraser, kOneNoteAppPenNames, kShortEraserNames, kOneNoteAppTabNames, true, true);
}

bool OneNoteJournalToolHandlers::OneNoteWebToolHandler(bool eraser) {
  auto& cache = ctx_.caches.onenote_web;
  if (!eraser) {
    if (!cache.empty() && ctx_.ui.ActivateOnDrawTab({cache})) {
      WriteStylusLog(0, "REMOTE_STYLUS: OneNote web restored cached pen = %s", Utf8(cache).c_str());
      return true;
    }
    if (ctx_.ui.ActivateOnDrawTab({u"Pen"}) || ctx_.ui.ActivateOnDrawTab({u"Pencil"})) return true;
    return ctx_.ui.ActivateOnDrawTab({u"Highlighter"});
  }
  CacheActivePenName(ctx_.ui, kOneNoteCacheNames, cache);
  if (!IsValidWebPenName(cache)) {
    WriteStylusLog(0, "REMOTE_STYLUS: OneNote web ignored invalid cached tool = %s", Utf8(cache).c_str());
    cache.clear();
  }
  return ctx_.ui.ActivateOnDrawTab({u"Eraser"}) || ctx_.ui.ActivateOnDrawTab({u"Erase"});
}

bool OneNoteJournalToolHandlers::JournalToolHandler(bool eraser) {
  auto& cache = ctx_.caches.journal;
  if (eraser) {
    CacheActivePenName(ctx_.ui, kJournalCacheNames, cache);
  } else if (!cache.empty()) {
    if (ctx_.ui.SwitchToolByAutomation(false, {cache}, kShortEraserNames, kJournalTabNames, true, true)) {
      WriteStylusLog(0, "REMOTE_STYLUS: Journal restored cached pen = %s", Utf8(cache).c_str());
      return true;
    }
    if (ctx_.ui.SwitchToolByAutomation(false, CachedFirst(cache, kJournalCacheNames), kShortEraserNames, kJournalTabNames,
                                       true, true)) {
      return true;
    }
  }
  return ctx_.ui.SwitchToolByAutomation(eraser, kJournalPenNames, kShortEraserNames, kJournalTabNames, true, true);
}

}  // namespace host
