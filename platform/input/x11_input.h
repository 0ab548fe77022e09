#pragma once
// InputInjector on X11: keys and pointer through XTest on a connection of its own, keyboard layouts
// through libxkbcommon (the server's keymap and active group), local input blocked by grabbing the
// physical devices with XInput 2 so that the XTest devices still pass.
//
// Characters no key of the layout types are typed on a spare key code that is given the keysym for
// the event; the spare codes are reused in turn and all given back when the object is destroyed.
// They stay mapped in between so that a client that reads the new mapping late still sees it.
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/input/input.h"
#include "platform/input/vk_keys.h"

typedef struct _XDisplay Display;
struct xcb_connection_t;

namespace platform::input {

// The layout and variant lists the X server compiled its keymap from (_XKB_RULES_NAMES); empty when it
// publishes none.
struct XkbLayoutNames {
  std::vector<std::string> layouts, variants;
};
XkbLayoutNames ReadXkbLayoutNames(Display* dpy);
// The layouts and their variants of the server at `display_name`, in its group order and form
// ("de,us" and "nodeadkeys,"); "us" when they cannot be read.
std::pair<std::string, std::string> ServerKeyboardLayouts(const std::string& display_name);

class X11Input : public InputInjector {
 public:
  // Connects to `display_name` (empty: $DISPLAY). Null, with a log line, when the display, XTest or
  // the keyboard description is not available.
  static std::unique_ptr<X11Input> Open(const std::string& display_name);
  ~X11Input() override;
  X11Input(const X11Input&) = delete;
  X11Input& operator=(const X11Input&) = delete;

  bool SendKeyboardInput(const KeyboardInput& input) override;
  void SendMouseInput(const MouseInput& input) override;
  void SetCursorPos(int32_t x, int32_t y) override;
  bool GetCursorPos(int32_t* x, int32_t* y) override;
  uint16_t MapVirtualKeyToScan(uint8_t vk) override;
  bool IsKeyDown(uint8_t vk) override;
  bool IsCapsLockOn() override;
  bool IsScrollLockOn() override;
  bool GetForegroundKeyboardLayout(KeyboardLayout* layout) override;
  KeyboardLayout GetThreadKeyboardLayout() override;
  int16_t VkKeyScanEx(char16_t ch, KeyboardLayout layout) override;
  int ToUnicodeEx(uint8_t vk, const KeyState& state, char16_t* out, int capacity,
                  KeyboardLayout layout) override;
  bool BlockInput(bool block) override;

  // Layout id for an xkb layout name and variant ("us", "intl" -> 0xF001); 0 when unknown.
  static uint16_t LayoutIdForXkbName(const std::string& layout, const std::string& variant);

 private:
  X11Input() = default;
  bool Connect(const std::string& display_name);
  bool LoadKeymapLocked();
  void RefreshKeymapIfChangedLocked();
  uint32_t CurrentGroupLocked();
  uint32_t GroupOfLocked(KeyboardLayout layout);
  KeyboardLayout LayoutForGroupLocked(uint32_t group);
  uint32_t KeysymAtLevel0Locked(uint32_t keycode, uint32_t group);
  uint32_t FindKeycodeForLevel0Locked(uint32_t keysym, uint32_t group, uint32_t preferred);
  CharacterKeyVks CharacterVksLocked(uint32_t group);
  uint32_t KeycodeForVkLocked(uint8_t vk, bool extended, uint32_t group, uint32_t* fallback_keysym);
  bool TypeOnSpareKeycodeLocked(uint32_t keysym, bool press);
  void FindSpareKeycodesLocked();
  void RestoreSpareKeycodesLocked();

  struct DisplayCloser { void operator()(Display* d) const; };
  struct XcbCloser { void operator()(xcb_connection_t* c) const; };
  struct ContextUnref { void operator()(xkb_context* c) const { xkb_context_unref(c); } };
  struct KeymapUnref { void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); } };

  std::mutex mu_;
  std::unique_ptr<Display, DisplayCloser> dpy_;
  std::unique_ptr<xcb_connection_t, XcbCloser> xcb_;
  std::unique_ptr<xkb_context, ContextUnref> ctx_;
  std::unique_ptr<xkb_keymap, KeymapUnref> keymap_;
  int32_t xkb_device_ = -1;
  int xkb_event_base_ = 0;
  int xi_opcode_ = -1;
  std::vector<uint16_t> layout_ids_;  // per group
  std::vector<uint32_t> spare_keycodes_;
  std::map<uint32_t, uint32_t> spare_in_use_;  // keycode -> keysym it carries now
  size_t next_spare_ = 0;
  std::vector<int> grabbed_devices_;
};

}  // namespace platform::input
