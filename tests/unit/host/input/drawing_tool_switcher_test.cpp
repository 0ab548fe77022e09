#include "host/input/drawing_tool_switcher.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/input/browser_executables.h"
#include "host/input/pen_injector_host.h"
#include "platform/input/recorded_pen.h"
#include "tests/unit/host/input/tool_switch_rig.h"

namespace host {
namespace {

using namespace platform::automation;
using zvtest::DrawTab;
using zvtest::Log;
using zvtest::SwitchRig;
using zvtest::Window;

TEST(DrawingToolSwitcherTest, HandlerRows) {
  using H = ToolHandler;
  struct Case {
    std::u16string process, title;
    H handler;
  };
  const std::vector<Case> cases = {
      {u"Whiteboard.exe", u"", H::kWhiteboard},
      {u"microsoftwhiteboard.EXE", u"Board", H::kWhiteboard},
      {u"gedit", u"My Whiteboard notes", H::kWhiteboard},
      {u"chrome.exe", u"Whiteboard - Google Chrome", H::kBrowserWhiteboard},
      {u"CHROME.EXE", u"Whiteboard and OneNote", H::kBrowserWhiteboard},
      {u"chrome.exe2", u"Whiteboard", H::kWhiteboard},
      {u"mspaint.exe", u"Whiteboard", H::kWhiteboard},
      {u"mspaint.exe", u"untitled", H::kPaint},
      {u"Photoshop.exe", u"", H::kPhotoshop},
      {u"Adobe Photoshop.exe", u"", H::kPhotoshop},
      {u"powerpnt.exe", u"", H::kPowerPoint},
      {u"ONENOTE.EXE", u"", H::kOneNoteDesktop},
      {u"onenotem.exe", u"Journal", H::kOneNoteDesktop},
      {u"ApplicationFrameHost.exe", u"OneNote for Windows", H::kOneNoteApp},
      {u"ApplicationFrameHost.exe", u"Journal", H::kJournal},
      {u"notepad.exe", u"Journal", H::kNone},
      {u"ApplicationFrameHost.exe", u"Paint 3D", H::kPaint},
      {u"ApplicationFrameHost.exe", u"Paint in PowerPoint", H::kNone},
      {u"ApplicationFrameHost.exe", u"Calculator", H::kNone},
      {u"EXCEL.EXE", u"", H::kExcel},
      {u"msedge.exe", u"Notes - OneNote", H::kOneNoteWeb},
      {u"firefox.exe", u"PowerPoint - Slide 3", H::kNone},
      {u"firefox.exe", u"Deck - PowerPoint Presentation", H::kNone},
      {u"firefox.exe", u"Deck - PowerPoint", H::kPowerPointWeb},
      {u"firefox.exe", u"deck.pptx", H::kPowerPointWeb},
      {u"firefox.exe", u"budget.xlsx", H::kExcelWeb},
      {u"firefox.exe", u"budget.xls", H::kExcelWeb},
      {u"firefox.exe", u"Book - Excel", H::kExcelWeb},
      {u"firefox.exe", u"Microsoft Office Home", H::kOfficeWeb},
      {u"firefox.exe", u"News", H::kNone},
      {u"", u"", H::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolHandlerFor(c.process, c.title), c.handler)
        << base::WideToUtf8(c.process) << " / " << base::WideToUtf8(c.title);
  }
}

TEST(DrawingToolSwitcherTest, SelectionCases) {
  using S = SelectionCase;
  struct Case {
    std::u16string process, title;
    S which;
  };
  const std::vector<Case> cases = {
      {u"chrome.exe", u"Whiteboard and OneNote", S::kOneNoteWeb},
      {u"chrome.exe", u"Whiteboard", S::kWhiteboard},
      {u"MicrosoftWhiteboard.exe", u"", S::kWhiteboard},
      {u"ONENOTE.EXE", u"", S::kOneNoteDesktop},
      {u"ApplicationFrameHost.exe", u"OneNote", S::kOneNoteDesktop},
      {u"notepad.exe", u"OneNote", S::kNone},
      {u"notepad.exe", u"My Journal", S::kJournal},
      {u"ApplicationFrameHost.exe", u"Journal", S::kJournal},
      {u"EXCEL.EXE", u"", S::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelectionCaseFor(c.process, c.title), c.which)
        << base::WideToUtf8(c.process) << " / " << base::WideToUtf8(c.title);
  }
}

// The browsers' Linux executables take the names the rows test; other names pass unchanged.
TEST(DrawingToolSwitcherTest, BrowserExecutables) {
  struct Case {
    std::string executable;
    std::u16string name;
    bool browser;
  };
  const std::vector<Case> cases = {
      {"chrome", u"chrome.exe", true},      {"chromium", u"chrome.exe", true},   {"firefox", u"firefox.exe", true},
      {"firefox-esr", u"firefox.exe", true}, {"msedge", u"msedge.exe", true},     {"Firefox.EXE", u"Firefox.EXE", true},
      {"firefox-bin", u"firefox-bin", false}, {"python3", u"python3", false},    {"", u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolSwitchImageName(c.executable), c.name) << c.executable;
    EXPECT_EQ(IsBrowserImage(ToolSwitchImageName(c.executable)), c.browser) << c.executable;
  }
  SwitchRig rig;
  rig.Front("firefox-esr", "Notes - OneNote");
  EXPECT_TRUE(IsWebOneNoteInFront(&rig.front));
}

TEST(DrawingToolSwitcherTest, EmptyProbeAndSlideShowDoNothing) {
  zvtest::StylusLogCapture logs;
  SwitchRig rig;
  rig.desktop.SetForeground(Window({FakeButton(u"Eraser"), FakeButton(u"Pen")}));
  EXPECT_FALSE(rig.switcher.SwitchDrawingTool(true));
  rig.Front("firefox", "Deck - PowerPoint - Slide 2");
  EXPECT_FALSE(rig.switcher.SwitchDrawingTool(true));
  rig.Front("gedit", "notes");
  EXPECT_FALSE(rig.switcher.SwitchSelectionMode(false));
  EXPECT_EQ(rig.log, Log{});
  EXPECT_EQ(rig.desktop.sessions(), 0);
  EXPECT_TRUE(logs.Contains("REMOTE_STYLUS: tool switch eraser=1 exe=firefox.exe title=Deck - PowerPoint - Slide 2"));
  EXPECT_TRUE(logs.Contains("REMOTE_STYLUS: selection switch selecting=0 exe=gedit title=notes"));
}

class WhiteboardTest : public ::testing::Test {
 protected:
  zvtest::StylusLogCapture logs_;
  SwitchRig rig_;
};

TEST_F(WhiteboardTest, EraserSendsAltXEvenWithNothingActive) {
  rig_.Front("Whiteboard.exe", "Whiteboard");
  rig_.desktop.SetForeground(Window({FakeButton(u"Eraser")}));
  EXPECT_TRUE(rig_.switcher.SwitchDrawingTool(true));
  EXPECT_EQ(rig_.log, Log({"wait 30", "+Alt", "+X", "-X", "-Alt"}));
  EXPECT_EQ(rig_.switcher.caches().whiteboard, u"");
}

TEST_F(WhiteboardTest, PenRestoresTheCachedTool) {
  struct Case {
    const char* what;
    std::string exe;
    std::u16string active;  // the toggle that is on when the eraser is chosen
    Log back;               // what returning to the pen does
  };
  const std::vector<Case> cases = {
      {"highlighter with its shortcut", "Whiteboard.exe", u"Highlighter (Alt+I)", {"+Alt", "+I", "-I", "-Alt"}},
      {"highlighter by name", "MicrosoftWhiteboard.exe", u"Highlighter: Yellow", {"toggle Highlighter: Yellow"}},
      {"plain pen", "Whiteboard.exe", u"Pen: Blue, 2 mm", {"+Alt", "+W", "-W", "-Alt"}},
      {"known only by title", "gedit", u"Highlighter (Alt+I)", {"+Alt", "+W", "-W", "-Alt"}},
  };
  for (const auto& c : cases) {
    SwitchRig rig;
    rig.Front(c.exe, "Whiteboard");
    rig.desktop.SetForeground(Window({FakeToggle(c.active, ToggleState::kOn), FakeButton(u"Eraser")}));
    EXPECT_TRUE(rig.switcher.SwitchDrawingTool(true)) << c.what;
    EXPECT_EQ(rig.switcher.caches().whiteboard, c.active) << c.what;
    rig.desktop.root()->children[0].toggle_state = ToggleState::kOff;  // the eraser took over
    rig.Take();
    EXPECT_TRUE(rig.switcher.SwitchDrawingTool(false)) << c.what;
    EXPECT_EQ(rig.log, c.back) << c.what;
  }
}

TEST(PaintTest, EraserKeyWithoutControlAndNoPenKey) {
  SwitchRig rig;
  rig.Front("mspaint.exe", "Untitled - Paint");
  rig.desktop.SetForeground(Window({DrawTab({FakeButton(u"Eraser")})}));
  EXPECT_TRUE(rig.switcher.SwitchDrawingTool(true));
  EXPECT_EQ(rig.Take(), Log({"+E", "-E"}));  // no tabs are opened for Paint
  EXPECT_FALSE(rig.switcher.SwitchDrawingTool(false));
  EXPECT_EQ(rig.Take(), Log{});
  rig.desktop.SetForeground(Window({FakeButton(u"Brushes", ControlKind::kCustom), FakeButton(u"Rubber")}));
  EXPECT_TRUE(rig.switcher.SwitchDrawingTool(true));
  EXPECT_TRUE(rig.switcher.SwitchDrawingTool(false));
  EXPECT_EQ(rig.Take(), Log({"invoke Rubber", "invoke Brushes"}));
}

TEST(OfficeTest, PointEraserOnlyForExcelOnTheWeb) {
  struct Case {
    std::string exe, title;
    bool ok;  // "Point Eraser" is taken over an earlier control that only contains "Eraser"
  };
  const std::vector<Case> cases = {{"firefox", "budget.xlsx", true}, {"EXCEL.EXE", "budget.xlsx", false}};
  // Both find an eraser by containment; only the web list names "Point Eraser" exactly.
  for (const auto& c : cases) {
    SwitchRig rig;
    rig.Front(c.exe, c.title);
    rig.desktop.SetForeground(Window({FakeTab(u"Draw"), FakeButton(u"Eraser settings"), FakeButton(u"Point Eraser")}));
    EXPECT_TRUE(rig.switcher.SwitchDrawingTool(true)) << c.exe;
    EXPECT_EQ(rig.log, Log({"select Draw", "wait 40", c.ok ? "invoke Point Eraser" : "invoke Eraser settings"}));
  }
}

// Whiteboard in a browser never opens tabs or menus and never looks at links or custom controls.
TEST(OfficeTest, BrowserWhiteboardStaysStrict) {
  zvtest::StylusLogCapture logs;
  SwitchRig rig;
  rig.Front("chromium", "Whiteboard");
  rig.desktop.SetForeground(Window({FakeTab(u"Draw"), FakeButton(u"Eraser", ControlKind::kHyperlink),
                                    FakeButton(u"Eraser", ControlKind::kCustom)}));
  EXPECT_FALSE(rig.switcher.SwitchDrawingTool(true));
  EXPECT_EQ(rig.log, Log({"select Draw", "wait 30"}));  // only the pen discovery opens "Draw"
  EXPECT_TRUE(logs.Contains("REMOTE_STYLUS: browser Whiteboard strict switch eraser=1 ok=0"));
}

TEST(OfficeTest, OfficePagesOpenTheirMenus) {
  SwitchRig rig;
  rig.Front("msedge", "Word - Office");
  auto more = FakeButton(u"More", ControlKind::kMenuItem);
  more.children.push_back(FakeButton(u"Erase", ControlKind::kHyperlink));
  more.children.back().hidden = true;
  rig.desktop.SetForeground(Window({more}));
  EXPECT_TRUE(rig.switcher.SwitchDrawingTool(true));
  EXPECT_EQ(rig.log, Log({"invoke More", "wait 50", "invoke Erase"}));
}

class OneNoteTest : public ::testing::Test {
 protected:
  ~OneNoteTest() override { unsetenv("ZAV_STYLUS_ALLOW_VISIBLE_SHORTCUTS"); }
  zvtest::StylusLogCapture logs_;
  SwitchRig rig_;
};

// The desktop program and the app in its frame host share one cache.
TEST_F(OneNoteTest, DesktopAndAppShareTheCache) {
  rig_.Front("ONENOTE.EXE", "Notes - OneNote");
  rig_.desktop.SetForeground(Window({DrawTab({FakeToggle(u"Pen: Red, 0.5 mm", ToggleState::kOn), FakeButton(u"Eraser")})}));
  EXPECT_TRUE(rig_.switcher.SwitchDrawingTool(true));
  EXPECT_EQ(rig_.switcher.caches().onenote, u"Pen: Red, 0.5 mm");
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: OneNote desktop Draw-tab UIA switch success eraser=1"));

  rig_.Front("ApplicationFrameHost.exe", "OneNote for Windows 10");
  // Without the cache the blue pen, first to contain "Pen", would be taken.
  rig_.desktop.SetForeground(Window({DrawTab({FakeToggle(u"Pen: Blue, 1 mm", ToggleState::kOff),
                                              FakeToggle(u"Pen: Red, 0.5 mm", ToggleState::kOff)})}));
  rig_.Take();
  EXPECT_TRUE(rig_.switcher.SwitchDrawingTool(false));
  EXPECT_EQ(rig_.log, Log({"select Draw", "wait 40", "toggle Pen: Red, 0.5 mm"}));
}

// The ribbon key tips come last, and only when the environment allows them.
TEST_F(OneNoteTest, KeyTipsOnlyWhenAllowedAndAllElseFailed) {
  rig_.Front("ONENOTE.EXE", "");
  rig_.desktop.SetForeground(Window({FakeButton(u"Home")}));
  EXPECT_FALSE(rig_.switcher.SwitchDrawingTool(true));
  EXPECT_EQ(rig_.log, Log({"wait 30", "wait 50"}));  // the pen discovery's and the tabs' waits; no keys
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: OneNote desktop switch failed eraser=1"));
  setenv("ZAV_STYLUS_ALLOW_VISIBLE_SHORTCUTS", "Yes", 1);
  rig_.Take();
  EXPECT_TRUE(rig_.switcher.SwitchDrawingTool(false));
  EXPECT_EQ(rig_.log, Log({"wait 50", "+Alt", "-Alt", "wait 20", "+D", "-D", "wait 20", "+P", "-P"}));
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: OneNote desktop keyboard fallback eraser=0"));
  // A control found by automation wins over the key tips.
  rig_.desktop.SetForeground(Window({FakeButton(u"Eraser")}));
  rig_.Take();
  EXPECT_TRUE(rig_.switcher.SwitchDrawingTool(true));
  EXPECT_EQ(rig_.log, Log({"wait 30", "invoke Eraser"}));
}

TEST(OneNoteWebTest, CacheIsEmptiedWhenInvalid) {
  struct Case {
    const char* what;
    std::u16string before;
    std::u16string active;  // empty: no active pen
    std::u16string after;
  };
  const std::vector<Case> cases = {
      {"valid name cached", u"", u"Pen: Black, 0.5 mm", u"Pen: Black, 0.5 mm"},
      {"nothing found, nothing before", u"", u"", u""},
      {"nothing found keeps the valid name", u"Pen: Blue", u"", u"Pen: Blue"},
      {"browser element replaces and is dropped", u"Pen: Blue", u"Tablet pen", u""},
  };
  for (const auto& c : cases) {
    zvtest::StylusLogCapture logs;
    SwitchRig rig;
    rig.Front("firefox", "Notes - OneNote");
    std::vector<FakeNode> tools = {FakeButton(u"Eraser")};
    if (!c.active.empty()) tools.push_back(FakeToggle(c.active, ToggleState::kOn));
    // Whatever was cached before came from an earlier eraser use on another page.
    if (!c.before.empty()) {
      rig.desktop.SetForeground(Window({DrawTab({FakeToggle(c.before, ToggleState::kOn)})}));
      rig.switcher.SwitchDrawingTool(true);
      ASSERT_EQ(rig.switcher.caches().onenote_web, c.before) << c.what;
    }
    rig.desktop.SetForeground(Window({DrawTab(tools)}));
    rig.Take();
    EXPECT_TRUE(rig.switcher.SwitchDrawingTool(true)) << c.what;
    EXPECT_EQ(rig.switcher.caches().onenote_web, c.after) << c.what;
    EXPECT_EQ(rig.log.back(), "invoke Eraser") << c.what;
    const bool ignored = c.after.empty();
    EXPECT_EQ(logs.Contains("REMOTE_STYLUS: OneNote web ignored invalid cached tool = " + base::WideToUtf8(c.active) + "\r\n"),
              ignored)
        << c.what;
  }
}

// Barrel released in web OneNote: Escape, 20 ms, then "Pen", "Pencil", "Highlighter" each alone on the
// Draw tab; the first that works is activated once more after 30 ms.
TEST_F(OneNoteTest, WebLassoReleaseTriesPenNamesThenRepeats) {
  rig_.Front("chrome", "Notes - OneNote");
  rig_.desktop.SetForeground(Window({FakeTab(u"Draw"), FakeButton(u"Pencil"), FakeButton(u"Lasso Select")}));
  EXPECT_TRUE(rig_.switcher.SwitchSelectionMode(true));
  EXPECT_EQ(rig_.Take(), Log({"select Draw", "wait 35", "invoke Lasso Select"}));
  EXPECT_TRUE(rig_.switcher.SwitchSelectionMode(false));
  EXPECT_EQ(rig_.Take(), Log({"+Esc", "-Esc", "wait 20",                   //
                              "select Draw", "wait 35",                    // "Pen": none
                              "select Draw", "wait 35", "invoke Pencil",   // "Pencil"
                              "wait 30", "select Draw", "wait 35", "invoke Pencil"}));
}

// None of the three works: the web OneNote handler restores its cached pen.
TEST_F(OneNoteTest, WebLassoReleaseFallsBackToTheCachedPen) {
  rig_.Front("msedge", "Notes - OneNote");
  rig_.desktop.SetForeground(Window({FakeTab(u"Draw"), FakeToggle(u"Pen: Teal, 1 mm", ToggleState::kOn), FakeButton(u"Eraser")}));
  rig_.switcher.SwitchDrawingTool(true);
  rig_.desktop.root()->children[1].toggle_state = ToggleState::kOff;
  rig_.Take();
  EXPECT_TRUE(rig_.switcher.SwitchSelectionMode(false));
  const Log log = rig_.Take();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.back(), "toggle Pen: Teal, 1 mm");
  EXPECT_EQ(std::count(log.begin(), log.end(), "wait 35"), 4);  // Pen, Pencil, Highlighter, cached
  EXPECT_TRUE(logs_.Contains("REMOTE_STYLUS: OneNote web restored cached pen = Pen: Teal, 1 mm"));
}

TEST(JournalTest, PenTriesTheCachedNameAloneThenWithTheList) {
  zvtest::StylusLogCapture logs;
  SwitchRig rig;
  rig.Front("ApplicationFrameHost.exe", "Journal");
  rig.desktop.SetForeground(Window({FakeToggle(u"Pen: Gold", ToggleState::kOn)}));
  rig.switcher.SwitchDrawingTool(true);
  ASSERT_EQ(rig.switcher.caches().journal, u"Pen: Gold");
  // The cached pen is gone; "Writing" is on the Draw tab.
  rig.desktop.SetForeground(Window({FakeTab(u"Draw"), FakeButton(u"Writing")}));
  rig.Take();
  EXPECT_TRUE(rig.switcher.SwitchDrawingTool(false));
  EXPECT_EQ(rig.log, Log({"select Draw", "wait 50", "invoke Writing"}));
  EXPECT_FALSE(logs.Contains("Journal restored cached pen"));
}

TEST(JournalTest, LassoFromAnyProcess) {
  SwitchRig rig;
  rig.Front("python3", "Journal");
  rig.desktop.SetForeground(Window({FakeButton(u"Pen"), FakeButton(u"Lasso Select")}));
  EXPECT_TRUE(rig.switcher.SwitchSelectionMode(true));
  EXPECT_EQ(rig.log, Log({"invoke Lasso Select"}));
}

// Through pen injection: the eraser is chosen before the pen touches down with it.
TEST(DrawingToolSwitcherTest, EraserSwitchesBeforeTheDownIsInjected) {
  platform::input::RecordedPenLog pens;
  SwitchRig rig;
  rig.Front("Whiteboard.exe", "Whiteboard");
  rig.desktop.SetForeground(Window({FakeButton(u"Eraser")}));
  std::vector<size_t> pens_at_key;
  rig.input.on_key = [&] { pens_at_key.push_back(pens.records().size()); };
  PenInjectorDeps d;
  d.make_pen = pens.Factory();
  d.foreground = &rig.front;
  d.tools = &rig.switcher.seam();
  d.clock = &rig.clock;
  PenInjectorHost injector(std::move(d));
  protocol::PenEventRecord r{};
  r.x = 5;
  r.y = 5;
  r.action = static_cast<uint8_t>(protocol::PenAction::kHover);
  injector.InjectPen(r, 0, 0);
  r.flags = protocol::kPenFlagEraser;
  r.action = static_cast<uint8_t>(protocol::PenAction::kDown);
  r.pressure = 300;
  injector.InjectPen(r, 0, 0);
  EXPECT_EQ(pens_at_key, (std::vector<size_t>{1, 1, 1, 1}));  // Alt+X while only the hover was injected
  EXPECT_EQ(pens.records().size(), 2u);
  EXPECT_EQ(rig.log, Log({"wait 30", "+Alt", "+X", "-X", "-Alt"}));
}

}  // namespace
}  // namespace host
