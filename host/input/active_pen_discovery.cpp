#include "host/input/active_pen_discovery.h"

#include <cwctype>

#include "base/text.h"
#include "host/app/host_loggers.h"
#include "host/app/os_facts.h"

namespace host {
namespace {

using platform::automation::ToggleState;

constexpr std::u16string_view kGenericToolWords[] = {u"Pen", u"Pencil", u"Ink", u"Highlighter", u"Highlight", u"Marker", u"Brush"};
constexpr std::u16string_view kStateMarkers[] = {u" pressed=", u" readonly=", u" expanded=", u" multiline=", u" multiselectable=",
                                                 u" required=", u" hasactions=", u" aria-", u" role="};
constexpr std::u16string_view kActiveMarkers[] = {u"selected", u"pressed", u"active", u"aria-selected=true",
                                                  u"aria-pressed=true", u"aria-checked=true"};
constexpr ControlKind kPenKinds[] = {ControlKind::kButton, ControlKind::kMenuItem, ControlKind::kSplitButton,
                                     ControlKind::kListItem, ControlKind::kRadioButton, ControlKind::kCustom};

template <size_t N>
bool ContainsAny(std::u16string_view text, const std::u16string_view (&parts)[N]) {
  for (auto p : parts) {
    if (ContainsIgnoreCaseW(text, p)) return true;
  }
  return false;
}

bool ContainsAny(std::u16string_view text, std::initializer_list<std::u16string_view> parts) {
  for (auto p : parts) {
    if (ContainsIgnoreCaseW(text, p)) return true;
  }
  return false;
}

// The best candidate: a later one must score strictly higher than the one kept.
struct Best {
  std::u16string text;
  int32_t score = -1;
  void Offer(std::u16string candidate, int32_t s) {
    if (s > score) {
      score = s;
      text = std::move(candidate);
    }
  }
  bool found() const { return !text.empty() && score > -1; }
};

std::u16string CleanLabel(Element& e) { return StripStateText(GetToolLabel(e)); }

}  // namespace

bool IsGenericToolName(std::u16string_view name) {
  if (name.empty()) return true;
  for (auto w : kGenericToolWords) {
    if (EqualsIgnoreCaseW(name, w)) return true;
  }
  return false;
}

bool IsHighlighterName(std::u16string_view name) { return ContainsAny(name, {u"Highlighter", u"Highlight", u"Marker"}); }

std::u16string GetToolLabel(Element& e) {
  std::u16string label = GetElementLabel(e);
  if (!IsGenericToolName(label)) return label;
  if (auto help = GetElementHelpText(e); !help.empty() && !EqualsIgnoreCaseW(help, label)) return help;
  if (auto status = GetElementItemStatus(e); !status.empty() && !EqualsIgnoreCaseW(status, label)) return status;
  return label;
}

std::u16string TrimWhitespace(std::u16string_view text) {
  auto space = [](char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
  size_t begin = 0, end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::u16string StripStateText(std::u16string_view text) {
  if (text.empty()) return {};
  size_t cut = std::u16string_view::npos;
  for (auto marker : kStateMarkers) cut = std::min(cut, text.find(marker));
  return TrimWhitespace(cut == std::u16string_view::npos ? text : text.substr(0, cut));
}

int32_t ScoreToolName(std::u16string_view text) {
  if (text.empty()) return -1;
  int32_t score = static_cast<int32_t>(text.size());
  if (text.find(u':') != std::u16string_view::npos) score += 100;
  if (text.find(u',') != std::u16string_view::npos) score += 20;
  if (ContainsIgnoreCaseW(text, u"mm")) score += 30;
  if (IsGenericToolName(text)) score -= 80;
  return score;
}

bool IsPenToolName(std::u16string_view text) {
  if (text.empty()) return false;
  if (ContainsAny(text, {u"Eraser", u"Erase", u"Rubber"})) return false;
  if (EqualsIgnoreCaseW(text, u"Draw") || EqualsIgnoreCaseW(text, u"Tools")) return false;
  if (ContainsIgnoreCaseW(text, u"mm")) return true;
  return ContainsAny(text, {u"Pen", u"Pencil", u"Highlighter", u"Highlight", u"Marker", u"Brush", u"Ink"});
}

bool IsValidWebPenName(std::u16string_view text) {
  if (text.empty()) return false;
  if (ContainsAny(text, {u"xppen", u"stylus", u"battery-free", u"bookmark", u"tab", u"chrome", u"google"})) return false;
  return ContainsAny(text, {u"Pen:", u"Pen", u"Pencil", u"Highlighter", u"Highlight", u"Marker", u"Ink"});
}

bool IsElementActive(Element& e) {
  // The SelectionItem's IsSelected value stands for both the property read and the pattern's answer.
  if (auto selected = e.IsSelected(); selected && *selected) return true;
  if (e.HasToggle()) {
    if (auto state = e.GetToggleState(); state && *state == ToggleState::kOn) return true;
  }
  if (auto legacy = e.LegacyState(); legacy && (*legacy & (platform::automation::kLegacyStateChecked |
                                                           platform::automation::kLegacyStatePressed |
                                                           platform::automation::kLegacyStateSelected))) {
    return true;
  }
  return ContainsAny(DescribeElement(e), kActiveMarkers);
}

bool FindSelectedToolInContainers(Automation& automation, Element& root, std::u16string& cache) {
  auto all = automation.FindAll(root, std::nullopt, kToolSearchLimit);
  if (!all) return false;
  Best best;
  const size_t n = std::min(all->size(), kToolSearchLimit);
  for (size_t i = 0; i < n; ++i) {
    auto selection = (*all)[i]->GetSelection();
    if (!selection) continue;
    for (auto& item : *selection) {
      std::u16string text = CleanLabel(*item);
      if (IsPenToolName(text)) {
        const int32_t score = ScoreToolName(text);
        best.Offer(std::move(text), score);
      }
    }
  }
  if (!best.found()) return false;
  cache = best.text;
  WriteStylusLog(0, "REMOTE_STYLUS: cached tool from selection container = %s", base::WideToUtf8(cache).c_str());
  return true;
}

void CacheActivePenName(ControlActivation& ui, const NameList& pen_names, std::u16string& cache) {
  ui.WithForegroundRoot([&](Automation& a, Element& root) {
    for (ControlKind kind : {ControlKind::kTabItem, ControlKind::kButton, ControlKind::kMenuItem}) {
      ActivateMatchingControl(a, root, {u"Draw"}, kind, kDrawTabSearchLimit, false);
    }
    ui.clock().SleepMs(30);

    Best best;
    for (ControlKind kind : kPenKinds) {
      auto found = a.FindAll(root, kind, 0);
      if (!found) continue;
      for (auto& e : *found) {
        const std::u16string description = DescribeElement(*e);
        std::u16string text = CleanLabel(*e);
        if (text.empty()) text = description;
        bool names_pen = false;
        for (const auto& name : pen_names) {
          if (!name.empty() && ContainsIgnoreCaseW(description, name)) names_pen = true;
        }
        if (names_pen && IsElementActive(*e)) {
          const int32_t score = ScoreToolName(text);
          best.Offer(std::move(text), score);
        }
      }
    }
    if (best.found()) {
      cache = best.text;
      WriteStylusLog(0, "REMOTE_STYLUS: cached pen name = %s", base::WideToUtf8(cache).c_str());
      return true;
    }
    if (FindSelectedToolInContainers(a, root, cache)) return true;

    auto all = a.FindAll(root, std::nullopt, 0);
    if (!all) return false;
    for (auto& e : *all) {
      if (!IsElementActive(*e)) continue;
      std::u16string text = CleanLabel(*e);
      if (IsPenToolName(text)) {
        const int32_t score = ScoreToolName(text);
        best.Offer(std::move(text), score);
      }
    }
    if (!best.found()) return false;
    cache = best.text;
    WriteStylusLog(0, "REMOTE_STYLUS: cached tool fallback name = %s", base::WideToUtf8(cache).c_str());
    return true;
  });
}

}  // namespace host
