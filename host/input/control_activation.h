#pragma once
// Finding another program's controls by kind and name under the foreground window and activating
// them as a click would (Invoke, else Select, else Toggle), and the three switch procedures that open
// a tab or menu, wait a moment and activate a tool.
#include <functional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/automation/automation.h"

namespace host {

using NameList = std::vector<std::u16string>;
using platform::automation::Automation;
using platform::automation::ControlKind;
using platform::automation::Element;

inline constexpr size_t kToolSearchLimit = 4000;     // elements of one kind examined for a tool or a tab
inline constexpr size_t kDrawTabSearchLimit = 3000;  // for the "Draw" tab
inline constexpr int64_t kWaitAfterTabsMs = 50;       // SwitchToolByAutomation
inline constexpr int64_t kWaitAfterDrawTabMs = 40;    // SwitchToolOnDrawTab
inline constexpr int64_t kWaitOnDrawTabMs = 35;       // ActivateOnDrawTab

std::u16string GetElementName(Element& e);
std::u16string GetElementHelpText(Element& e);
std::u16string GetElementItemStatus(Element& e);
std::u16string GetElementAriaProperties(Element& e);
// Name, HelpText, ItemStatus and AriaProperties, the non-empty ones joined by one blank.
std::u16string DescribeElement(Element& e);
// The first non-empty of Name, HelpText and ItemStatus.
std::u16string GetElementLabel(Element& e);

// Activates the first descendant of `kind` among the first `max_count` whose Name matches a
// non-empty entry of `names` (equal or containing it, ignoring case) and that can be activated.
bool ActivateMatchingControl(Automation& automation, Element& root, const NameList& names, ControlKind kind,
                             size_t max_count, bool exact);
// ActivateMatchingControl over Button, MenuItem, SplitButton, ListItem, RadioButton and, with
// `wide_kinds`, Hyperlink and Custom; true at the first kind that succeeds.
bool ActivateNamedControl(Automation& automation, Element& root, const NameList& names, size_t max_count, bool exact,
                          bool wide_kinds);

class ControlActivation {
 public:
  ControlActivation(platform::automation::AutomationFactory factory, base::Clock& clock)
      : factory_(std::move(factory)), clock_(clock) {}

  // The list activated is `eraser_names` when `eraser` is set, else `pen_names`.
  bool SwitchToolByAutomation(bool eraser, const NameList& pen_names, const NameList& eraser_names,
                              const NameList& tab_names, bool open_tabs, bool wide_kinds);
  bool SwitchToolOnDrawTab(bool eraser, const NameList& pen_names, const NameList& eraser_names);
  bool ActivateOnDrawTab(const NameList& names);

  // Runs `steps` on a fresh automation session with the foreground window's element; false without
  // either. Nothing is kept after the steps: the application in front may change between steps.
  bool WithForegroundRoot(const std::function<bool(Automation&, Element&)>& steps);
  base::Clock& clock() { return clock_; }

 private:
  platform::automation::AutomationFactory factory_;
  base::Clock& clock_;
};

}  // namespace host
