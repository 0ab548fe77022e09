// The host's key and pointer injection on a real X server: a probe client reports where clicks land
// and which characters arrive.
#include <gtest/gtest.h>

#include <memory>

#include "host/input/pointer_injector.h"
#include "host/input/remote_keyboard.h"
#include "platform/input/x11_input.h"
#include "tests/support/run_command.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace {

using host::input::InputTargets;
using host::input::MonitorRect;
using host::input::PointerEnvironment;
using host::input::PointerInjector;
using host::input::RemoteKeyboard;
using platform::input::X11Input;

constexpr int kReadTimeoutMs = 10000;

struct Desktop {
  Desktop(int width, int height) : xvfb(width, height) {
    if (!xvfb.ok()) return;
    input = X11Input::Open(xvfb.display());
    probe = std::make_unique<zvtest::ChildProcess>(INPUT_PROBE_PATH, xvfb.display());
    ready = input && probe->ok() && probe->ReadLine(kReadTimeoutMs) == "ready";
  }
  // The next line the probe reports, skipping key presses that type nothing (modifiers).
  std::string Next() {
    for (;;) {
      std::string line = probe->ReadLine(kReadTimeoutMs);
      if (line.rfind("key none", 0) != 0) return line;
    }
  }

  zvtest::XvfbServer xvfb;
  std::unique_ptr<X11Input> input;
  std::unique_ptr<zvtest::ChildProcess> probe;
  bool ready = false;
};

struct Layout {
  const char* name;
  int screen_w, screen_h;
  int monitor_count;
  MonitorRect selected;
  bool cursor_new;
};

struct Position {
  uint16_t x, y;
};

TEST(X11InputTest, ClicksLandAtTheViewerPosition) {
  const Layout layouts[] = {
      {"one 1920x1080 monitor", 1920, 1080, 1, {0, 0, 1920, 1080}, false},
      {"one 1366x768 monitor", 1366, 768, 1, {0, 0, 1366, 768}, false},
      {"right of two, cursor placed", 3200, 1080, 2, {1920, 0, 1280, 1024}, false},
      {"right of two, relative moves", 3200, 1080, 2, {1920, 0, 1280, 1024}, true},
      {"left of two", 3200, 1080, 2, {0, 0, 1920, 1080}, true},
      {"lower of two stacked", 1280, 2048, 2, {0, 1024, 1280, 1024}, false},
  };
  const Position positions[] = {{0, 0}, {10, 20}, {640, 512}, {1023, 767}, {1279, 1023}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    Desktop desktop(layout.screen_w, layout.screen_h);
    ASSERT_TRUE(desktop.ready);
    PointerInjector injector(InputTargets{desktop.input.get(), nullptr, nullptr});
    PointerEnvironment env;
    env.viewer_type = 11;
    env.viewer_version = 7800;
    env.attached_monitor_count = layout.monitor_count;
    env.selected_monitor = layout.selected;
    env.cursor_new = layout.cursor_new;
    for (const auto& p : positions) {
      if (p.x >= layout.selected.width || p.y >= layout.selected.height) continue;
      injector.InjectPointerEvent(0, p.x, p.y, env);
      injector.InjectPointerEvent(1, p.x, p.y, env);
      injector.InjectPointerEvent(0, p.x, p.y, env);
      const std::string expected = "button 1 " + std::to_string(layout.selected.left + p.x) + " " +
                                   std::to_string(layout.selected.top + p.y);
      EXPECT_EQ(desktop.Next(), expected) << p.x << "," << p.y;
    }
  }
}

TEST(X11InputTest, ButtonsAndWheelArriveAsXButtons) {
  Desktop desktop(1280, 1024);
  ASSERT_TRUE(desktop.ready);
  PointerInjector injector(InputTargets{desktop.input.get(), nullptr, nullptr});
  PointerEnvironment env;
  env.selected_monitor = {0, 0, 1280, 1024};
  struct Case {
    uint8_t mask;
    const char* expected;
  } cases[] = {
      {4, "button 3 100 100"}, {2, "button 2 100 100"}, {8, "button 4 100 100"},
      {16, "button 5 100 100"}, {32, "button 8 100 100"}, {64, "button 9 100 100"},
  };
  for (const auto& c : cases) {
    injector.InjectPointerEvent(c.mask, 100, 100, env);
    injector.InjectPointerEvent(0, 100, 100, env);
    EXPECT_EQ(desktop.Next(), c.expected) << int(c.mask);
  }
}

TEST(X11InputTest, TypedTextArrivesIncludingUnicodeFallback) {
  Desktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ready);
  RemoteKeyboard keyboard(InputTargets{desktop.input.get(), nullptr, nullptr});
  // "aB€" as keysyms, then "!" through the layout (kind 5).
  for (uint32_t keysym : {0x61u, 0x42u}) {
    keyboard.ProcessKeyEvent(keysym, true);
    keyboard.ProcessKeyEvent(keysym, false);
  }
  EXPECT_EQ(desktop.Next(), "key U+0061");
  EXPECT_EQ(desktop.Next(), "key U+0042");
  keyboard.ProcessKeyEvent(0x20AC, true);
  keyboard.ProcessKeyEvent(0x20AC, false);
  keyboard.ProcessKeyEventByLayout(u'!', true);
  keyboard.ProcessKeyEventByLayout(u'!', false);
  EXPECT_EQ(desktop.Next(), "key U+20AC");
  EXPECT_EQ(desktop.Next(), "key U+0021");
  // Shift was pressed and released around 'B' and '!': nothing stays down.
  EXPECT_FALSE(desktop.input->IsKeyDown(platform::input::VK_SHIFT));
}

TEST(X11InputTest, SpareKeycodesAreGivenBackOnClose) {
  Desktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ready);
  desktop.input->SendKeyboardInput({0, 0x20AC, platform::input::KEYEVENTF_UNICODE});
  desktop.input->SendKeyboardInput({0, 0x20AC, platform::input::KEYEVENTF_UNICODE | platform::input::KEYEVENTF_KEYUP});
  EXPECT_EQ(desktop.Next(), "key U+20AC");
  auto keymap = zvtest::RunCommand({"xmodmap", "-display", desktop.xvfb.display(), "-pke"});
  EXPECT_NE(keymap.out.find("EuroSign"), std::string::npos);
  desktop.input.reset();
  keymap = zvtest::RunCommand({"xmodmap", "-display", desktop.xvfb.display(), "-pke"});
  EXPECT_EQ(keymap.out.find("EuroSign"), std::string::npos);
}

// setxkbmap replaces the server's whole keymap, the keys lent to characters with it: a character typed
// on a lent key before the change still arrives after it, each time the layout changes.
TEST(X11InputTest, ACharacterOnALentKeyStillArrivesAfterTheServersLayoutChanges) {
  Desktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ready);
  auto type = [&](uint16_t unit) {
    desktop.input->SendKeyboardInput({0, unit, platform::input::KEYEVENTF_UNICODE});
    desktop.input->SendKeyboardInput({0, unit, platform::input::KEYEVENTF_UNICODE | platform::input::KEYEVENTF_KEYUP});
  };
  type(0xF4);
  EXPECT_EQ(desktop.Next(), "key U+00F4");
  for (const char* layout : {"de", "us"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(zvtest::RunCommand({"setxkbmap", "-display", desktop.xvfb.display(), layout}).exit_code, 0);
    type(0xF4);
    type(u'a');
    EXPECT_EQ(desktop.Next(), "key U+00F4");
    EXPECT_EQ(desktop.Next(), "key U+0061");
  }
}

TEST(X11InputTest, LayoutProbesFollowTheServerLayout) {
  Desktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ready);
  X11Input& input = *desktop.input;
  platform::input::KeyboardLayout layout = 0;
  ASSERT_TRUE(input.GetForegroundKeyboardLayout(&layout));
  EXPECT_EQ(platform::input::LayoutId(layout), 0x0409);
  struct ScanCase {
    char16_t ch;
    int16_t expected;
  } us[] = {{u'a', 0x41}, {u'B', 0x142}, {u'1', 0x31}, {u'!', 0x131}, {u'<', 0x1BC}, {u'\u20AC', -1}};
  for (const auto& c : us) EXPECT_EQ(input.VkKeyScanEx(c.ch, layout), c.expected) << int(c.ch);
  platform::input::KeyState caps{};
  caps[platform::input::VK_CAPITAL] = 1;
  char16_t out[4] = {};
  EXPECT_EQ(input.ToUnicodeEx(0x41, caps, out, 4, layout), 1);
  EXPECT_EQ(out[0], u'A');

  // A German layout set by the standard tool: Z and Y swap places, '€' needs AltGr, '^' is dead.
  ASSERT_EQ(zvtest::RunCommand({"setxkbmap", "-display", desktop.xvfb.display(), "de"}).exit_code, 0);
  ASSERT_TRUE(input.GetForegroundKeyboardLayout(&layout));
  EXPECT_EQ(platform::input::LayoutId(layout), 0x0407);
  EXPECT_EQ(input.VkKeyScanEx(u'z', layout), 0x5A);
  EXPECT_EQ(input.VkKeyScanEx(u'\u20AC', layout), -1);  // AltGr characters go the Unicode way
  platform::input::KeyState altgr{};
  altgr[platform::input::VK_CONTROL] = 0x80;
  altgr[platform::input::VK_MENU] = 0x80;
  EXPECT_EQ(input.ToUnicodeEx(0x45, altgr, out, 4, layout), 1);
  EXPECT_EQ(out[0], u'\u20AC');
  RemoteKeyboard keyboard(InputTargets{&input, nullptr, nullptr});
  for (uint32_t keysym : {0x7Au, 0x79u}) {
    keyboard.ProcessKeyEvent(keysym, true);
    keyboard.ProcessKeyEvent(keysym, false);
  }
  EXPECT_EQ(desktop.Next(), "key U+007A");
  EXPECT_EQ(desktop.Next(), "key U+0079");
}

// On AZERTY keys the comma is where M is on US keys and 'ù' where the US apostrophe is: each character
// goes through the key that types it, not the key at the position of the US key of that name.
TEST(X11InputTest, TypingByLayoutOnAFrenchServerPressesTheKeysOfItsCharacters) {
  Desktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ready);
  ASSERT_EQ(zvtest::RunCommand({"setxkbmap", "-display", desktop.xvfb.display(), "fr"}).exit_code, 0);
  const std::string keymap = zvtest::RunCommand({"xmodmap", "-display", desktop.xvfb.display(), "-pke"}).out;
  RemoteKeyboard keyboard(InputTargets{desktop.input.get(), nullptr, nullptr});
  for (char16_t ch : {u',', u'm', u'\u00F9', u'\'', u')', u'1', u'&', u'a'}) {
    keyboard.ProcessKeyEventByLayout(ch, true);
    keyboard.ProcessKeyEventByLayout(ch, false);
  }
  for (const char* want : {"key U+002C", "key U+006D", "key U+00F9", "key U+0027", "key U+0029", "key U+0031",
                           "key U+0026", "key U+0061"})
    EXPECT_EQ(desktop.Next(), want);
  EXPECT_FALSE(desktop.input->IsKeyDown(platform::input::VK_SHIFT));
  // Typed on the layout's own keys: no key code was lent to a character (which fails with Ctrl held).
  EXPECT_EQ(zvtest::RunCommand({"xmodmap", "-display", desktop.xvfb.display(), "-pke"}).out, keymap);
}

TEST(X11InputTest, ServerKeyboardLayoutsNameTheServersLayoutsInOrder) {
  zvtest::XvfbServer xvfb(640, 480);
  ASSERT_TRUE(xvfb.ok());
  ASSERT_EQ(zvtest::RunCommand({"setxkbmap", "-display", xvfb.display(), "-layout", "de,us", "-variant", "nodeadkeys,"})
                .exit_code,
            0);
  EXPECT_EQ(platform::input::ServerKeyboardLayouts(xvfb.display()),
            (std::pair<std::string, std::string>{"de,us", "nodeadkeys,"}));
  // A server that cannot be reached types as US.
  EXPECT_EQ(platform::input::ServerKeyboardLayouts(":9999").first, "us");
}

TEST(X11InputTest, BlockingLocalInputLetsInjectedInputPass) {
  Desktop desktop(1024, 768);
  ASSERT_TRUE(desktop.ready);
  EXPECT_TRUE(desktop.input->BlockInput(true));
  PointerInjector injector(InputTargets{desktop.input.get(), nullptr, nullptr});
  PointerEnvironment env;
  env.selected_monitor = {0, 0, 1024, 768};
  injector.InjectPointerEvent(1, 50, 60, env);
  injector.InjectPointerEvent(0, 50, 60, env);
  EXPECT_EQ(desktop.Next(), "button 1 50 60");
  EXPECT_TRUE(desktop.input->BlockInput(false));
}

}  // namespace
