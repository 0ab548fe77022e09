#include "host/input/control_activation.h"

#include "host/app/os_facts.h"

namespace host {
namespace {

using platform::automation::ToggleState;

bool NameMatches(const std::u16string& name, const NameList& names, bool exact) {
  for (const auto& entry : names) {
    if (entry.empty()) continue;
    if (exact ? EqualsIgnoreCaseW(name, entry) : ContainsIgnoreCaseW(name, entry)) return true;
  }
  return false;
}

// Invoke, else Select, else Toggle; a toggle already on (or indeterminate) counts and stays as it is.
// The calls' own results are not looked at: the control was found and offered the pattern.
bool Activate(Element& e) {
  if (e.HasInvoke()) {
    e.Invoke();
    return true;
  }
  if (e.HasSelectionItem()) {
    e.Select();
    return true;
  }
  if (e.HasToggle()) {
    const auto state = e.GetToggleState();
    if (!state || *state == ToggleState::kOff) e.Toggle();
    return true;
  }
  return false;
}

const NameList kDraw = {u"Draw"};

}  // namespace

std::u16string GetElementName(Element& e) { return e.Name(); }
std::u16string GetElementHelpText(Element& e) { return e.HelpText(); }
std::u16string GetElementItemStatus(Element& e) { return e.ItemStatus(); }
std::u16string GetElementAriaProperties(Element& e) { return e.AriaProperties(); }

std::u16string DescribeElement(Element& e) {
  std::u16string out;
  for (const auto& part : {GetElementName(e), GetElementHelpText(e), GetElementItemStatus(e), GetElementAriaProperties(e)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += u' ';
    out += part;
  }
  return out;
}

std::u16string GetElementLabel(Element& e) {
  if (auto name = GetElementName(e); !name.empty()) return name;
  if (auto help = GetElementHelpText(e); !help.empty()) return help;
  return GetElementItemStatus(e);
}

bool ActivateMatchingControl(Automation& automation, Element& root, const NameList& names, ControlKind kind,
                             size_t max_count, bool exact) {
  auto found = automation.FindAll(root, kind, max_count);
  if (!found) return false;
  const size_t n = std::min(found->size(), max_count);
  for (size_t i = 0; i < n; ++i) {
    Element& e = *(*found)[i];
    if (NameMatches(GetElementName(e), names, exact) && Activate(e)) return true;
  }
  return false;
}

bool ActivateNamedControl(Automation& automation, Element& root, const NameList& names, size_t max_count, bool exact,
                          bool wide_kinds) {
  static constexpr ControlKind kKinds[] = {ControlKind::kButton, ControlKind::kMenuItem, ControlKind::kSplitButton,
                                           ControlKind::kListItem, ControlKind::kRadioButton};
  for (ControlKind kind : kKinds) {
    if (ActivateMatchingControl(automation, root, names, kind, max_count, exact)) return true;
  }
  if (!wide_kinds) return false;
  return ActivateMatchingControl(automation, root, names, ControlKind::kHyperlink, max_count, exact) ||
         ActivateMatchingControl(automation, root, names, ControlKind::kCustom, max_count, exact);
}

bool ControlActivation::WithForegroundRoot(const std::function<bool(Automation&, Element&)>& steps) {
  auto automation = factory_ ? factory_() : nullptr;
  if (!automation) return false;
  auto root = automation->ForegroundRoot();
  if (!root) return false;
  return steps(*automation, *root);
}

bool ControlActivation::SwitchToolByAutomation(bool eraser, const NameList& pen_names, const NameList& eraser_names,
                                               const NameList& tab_names, bool open_tabs, bool wide_kinds) {
  const NameList& wanted = eraser ? eraser_names : pen_names;
  return WithForegroundRoot([&](Automation& a, Element& root) {
    bool ok = ActivateNamedControl(a, root, wanted, kToolSearchLimit, false, wide_kinds);
    if (!ok && open_tabs && !tab_names.empty()) {
      for (ControlKind kind : {ControlKind::kTabItem, ControlKind::kButton, ControlKind::kMenuItem}) {
        ActivateMatchingControl(a, root, tab_names, kind, kToolSearchLimit, false);
      }
      clock_.SleepMs(kWaitAfterTabsMs);
      ok = ActivateNamedControl(a, root, wanted, kToolSearchLimit, false, wide_kinds);
    }
    return ok;
  });
}

bool ControlActivation::SwitchToolOnDrawTab(bool eraser, const NameList& pen_names, const NameList& eraser_names) {
  const NameList& wanted = eraser ? eraser_names : pen_names;
  return WithForegroundRoot([&](Automation& a, Element& root) {
    const bool opened = ActivateMatchingControl(a, root, kDraw, ControlKind::kTabItem, kDrawTabSearchLimit, false) ||
                        ActivateMatchingControl(a, root, kDraw, ControlKind::kButton, kDrawTabSearchLimit, false) ||
                        ActivateMatchingControl(a, root, kDraw, ControlKind::kMenuItem, kDrawTabSearchLimit, false);
    if (opened) clock_.SleepMs(kWaitAfterDrawTabMs);
    return ActivateNamedControl(a, root, wanted, kToolSearchLimit, true, true) ||
           ActivateNamedControl(a, root, wanted, kToolSearchLimit, false, true);
  });
}

bool ControlActivation::ActivateOnDrawTab(const NameList& names) {
  return WithForegroundRoot([&](Automation& a, Element& root) {
    for (ControlKind kind : {ControlKind::kTabItem, ControlKind::kButton, ControlKind::kMenuItem}) {
      ActivateMatchingControl(a, root, kDraw, kind, kDrawTabSearchLimit, false);
    }
    clock_.SleepMs(kWaitOnDrawTabMs);
    return ActivateNamedControl(a, root, names, kToolSearchLimit, true, false);
  });
}

}  // namespace host
