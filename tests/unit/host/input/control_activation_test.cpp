#include "host/input/control_activation.h"

#include <gtest/gtest.h>

#include "tests/unit/host/input/tool_switch_rig.h"

namespace host {
namespace {

using namespace platform::automation;
using zvtest::DrawTab;
using zvtest::Log;
using zvtest::SwitchRig;
using zvtest::Window;

FakeNode Plain(std::u16string name, ControlKind kind = ControlKind::kButton) {
  FakeNode n;
  n.kind = kind;
  n.name = std::move(name);
  return n;
}

FakeNode Patterns(bool invoke, bool select, bool toggle, std::optional<ToggleState> state = ToggleState::kOff) {
  FakeNode n = Plain(u"Pen");
  n.invoke = invoke;
  n.selection_item = select;
  n.toggle = toggle;
  n.toggle_state = state;
  return n;
}

bool Activate(SwitchRig& rig, const NameList& names, ControlKind kind, bool exact, size_t limit = kToolSearchLimit) {
  return rig.ui.WithForegroundRoot(
      [&](Automation& a, Element& root) { return ActivateMatchingControl(a, root, names, kind, limit, exact); });
}

// Invoke before Select before Toggle; a toggle that is on (or half on) counts and is left alone, one
// that cannot be read is toggled; a control with no pattern is passed over for the next match.
TEST(ControlActivationTest, PatternsInOrder) {
  struct Case {
    const char* what;
    FakeNode first;
    Log log;
  };
  const std::vector<Case> cases = {
      {"invoke first", Patterns(true, true, true), {"invoke Pen"}},
      {"select before toggle", Patterns(false, true, true), {"select Pen"}},
      {"toggle that is off", Patterns(false, false, true, ToggleState::kOff), {"toggle Pen"}},
      {"toggle already on", Patterns(false, false, true, ToggleState::kOn), {}},
      {"toggle half on", Patterns(false, false, true, ToggleState::kIndeterminate), {}},
      {"toggle unreadable", Patterns(false, false, true, std::nullopt), {"toggle Pen"}},
      {"no pattern", Patterns(false, false, false), {"invoke Pen 2"}},
  };
  for (const auto& c : cases) {
    SwitchRig rig;
    rig.desktop.SetForeground(Window({c.first, FakeButton(u"Pen 2")}));
    EXPECT_TRUE(Activate(rig, {u"Pen"}, ControlKind::kButton, false)) << c.what;
    EXPECT_EQ(rig.log, c.log) << c.what;
  }
}

// Containment lets "Pen" match "Open" and "Pencil"; the first in tree order wins. Empty entries never
// match, and names are compared ignoring case.
TEST(ControlActivationTest, ExactAndContainment) {
  struct Case {
    NameList names;
    bool exact;
    bool ok;
    Log log;
  };
  const std::vector<Case> cases = {
      {{u"Pen"}, false, true, {"invoke Open"}},
      {{u"Pen"}, true, true, {"invoke pen"}},
      {{u"PENCIL"}, true, true, {"invoke Pencil"}},
      {{u""}, false, false, {}},
      {{u"", u"Eraser"}, false, false, {}},
  };
  for (const auto& c : cases) {
    SwitchRig rig;
    rig.desktop.SetForeground(Window({FakeButton(u"Open"), FakeButton(u"Pencil"), FakeButton(u"pen")}));
    EXPECT_EQ(Activate(rig, c.names, ControlKind::kButton, c.exact), c.ok);
    EXPECT_EQ(rig.log, c.log);
  }
}

// Button, MenuItem, SplitButton, ListItem, RadioButton; Hyperlink and Custom only with wide kinds.
TEST(ControlActivationTest, KindsInOrder) {
  struct Case {
    std::vector<ControlKind> present;  // one "Eraser" of each, in this tree order
    bool wide;
    std::string activated;
  };
  using K = ControlKind;
  const std::vector<Case> cases = {
      {{K::kCustom, K::kRadioButton, K::kListItem}, false, "ListItem"},
      {{K::kRadioButton, K::kSplitButton, K::kMenuItem}, false, "MenuItem"},
      {{K::kCustom, K::kHyperlink, K::kRadioButton}, false, "RadioButton"},
      {{K::kCustom, K::kHyperlink}, false, ""},
      {{K::kCustom, K::kHyperlink}, true, "Hyperlink"},
      {{K::kCustom, K::kTabItem}, true, "Custom"},
      {{K::kTabItem}, true, ""},
  };
  auto name_of = [](K k) -> std::u16string {
    switch (k) {
      case K::kMenuItem: return u"Eraser MenuItem";
      case K::kSplitButton: return u"Eraser SplitButton";
      case K::kListItem: return u"Eraser ListItem";
      case K::kRadioButton: return u"Eraser RadioButton";
      case K::kHyperlink: return u"Eraser Hyperlink";
      case K::kCustom: return u"Eraser Custom";
      case K::kTabItem: return u"Eraser TabItem";
      default: return u"Eraser Button";
    }
  };
  for (const auto& c : cases) {
    SwitchRig rig;
    std::vector<FakeNode> nodes;
    for (K k : c.present) nodes.push_back(FakeButton(name_of(k), k));
    rig.desktop.SetForeground(Window(nodes));
    const bool ok = rig.ui.WithForegroundRoot([&](Automation& a, Element& root) {
      return ActivateNamedControl(a, root, {u"Eraser"}, kToolSearchLimit, false, c.wide);
    });
    EXPECT_EQ(ok, !c.activated.empty());
    EXPECT_EQ(rig.log, c.activated.empty() ? Log{} : Log{"invoke Eraser " + c.activated});
  }
}

// At most 4000 controls of a kind are looked at for a tool, 3000 for the "Draw" tab.
TEST(ControlActivationTest, SearchLimits) {
  for (size_t before : {kToolSearchLimit - 1, kToolSearchLimit}) {
    SwitchRig rig;
    std::vector<FakeNode> nodes(before, FakeButton(u"Ruler"));
    nodes.push_back(FakeButton(u"Eraser"));
    rig.desktop.SetForeground(Window(nodes));
    EXPECT_EQ(rig.ui.SwitchToolByAutomation(true, {u"Pen"}, {u"Eraser"}, {}, false, false), before < kToolSearchLimit);
  }
  for (size_t before : {kDrawTabSearchLimit - 1, kDrawTabSearchLimit}) {
    SwitchRig rig;
    std::vector<FakeNode> nodes(before, FakeTab(u"Home"));
    nodes.push_back(FakeTab(u"Draw"));
    rig.desktop.SetForeground(Window(nodes));
    rig.ui.SwitchToolOnDrawTab(true, {u"Pen"}, {u"Eraser"});
    const bool opened = before < kDrawTabSearchLimit;
    EXPECT_EQ(rig.log, opened ? Log({"select Draw", "wait 40"}) : Log{}) << before;
  }
}

TEST(ControlActivationTest, SwitchToolByAutomationOpensTabsThenWaits) {
  SwitchRig rig;
  auto tools_button = FakeButton(u"Tools");
  tools_button.children.push_back(FakeButton(u"Eraser", ControlKind::kMenuItem));
  tools_button.children.back().hidden = true;
  rig.desktop.SetForeground(
      Window({FakeButton(u"Pen"), DrawTab({}), tools_button, FakeButton(u"Draw menu", ControlKind::kMenuItem)}));
  // The pen is found at once: no tab is opened and nothing waits.
  EXPECT_TRUE(rig.ui.SwitchToolByAutomation(false, {u"Pen"}, {u"Eraser"}, {u"Draw", u"Tools"}, true, false));
  EXPECT_EQ(rig.Take(), Log{"invoke Pen"});
  // The eraser needs the tabs: every kind is tried whatever each gives, then a wait, then again.
  EXPECT_TRUE(rig.ui.SwitchToolByAutomation(true, {u"Pen"}, {u"Eraser"}, {u"Draw", u"Tools"}, true, false));
  EXPECT_EQ(rig.Take(), Log({"select Draw", "invoke Tools", "invoke Draw menu", "wait 50", "invoke Eraser"}));
}

TEST(ControlActivationTest, SwitchToolByAutomationWithoutTabsDoesNotWait) {
  for (bool open_tabs : {false, true}) {
    SwitchRig rig;
    rig.desktop.SetForeground(Window({DrawTab({FakeButton(u"Eraser")})}));
    const NameList tabs = open_tabs ? NameList{} : NameList{u"Draw"};
    EXPECT_FALSE(rig.ui.SwitchToolByAutomation(true, {u"Pen"}, {u"Eraser"}, tabs, open_tabs, true));
    EXPECT_EQ(rig.log, Log{});
  }
}

// "Draw" is opened by the first kind that has it and only then waited for; exact names before
// containment.
TEST(ControlActivationTest, SwitchToolOnDrawTab) {
  SwitchRig rig;
  rig.desktop.SetForeground(Window({FakeButton(u"Draw"), FakeButton(u"Drawing", ControlKind::kMenuItem),
                                    FakeButton(u"Pencil"), FakeListItem(u"Pen")}));
  EXPECT_TRUE(rig.ui.SwitchToolOnDrawTab(false, {u"Pen"}, {u"Eraser"}));
  EXPECT_EQ(rig.Take(), Log({"invoke Draw", "wait 40", "select Pen"}));
  rig.desktop.SetForeground(Window({FakeButton(u"Pencil")}));
  EXPECT_TRUE(rig.ui.SwitchToolOnDrawTab(false, {u"Pen"}, {u"Eraser"}));
  EXPECT_EQ(rig.Take(), Log({"invoke Pencil"}));
}

// All three kinds for "Draw", always a wait, then exact names over the narrow kinds only.
TEST(ControlActivationTest, ActivateOnDrawTab) {
  SwitchRig rig;
  rig.desktop.SetForeground(Window({FakeButton(u"Drawing", ControlKind::kMenuItem), FakeButton(u"Draw tools"),
                                    FakeButton(u"Eraser", ControlKind::kHyperlink), FakeButton(u"Erasers")}));
  EXPECT_FALSE(rig.ui.ActivateOnDrawTab({u"Eraser"}));
  EXPECT_EQ(rig.Take(), Log({"invoke Draw tools", "invoke Drawing", "wait 35"}));
  rig.desktop.SetForeground(Window({FakeListItem(u"eraser")}));
  EXPECT_TRUE(rig.ui.ActivateOnDrawTab({u"Eraser"}));
  EXPECT_EQ(rig.Take(), Log({"wait 35", "select eraser"}));
}

TEST(ControlActivationTest, NoForegroundWindowTouchesNothing) {
  SwitchRig rig;
  EXPECT_FALSE(rig.ui.SwitchToolByAutomation(true, {u"Pen"}, {u"Eraser"}, {u"Draw"}, true, true));
  EXPECT_FALSE(rig.ui.SwitchToolOnDrawTab(true, {u"Pen"}, {u"Eraser"}));
  EXPECT_FALSE(rig.ui.ActivateOnDrawTab({u"Eraser"}));
  EXPECT_EQ(rig.log, Log{});
  // And no automation at all.
  SwitchRig none;
  ControlActivation ui({}, none.clock);
  EXPECT_FALSE(ui.ActivateOnDrawTab({u"Eraser"}));
  EXPECT_EQ(none.log, Log{});
}

// A kind whose search fails is skipped; the next kind is still searched.
TEST(ControlActivationTest, FailedSearchSkipsTheKind) {
  SwitchRig rig;
  rig.desktop.SetForeground(Window({FakeButton(u"Eraser"), FakeListItem(u"Eraser")}));
  rig.desktop.FailSearchesOf(ControlKind::kButton);
  EXPECT_TRUE(rig.ui.SwitchToolByAutomation(true, {u"Pen"}, {u"Eraser"}, {}, false, false));
  EXPECT_EQ(rig.log, Log{"select Eraser"});
}

TEST(ControlActivationTest, Texts) {
  FakeNode n = FakeButton(u"Pen");
  n.help_text = u"Pen: Red";
  n.aria = u"pressed=true";
  FakeNode empty_name = FakeButton(u"");
  empty_name.item_status = u"Busy";
  SwitchRig rig;
  rig.desktop.SetForeground(Window({n, empty_name}));
  std::vector<std::u16string> described, labels;
  rig.ui.WithForegroundRoot([&](Automation& a, Element& root) {
    auto found = a.FindAll(root, ControlKind::kButton, 0);
    if (!found) return false;
    for (auto& e : *found) {
      described.push_back(DescribeElement(*e));
      labels.push_back(GetElementLabel(*e));
    }
    return true;
  });
  EXPECT_EQ(described, (std::vector<std::u16string>{u"Pen Pen: Red pressed=true", u"Busy"}));
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"Pen", u"Busy"}));
}

}  // namespace
}  // namespace host
