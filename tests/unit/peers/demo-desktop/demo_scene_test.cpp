#include "peers/demo-desktop/demo_scene.h"

#include <gtest/gtest.h>

#include "peers/demo-desktop/clock_stamp.h"
#include "peers/demo-desktop/demo_options.h"

namespace zvdemo {
namespace {

constexpr int kW = 1280, kH = 800;

bool SameRect(const ui::Surface& a, const ui::Surface& b, const ui::RECT& r) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
  return true;
}

TEST(DemoScene, LayoutLinesGiveTheScreenAndEveryButtonBelowTheStamp) {
  DemoScene scene(SceneKind::kDemo, kW, kH);
  const auto lines = scene.LayoutLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "ready 1280 800");
  EXPECT_EQ(lines[1], "button Alpha 40 504 220 64");
  EXPECT_EQ(lines[2], "button Beta 290 504 220 64");
  EXPECT_EQ(lines[3], "button Gamma 540 504 220 64");
  for (SceneKind kind : {SceneKind::kDemo, SceneKind::kStatic, SceneKind::kTyping}) {
    DemoScene s(kind, kW, kH);
    ASSERT_EQ(s.buttons().size(), 3u);
    for (const auto& b : s.buttons()) {
      EXPECT_GE(b.rect.top, zvstamp::kStampHeightPx);
      EXPECT_LE(b.rect.bottom, kH);
      EXPECT_LE(b.rect.right, kW);
    }
  }
  EXPECT_TRUE(DemoScene(SceneKind::kMotion, kW, kH).buttons().empty());
}

TEST(DemoScene, ClicksNameTheButtonHitAndOnlyTheFirstButtonPressesIt) {
  struct Case {
    int x, y, button;
    const char* line;
    int beta_clicks;
  } cases[] = {
      {300, 520, 1, "click 300 520 Beta 1", 1},
      {290, 504, 1, "click 290 504 Beta 1", 1},    // top-left corner is inside
      {510, 568, 1, "click 510 568 none 1", 0},    // right and bottom edges are outside
      {400, 530, 3, "click 400 530 Beta 3", 0},
      {5, 5, 2, "click 5 5 none 2", 0},
  };
  for (const auto& c : cases) {
    DemoScene scene(SceneKind::kStatic, kW, kH);
    EXPECT_EQ(scene.Click(c.x, c.y, c.button), c.line);
    EXPECT_EQ(scene.buttons()[1].clicks, c.beta_clicks) << c.line;
  }
}

TEST(DemoScene, AClickedButtonIsRedrawnAndNothingElseOnAStaticScene) {
  DemoScene scene(SceneKind::kStatic, kW, kH);
  ui::Surface before(kW, kH);
  ASSERT_EQ(scene.Render(before, 0, "12:00:00").size(), 1u);  // everything, once
  ui::Surface after = before;
  EXPECT_TRUE(scene.Render(after, 1, "12:00:01").empty());
  scene.Click(100, 530, 1);
  const auto changed = scene.Render(after, 2, "12:00:02");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], scene.buttons()[0].rect);
  EXPECT_FALSE(SameRect(before, after, changed[0]));
  EXPECT_TRUE(SameRect(before, after, scene.buttons()[1].rect));
}

TEST(DemoScene, KeysBecomeLinesAndEditTheText) {
  struct Step {
    KeyInput key;
    const char* line;
    const char* typed_demo;
    const char* typed_typing;
  } steps[] = {
      {{"H", ""}, "key H", "H", "H"},
      {{"\xC3\xA9", ""}, "key \xC3\xA9", "H\xC3\xA9", "H\xC3\xA9"},
      {{" ", ""}, "key  ", "H\xC3\xA9 ", "H\xC3\xA9 "},
      {{"", "BackSpace"}, "key <BackSpace>", "H\xC3\xA9", "H\xC3\xA9"},
      {{"", "BackSpace"}, "key <BackSpace>", "H", "H"},
      {{"", "Left"}, "key <Left>", "H", "H"},
      {{"", "Return"}, "key <Return>", "", "H\n"},
      {{"", ""}, "", "", "H\n"},
  };
  DemoScene demo(SceneKind::kDemo, kW, kH);
  DemoScene typing(SceneKind::kTyping, kW, kH);
  for (const auto& s : steps) {
    EXPECT_EQ(demo.Key(s.key), s.line);
    EXPECT_EQ(typing.Key(s.key), s.line);
    EXPECT_EQ(demo.typed(), s.typed_demo) << s.line;
    EXPECT_EQ(typing.typed(), s.typed_typing) << s.line;
  }
}

TEST(DemoScene, TypedTextKeepsOnlyItsNewestWholeCharacters) {
  DemoScene scene(SceneKind::kTyping, kW, kH);
  for (size_t i = 0; i < DemoScene::kMaxTypedBytes; ++i) scene.Key({"\xC3\xA9", ""});  // two bytes each
  scene.Key({"z", ""});
  EXPECT_LE(scene.typed().size(), DemoScene::kMaxTypedBytes);
  EXPECT_EQ(scene.typed().back(), 'z');
  EXPECT_EQ(static_cast<unsigned char>(scene.typed().front()), 0xC3);  // never half a character
}

TEST(DemoScene, WheelLines) {
  DemoScene scene(SceneKind::kDemo, kW, kH);
  EXPECT_EQ(scene.Wheel(1), "wheel +1");
  EXPECT_EQ(scene.Wheel(-1), "wheel -1");
}

TEST(DemoScene, MotionChangesTheWholeScreenEveryFrameAndFollowsTheFrameCount) {
  DemoScene a(SceneKind::kMotion, kW, kH), b(SceneKind::kMotion, kW, kH);
  ui::Surface sa(kW, kH), sb(kW, kH);
  a.Render(sa, 0, "");
  b.Render(sb, 0, "");
  const auto changed = a.Render(sa, 1, "");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0], sa.Bounds());
  EXPECT_FALSE(SameRect(sa, sb, sa.Bounds()));
  b.Render(sb, 1, "");
  EXPECT_TRUE(SameRect(sa, sb, sa.Bounds()));
}

TEST(DemoScene, DemoRedrawsItsAnimationEachFrameAndItsClockWhenTheTextChanges) {
  DemoScene scene(SceneKind::kDemo, kW, kH);
  ui::Surface s(kW, kH);
  scene.Render(s, 0, "12:00:00");
  EXPECT_EQ(scene.Render(s, 1, "12:00:00").size(), 1u);
  EXPECT_EQ(scene.Render(s, 2, "12:00:01").size(), 2u);
}

TEST(DemoOptions, ParsesTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    SceneKind scene;
    bool stamp;
    int fps;
    std::string events;
  } cases[] = {
      {{"--display", ":5"}, true, SceneKind::kDemo, false, 60, ""},
      {{"--display", ":5", "--scene", "motion", "--stamp", "--fps", "30", "--events", "/tmp/e"}, true,
       SceneKind::kMotion, true, 30, "/tmp/e"},
      {{"--display", ":5", "--scene", "static"}, true, SceneKind::kStatic, false, 60, ""},
      {{"--display", ":5", "--scene", "typing"}, true, SceneKind::kTyping, false, 60, ""},
      {{"--scene", "demo"}, false, {}, false, 0, ""},
      {{"--display"}, false, {}, false, 0, ""},
      {{"--display", ":5", "--scene", "video"}, false, {}, false, 0, ""},
      {{"--display", ":5", "--fps", "0"}, false, {}, false, 0, ""},
      {{"--display", ":5", "--fps", "241"}, false, {}, false, 0, ""},
      {{"--display", ":5", "--fps", "60x"}, false, {}, false, 0, ""},
      {{"--display", ":5", "--colour"}, false, {}, false, 0, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    auto o = ParseDemoOptions(c.args, &error);
    ASSERT_EQ(o.has_value(), c.ok) << c.args.size() << " " << error;
    if (!o) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(o->display, ":5");
    EXPECT_EQ(o->scene, c.scene);
    EXPECT_EQ(o->stamp, c.stamp);
    EXPECT_EQ(o->fps, c.fps);
    EXPECT_EQ(o->events_path, c.events);
  }
}

}  // namespace
}  // namespace zvdemo
