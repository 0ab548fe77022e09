#include "host/input/active_pen_discovery.h"

#include <gtest/gtest.h>

#include "tests/unit/host/input/tool_switch_rig.h"

namespace host {
namespace {

using namespace platform::automation;
using zvtest::Log;
using zvtest::SwitchRig;
using zvtest::Window;

TEST(ActivePenDiscoveryTest, Scores) {
  struct Case {
    std::u16string text;
    int32_t score;
  };
  const std::vector<Case> cases = {
      {u"Pen: Black, 0.5 mm", 168}, {u"Pen", -77},  {u"Highlighter", -69}, {u"", -1},
      {u"2 mm", 34},                {u"PEN", -77}, {u"Pen: Red", 108},     {u"Pens, 1", 27},
  };
  for (const auto& c : cases) EXPECT_EQ(ScoreToolName(c.text), c.score) << base::WideToUtf8(c.text);
}

TEST(ActivePenDiscoveryTest, StateTextIsCutAtTheFirstMarkerOfExactCase) {
  struct Case {
    std::u16string in, out;
  };
  const std::vector<Case> cases = {
      {u"Pen pressed=true", u"Pen"},
      {u"Pen Pressed=true", u"Pen Pressed=true"},
      {u"  Pen: Red role=button aria-x", u"Pen: Red"},
      {u"Marker aria-pressed=true readonly=false", u"Marker"},
      {u"\tInk \n", u"Ink"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripStateText(c.in), c.out) << base::WideToUtf8(c.in);
}

TEST(ActivePenDiscoveryTest, NameTests) {
  struct Case {
    std::u16string text;
    bool pen, web, generic, highlighter;
  };
  const std::vector<Case> cases = {
      {u"Eraser", false, false, false, false},
      {u"Erase by Stroke", false, false, false, false},
      {u"Draw", false, false, false, false},
      {u"Tools", false, false, false, false},
      {u"Drawing Pen", true, true, false, false},
      {u"2 mm", true, false, false, false},
      {u"Tablet pen", true, false, false, false},
      {u"Pen: Black", true, true, false, false},
      {u"Chrome pen", true, false, false, false},
      {u"XPPen stylus", true, false, false, false},
      {u"Highlighter", true, true, true, true},
      {u"marker", true, true, true, true},
      {u"Brush", true, false, true, false},
      {u"Calligraphy", false, false, false, false},
      {u"", false, false, true, false},
  };
  for (const auto& c : cases) {
    const std::string t = base::WideToUtf8(c.text);
    EXPECT_EQ(IsPenToolName(c.text), c.pen) << t;
    EXPECT_EQ(IsValidWebPenName(c.text), c.web) << t;
    EXPECT_EQ(IsGenericToolName(c.text), c.generic) << t;
    EXPECT_EQ(IsHighlighterName(c.text), c.highlighter) << t;
  }
}

TEST(ActivePenDiscoveryTest, ToolLabelsAndActiveElements) {
  struct Case {
    const char* what;
    FakeNode node;
    std::u16string label;
    bool active;
  };
  auto with = [](FakeNode n, auto change) {
    change(n);
    return n;
  };
  const std::vector<Case> cases = {
      {"generic name, help text", with(FakeButton(u"Pen"), [](FakeNode& n) { n.help_text = u"Pen: Red, 0.25 mm"; }),
       u"Pen: Red, 0.25 mm", false},
      {"help text differing only in case", with(FakeButton(u"Pen"), [](FakeNode& n) {
         n.help_text = u"pen";
         n.item_status = u"Pen: Blue";
       }),
       u"Pen: Blue", false},
      {"specific name kept", with(FakeButton(u"Fine Pen"), [](FakeNode& n) { n.help_text = u"Pen: Red"; }), u"Fine Pen", false},
      {"selected item", FakeListItem(u"Pencil", true), u"Pencil", true},
      {"unselected item", FakeListItem(u"Pencil", false), u"Pencil", false},
      {"toggle on", FakeToggle(u"Marker", ToggleState::kOn), u"Marker", true},
      {"toggle off", FakeToggle(u"Marker", ToggleState::kOff), u"Marker", false},
      {"legacy pressed", with(FakeButton(u"Brush"), [](FakeNode& n) { n.legacy_state = kLegacyStatePressed; }), u"Brush", true},
      {"legacy focused only", with(FakeButton(u"Brush"), [](FakeNode& n) { n.legacy_state = 0x4; }), u"Brush", false},
      {"aria pressed", with(FakeButton(u"Ink"), [](FakeNode& n) { n.aria = u"aria-pressed=true"; }), u"Ink", true},
      {"described active", with(FakeButton(u"Ink"), [](FakeNode& n) { n.help_text = u"Active tool"; }), u"Active tool", true},
  };
  for (const auto& c : cases) {
    SwitchRig rig;
    rig.desktop.SetForeground(Window({c.node}));
    rig.ui.WithForegroundRoot([&](Automation& a, Element& root) {
      auto found = a.FindAll(root, std::nullopt, 0);
      EXPECT_EQ(GetToolLabel(*found->front()), c.label) << c.what;
      EXPECT_EQ(IsElementActive(*found->front()), c.active) << c.what;
      return true;
    });
  }
}

class CacheActivePenTest : public ::testing::Test {
 protected:
  std::u16string Cache(std::vector<FakeNode> nodes, std::u16string cache = {}) {
    nodes.insert(nodes.begin(), FakeTab(u"Draw"));
    rig_.desktop.SetForeground(Window(std::move(nodes)));
    CacheActivePenName(rig_.ui, {u"Pen:", u"Pen", u"Highlighter"}, cache);
    return cache;
  }
  zvtest::StylusLogCapture logs_;
  SwitchRig rig_;
};

// The best active control naming a pen, after opening "Draw"; generic words never win; the first of
// equal scores stays.
TEST_F(CacheActivePenTest, FirstStageTakesTheBestActivePen) {
  EXPECT_EQ(Cache({FakeToggle(u"Pen", ToggleState::kOn), FakeToggle(u"Pen: Red, 1 mm", ToggleState::kOn),
                   FakeToggle(u"Pen: Sky, 1 mm", ToggleState::kOn), FakeToggle(u"Pen: Black, 0.5 mm", ToggleState::kOff),
                   FakeListItem(u"Highlighter", true)}),
            u"Pen: Red, 1 mm");
  EXPECT_EQ(rig_.log, Log({"select Draw", "wait 30"}));
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: cached pen name = Pen: Red, 1 mm"));
}

// A control whose label is empty is ranked by its description.
TEST_F(CacheActivePenTest, EmptyLabelFallsBackToTheDescription) {
  FakeNode unnamed = FakeToggle(u"", ToggleState::kOn);
  unnamed.aria = u"label=Pen: Gold";
  EXPECT_EQ(Cache({unnamed}), u"label=Pen: Gold");
}

TEST_F(CacheActivePenTest, SecondStageTakesASelectionContainer) {
  FakeNode strip;
  strip.selection_container = true;
  FakeNode pen, eraser;
  pen.name = u"Pen: Green, 2 mm";
  pen.selected = true;
  eraser.name = u"Eraser";
  eraser.selected = true;
  strip.children = {eraser, pen};
  EXPECT_EQ(Cache({strip}), u"Pen: Green, 2 mm");
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: cached tool from selection container = Pen: Green, 2 mm"));
}

TEST_F(CacheActivePenTest, ThirdStageTakesAnyActivePenLikeControl) {
  FakeNode brush;
  brush.name = u"Fine Brush";
  brush.legacy_state = kLegacyStateChecked;
  EXPECT_EQ(Cache({brush, FakeToggle(u"Eraser", ToggleState::kOn)}), u"Fine Brush");
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: cached tool fallback name = Fine Brush"));
}

TEST_F(CacheActivePenTest, NothingFoundKeepsTheEarlierName) {
  EXPECT_EQ(Cache({FakeToggle(u"Pen", ToggleState::kOn), FakeButton(u"Pen: Blue")}, u"Pen: Old, 1 mm"), u"Pen: Old, 1 mm");
  rig_.desktop.ClearForeground();
  std::u16string cache = u"Pen: Old, 1 mm";
  CacheActivePenName(rig_.ui, {u"Pen"}, cache);
  EXPECT_EQ(cache, u"Pen: Old, 1 mm");
}

}  // namespace
}  // namespace host
