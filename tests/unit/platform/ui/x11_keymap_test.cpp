#include <gtest/gtest.h>

#include "platform/ui/ui_constants.h"
#include "platform/ui/x11_keymap.h"

#include <X11/keysym.h>

namespace {

using namespace ui;

TEST(X11KeymapTest, KeysymsBecomeVirtualKeys) {
  struct Case {
    uint32_t keysym;
    UINT vk;
    bool extended;
  } cases[] = {
      {XK_a, 'A', false},           {XK_Z, 'Z', false},          {XK_0, '0', false},
      {XK_F1, VK_F1, false},        {XK_F12, 0x7B, false},       {XK_Return, VK_RETURN, false},
      {XK_KP_Enter, VK_RETURN, true}, {XK_Control_L, VK_CONTROL, false}, {XK_Control_R, VK_CONTROL, true},
      {XK_Alt_L, VK_MENU, false},   {XK_Alt_R, VK_MENU, true},   {XK_Super_L, VK_LWIN, true},
      {XK_Print, VK_SNAPSHOT, true}, {XK_Scroll_Lock, VK_SCROLL, false}, {XK_Left, VK_LEFT, true},
      {XK_KP_Left, VK_LEFT, false}, {XK_KP_5, VK_NUMPAD0 + 5, false}, {XK_KP_Divide, VK_DIVIDE, true},
      {XK_semicolon, VK_OEM_1, false}, {XK_apostrophe, VK_OEM_7, false}, {XK_Menu, VK_APPS, true},
      {XK_eacute, 0, false},
  };
  for (const auto& c : cases) {
    const VirtualKey v = KeysymToVirtualKey(c.keysym);
    EXPECT_EQ(v.vk, c.vk) << std::hex << c.keysym;
    EXPECT_EQ(v.extended, c.extended) << std::hex << c.keysym;
  }
}

TEST(X11KeymapTest, KeyMessagesAndLParams) {
  EXPECT_EQ(KeyMessageFor('A', false, false, false), WM_KEYDOWN);
  EXPECT_EQ(KeyMessageFor('A', false, true, false), WM_SYSKEYDOWN);
  EXPECT_EQ(KeyMessageFor('A', false, true, true), WM_KEYDOWN);  // Ctrl+Alt is not a system key
  EXPECT_EQ(KeyMessageFor(VK_F10, true, false, false), WM_SYSKEYUP);
  // Escape as the display window sends it: 0x00010001 down, 0xC0010001 up.
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(1, false, false, false, false)), 0x00010001u);
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(1, false, false, true, true)), 0xC0010001u);
  EXPECT_EQ(static_cast<uint32_t>(MakeKeyLParam(0x4B, true, true, false, false)), 0x214B0001u);
}

}  // namespace
