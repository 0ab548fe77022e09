#include "platform/input/x11_input.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "base/logger.h"
#include "platform/input/vk_keys.h"

namespace platform::input {
namespace {

constexpr size_t kMaxSpareKeycodes = 8;

// Windows modifier bits (VkKeyScan form) for an xkb modifier mask; -1 when the mask needs a modifier
// that has no Windows counterpart (Lock, NumLock, Super ...).
int WindowsModifierBits(xkb_keymap* keymap, xkb_mod_mask_t mask) {
  int bits = 0;
  for (xkb_mod_index_t i = 0; i < xkb_keymap_num_mods(keymap); ++i) {
    if (!(mask & (1u << i))) continue;
    const char* name = xkb_keymap_mod_get_name(keymap, i);
    if (!name) return -1;
    if (std::strcmp(name, XKB_MOD_NAME_SHIFT) == 0) {
      bits |= 0x100;
    } else if (std::strcmp(name, XKB_MOD_NAME_CTRL) == 0) {
      bits |= 0x200;
    } else if (std::strcmp(name, XKB_MOD_NAME_ALT) == 0) {
      bits |= 0x400;
    } else if (std::strcmp(name, "Mod5") == 0 || std::strcmp(name, "LevelThree") == 0) {
      bits |= 0x600;  // AltGr is Ctrl+Alt to Windows
    } else {
      return -1;
    }
  }
  return bits;
}

int PopCount(int v) { return __builtin_popcount(static_cast<unsigned>(v)); }

}  // namespace

void X11Input::DisplayCloser::operator()(Display* d) const { XCloseDisplay(d); }
void X11Input::XcbCloser::operator()(xcb_connection_t* c) const { xcb_disconnect(c); }

uint16_t X11Input::LayoutIdForXkbName(const std::string& layout, const std::string& variant) {
  struct Row { const char* layout; const char* variant; uint16_t id; };
  static constexpr Row kRows[] = {
      {"us", "intl", 0xF001}, {"tr", "f", 0xF014}, {"us", "", 0x0409}, {"gb", "", 0x0809},
      {"de", "", 0x0407},     {"fr", "", 0x040C},  {"es", "", 0x040A}, {"it", "", 0x0410},
      {"pt", "", 0x0816},     {"br", "", 0x0416},  {"sk", "", 0x041B}, {"cz", "", 0x0405},
      {"pl", "", 0x0415},     {"hu", "", 0x040E},  {"tr", "", 0x041F}, {"gr", "", 0x0408},
      {"no", "", 0x0414},     {"se", "", 0x041D},  {"dk", "", 0x0406}, {"fi", "", 0x040B},
      {"nl", "", 0x0413},     {"ru", "", 0x0419},  {"ua", "", 0x0422}, {"ch", "", 0x0807},
      {"be", "", 0x080C},     {"jp", "", 0x0411},  {"il", "", 0x040D}, {"ca", "", 0x1009},
  };
  for (const auto& r : kRows) {
    if (layout == r.layout && (r.variant[0] == '\0' || variant == r.variant)) return r.id;
  }
  return 0;
}

std::unique_ptr<X11Input> X11Input::Open(const std::string& display_name) {
  std::unique_ptr<X11Input> input(new X11Input());
  if (!input->Connect(display_name)) return nullptr;
  return input;
}

bool X11Input::Connect(const std::string& display_name) {
  const char* name = display_name.empty() ? nullptr : display_name.c_str();
  dpy_.reset(XOpenDisplay(name));
  if (!dpy_) {
    WriteLog(0, "INPUT : cannot open display %s", display_name.c_str());
    return false;
  }
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy_.get(), &ev, &err, &major, &minor)) {
    WriteLog(0, "INPUT : display %s has no XTEST extension", display_name.c_str());
    return false;
  }
  int opcode = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (!XkbQueryExtension(dpy_.get(), &opcode, &xkb_event_base_, &err, &xkb_major, &xkb_minor)) {
    WriteLog(0, "INPUT : display %s has no XKEYBOARD extension", display_name.c_str());
    return false;
  }
  XkbSelectEvents(dpy_.get(), XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                  XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  int xi_event = 0, xi_error = 0;
  if (XQueryExtension(dpy_.get(), "XInputExtension", &opcode, &xi_event, &xi_error)) {
    int xi_major = 2, xi_minor = 0;
    if (XIQueryVersion(dpy_.get(), &xi_major, &xi_minor) == Success) xi_opcode_ = opcode;
  }

  xcb_.reset(xcb_connect(name, nullptr));
  if (!xcb_ || xcb_connection_has_error(xcb_.get())) {
    WriteLog(0, "INPUT : cannot open xcb connection to %s", display_name.c_str());
    return false;
  }
  if (!xkb_x11_setup_xkb_extension(xcb_.get(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                   XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                   nullptr, nullptr, nullptr, nullptr)) {
    WriteLog(0, "INPUT : xkb setup failed on %s", display_name.c_str());
    return false;
  }
  xkb_device_ = xkb_x11_get_core_keyboard_device_id(xcb_.get());
  ctx_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  std::lock_guard lock(mu_);
  if (xkb_device_ < 0 || !ctx_ || !LoadKeymapLocked()) {
    WriteLog(0, "INPUT : cannot read the keyboard description of %s", display_name.c_str());
    return false;
  }
  FindSpareKeycodesLocked();
  return true;
}

XkbLayoutNames ReadXkbLayoutNames(Display* dpy) {
  XkbLayoutNames names;
  Atom prop = XInternAtom(dpy, "_XKB_RULES_NAMES", True);
  if (prop == None) return names;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), prop, 0, 1024, False, XA_STRING, &type, &format, &count,
                         &after, &data) != Success || !data) {
    return names;
  }
  std::vector<std::string> fields;  // rules, model, layout, variant, options
  std::string cur;
  for (unsigned long i = 0; i < count; ++i) {
    if (data[i] == 0) {
      fields.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  fields.push_back(cur);
  XFree(data);
  auto split = [](const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s) {
      if (c == ',') {
        out.emplace_back();
      } else {
        out.back().push_back(c);
      }
    }
    return out;
  };
  if (fields.size() < 4) return names;
  names.layouts = split(fields[2]);
  names.variants = split(fields[3]);
  return names;
}

std::pair<std::string, std::string> ServerKeyboardLayouts(const std::string& display_name) {
  std::pair<std::string, std::string> layouts{"us", ""};
  Display* dpy = XOpenDisplay(display_name.c_str());
  if (!dpy) return layouts;
  const XkbLayoutNames names = ReadXkbLayoutNames(dpy);
  XCloseDisplay(dpy);
  if (names.layouts.empty() || names.layouts[0].empty()) return layouts;
  auto join = [](const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += (i ? "," : "") + (i < parts.size() ? parts[i] : std::string());
    return out;
  };
  return {join(names.layouts, names.layouts.size()), join(names.variants, names.layouts.size())};
}

X11Input::~X11Input() {
  std::lock_guard lock(mu_);
  if (!dpy_) return;
  RestoreSpareKeycodesLocked();
  for (int dev : grabbed_devices_) XIUngrabDevice(dpy_.get(), dev, CurrentTime);
  XSync(dpy_.get(), False);
}

bool X11Input::LoadKeymapLocked() {
  xkb_keymap* km = xkb_x11_keymap_new_from_device(ctx_.get(), xcb_.get(), xkb_device_,
                                                  XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!km) return false;
  keymap_.reset(km);

  // The server publishes the layout names it compiled the keymap from; they give the layout ids.
  layout_ids_.assign(xkb_keymap_num_layouts(km), 0);
  const XkbLayoutNames names = ReadXkbLayoutNames(dpy_.get());
  for (size_t g = 0; g < layout_ids_.size() && g < names.layouts.size(); ++g) {
    layout_ids_[g] = LayoutIdForXkbName(names.layouts[g], g < names.variants.size() ? names.variants[g] : "");
  }
  return true;
}

void X11Input::RefreshKeymapIfChangedLocked() {
  bool changed = false;
  while (XPending(dpy_.get()) > 0) {
    XEvent ev;
    XNextEvent(dpy_.get(), &ev);
    if (ev.type == xkb_event_base_) changed = true;
  }
  if (!changed) return;
  LoadKeymapLocked();
  // A new layout (setxkbmap) replaces the whole map: a key lent to a character may carry another
  // one now or none, and a key that was free may be the layout's.
  int lo = 0, hi = 0;
  XDisplayKeycodes(dpy_.get(), &lo, &hi);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(dpy_.get(), static_cast<KeyCode>(lo), hi - lo + 1, &per);
  if (!map) return;
  for (auto it = spare_in_use_.begin(); it != spare_in_use_.end();) {
    const int kc = static_cast<int>(it->first);
    const bool kept = kc >= lo && kc <= hi && per > 0 && map[(kc - lo) * per] == it->second;
    it = kept ? std::next(it) : spare_in_use_.erase(it);
  }
  XFree(map);
  spare_keycodes_.clear();
  FindSpareKeycodesLocked();
}

uint32_t X11Input::CurrentGroupLocked() {
  XkbStateRec state{};
  if (XkbGetState(dpy_.get(), XkbUseCoreKbd, &state) != Success) return 0;
  return state.group;
}

uint32_t X11Input::GroupOfLocked(KeyboardLayout layout) {
  const uint32_t group = layout & 0xFFFF;
  return group < xkb_keymap_num_layouts(keymap_.get()) ? group : 0;
}

KeyboardLayout X11Input::LayoutForGroupLocked(uint32_t group) {
  const uint16_t id = group < layout_ids_.size() ? layout_ids_[group] : 0;
  return (KeyboardLayout{id} << 16) | (group & 0xFFFF);
}

uint32_t X11Input::KeysymAtLevel0Locked(uint32_t keycode, uint32_t group) {
  const xkb_keysym_t* syms = nullptr;
  int n = xkb_keymap_key_get_syms_by_level(keymap_.get(), keycode, group, 0, &syms);
  return n > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

uint32_t X11Input::FindKeycodeForLevel0Locked(uint32_t keysym, uint32_t group, uint32_t preferred) {
  if (preferred && KeysymAtLevel0Locked(preferred, group) == keysym) return preferred;
  const xkb_keycode_t lo = xkb_keymap_min_keycode(keymap_.get());
  const xkb_keycode_t hi = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_.get()), 255);
  for (xkb_keycode_t kc = lo; kc <= hi; ++kc) {
    if (spare_in_use_.count(kc)) continue;
    if (KeysymAtLevel0Locked(kc, group) == keysym) return kc;
  }
  return 0;
}

CharacterKeyVks X11Input::CharacterVksLocked(uint32_t group) {
  return AssignCharacterKeyVks([&](uint8_t kc) -> uint32_t {
    // The keys lent to typed characters are no keys of the layout.
    return spare_in_use_.count(kc) ? XKB_KEY_NoSymbol : KeysymAtLevel0Locked(kc, group);
  });
}

uint32_t X11Input::KeycodeForVkLocked(uint8_t vk, bool extended, uint32_t group,
                                      uint32_t* fallback_keysym) {
  *fallback_keysym = XKB_KEY_NoSymbol;
  const VkKey* key = FindVkKey(vk);
  if (!key || key->is_character) {
    // Character keys follow the layout: the key the layout's own naming gives this virtual key.
    if (uint32_t kc = KeycodeOfCharacterVk(CharacterVksLocked(group), vk)) return kc;
    if (!key) return 0;
  }
  if (vk >= 'A' && vk <= 'Z') return key->keycode;
  if (key->is_character) {
    if (key->keycode && KeysymAtLevel0Locked(key->keycode, group) != XKB_KEY_NoSymbol) {
      return key->keycode;
    }
    *fallback_keysym = key->keysym;
    return 0;
  }
  uint32_t sym = key->keysym;
  if (extended) {
    if (vk == 0x0D) sym = XKB_KEY_KP_Enter;
    if (vk == VK_CONTROL) sym = XKB_KEY_Control_R;
    if (vk == VK_MENU) sym = XKB_KEY_Alt_R;
  }
  *fallback_keysym = sym;
  if (uint32_t kc = FindKeycodeForLevel0Locked(sym, group, sym == key->keysym ? key->keycode : 0)) {
    return kc;
  }
  // A layout may put another keysym on a modifier's key (ISO_Level3_Shift on the right Alt); the
  // key is still the modifier the viewer means.
  const bool modifier = (vk >= VK_LSHIFT && vk <= VK_RMENU) || vk == VK_LWIN || vk == VK_RWIN;
  if (modifier && key->keycode && KeysymAtLevel0Locked(key->keycode, group) != XKB_KEY_NoSymbol) {
    return key->keycode;
  }
  return 0;
}

void X11Input::FindSpareKeycodesLocked() {
  int lo = 0, hi = 0;
  XDisplayKeycodes(dpy_.get(), &lo, &hi);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(dpy_.get(), static_cast<KeyCode>(lo), hi - lo + 1, &per);
  if (!map) return;
  // From the top down: the high codes are the ones no keyboard sends.
  for (int kc = hi; kc >= lo && spare_keycodes_.size() < kMaxSpareKeycodes; --kc) {
    // A key lent already is still one of the spare ones.
    if (spare_in_use_.count(static_cast<uint32_t>(kc))) {
      spare_keycodes_.push_back(static_cast<uint32_t>(kc));
      continue;
    }
    bool empty = true;
    for (int i = 0; i < per; ++i) {
      if (map[(kc - lo) * per + i] != NoSymbol) empty = false;
    }
    if (empty) spare_keycodes_.push_back(static_cast<uint32_t>(kc));
  }
  XFree(map);
  if (spare_keycodes_.empty()) WriteLog(0, "INPUT : no spare key code for typing characters");
}

void X11Input::RestoreSpareKeycodesLocked() {
  for (const auto& [kc, sym] : spare_in_use_) {
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(dpy_.get(), static_cast<int>(kc), 2, none, 1);
  }
  spare_in_use_.clear();
}

bool X11Input::TypeOnSpareKeycodeLocked(uint32_t keysym, bool press) {
  uint32_t keycode = 0;
  for (const auto& [kc, sym] : spare_in_use_) {
    if (sym == keysym) keycode = kc;
  }
  if (!keycode) {
    if (spare_keycodes_.empty()) return false;
    keycode = spare_keycodes_[next_spare_ % spare_keycodes_.size()];
    ++next_spare_;
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(dpy_.get(), static_cast<int>(keycode), 2, syms, 1);
    XSync(dpy_.get(), False);
    spare_in_use_[keycode] = keysym;
  }
  XTestFakeKeyEvent(dpy_.get(), keycode, press ? True : False, CurrentTime);
  XSync(dpy_.get(), False);
  return true;
}

bool X11Input::SendKeyboardInput(const KeyboardInput& input) {
  std::lock_guard lock(mu_);
  RefreshKeymapIfChangedLocked();
  const bool press = !(input.flags & KEYEVENTF_KEYUP);
  if (input.flags & KEYEVENTF_UNICODE) {
    const xkb_keysym_t sym = xkb_utf32_to_keysym(input.scan);
    if (sym == XKB_KEY_NoSymbol) {
      WriteLog(0, "INPUT : no keysym for character 0x%x", input.scan);
      return false;
    }
    // A character, not a shortcut: Ctrl and Alt held (AltGr on the viewer) are let go around its press.
    std::vector<uint32_t> held;
    if (press) {
      char keys[32] = {};
      XQueryKeymap(dpy_.get(), keys);
      const uint32_t group = CurrentGroupLocked();
      for (uint32_t kc = 8; kc < 256; ++kc) {
        if (!(keys[kc / 8] & (1 << (kc % 8)))) continue;
        const uint32_t s = KeysymAtLevel0Locked(kc, group);
        if (s == XKB_KEY_Control_L || s == XKB_KEY_Control_R || s == XKB_KEY_Alt_L || s == XKB_KEY_Alt_R ||
            s == XKB_KEY_Meta_L || s == XKB_KEY_Meta_R || s == XKB_KEY_ISO_Level3_Shift)
          held.push_back(kc);
      }
    }
    for (uint32_t kc : held) XTestFakeKeyEvent(dpy_.get(), kc, False, CurrentTime);
    const bool typed = TypeOnSpareKeycodeLocked(sym, press);
    for (uint32_t kc : held) XTestFakeKeyEvent(dpy_.get(), kc, True, CurrentTime);
    if (!held.empty()) XSync(dpy_.get(), False);
    return typed;
  }
  uint32_t fallback = XKB_KEY_NoSymbol;
  const uint32_t kc = KeycodeForVkLocked(static_cast<uint8_t>(input.vk),
                                         input.flags & KEYEVENTF_EXTENDEDKEY, CurrentGroupLocked(),
                                         &fallback);
  if (kc) {
    XTestFakeKeyEvent(dpy_.get(), kc, press ? True : False, CurrentTime);
    XSync(dpy_.get(), False);
    return true;
  }
  if (fallback != XKB_KEY_NoSymbol) return TypeOnSpareKeycodeLocked(fallback, press);
  WriteLog(0, "INPUT : no key for virtual key 0x%x", input.vk);
  return false;
}

void X11Input::SendMouseInput(const MouseInput& in) {
  std::lock_guard lock(mu_);
  Display* d = dpy_.get();
  if (in.flags & MOUSEEVENTF_MOVE) {
    if (in.flags & MOUSEEVENTF_ABSOLUTE) {
      const int screen = DefaultScreen(d);
      const int64_t w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
      auto to_pixel = [](int32_t v, int64_t size) {
        int64_t p = (int64_t{v} * size + kAbsoluteRange / 2) / kAbsoluteRange;
        return static_cast<int>(std::clamp<int64_t>(p, 0, size - 1));
      };
      XTestFakeMotionEvent(d, screen, to_pixel(in.dx, w), to_pixel(in.dy, h), CurrentTime);
    } else {
      XTestFakeRelativeMotionEvent(d, in.dx, in.dy, CurrentTime);
    }
  }
  auto button = [&](unsigned b, bool press) { XTestFakeButtonEvent(d, b, press ? True : False, CurrentTime); };
  if (in.flags & MOUSEEVENTF_LEFTDOWN) button(1, true);
  if (in.flags & MOUSEEVENTF_LEFTUP) button(1, false);
  if (in.flags & MOUSEEVENTF_RIGHTDOWN) button(3, true);
  if (in.flags & MOUSEEVENTF_RIGHTUP) button(3, false);
  if (in.flags & MOUSEEVENTF_MIDDLEDOWN) button(2, true);
  if (in.flags & MOUSEEVENTF_MIDDLEUP) button(2, false);
  // The X buttons are named by the data; an X flag without 1 or 2 names no button.
  const unsigned xbutton = in.data == 1 ? 8 : in.data == 2 ? 9 : 0;
  if (xbutton && (in.flags & MOUSEEVENTF_XDOWN)) button(xbutton, true);
  if (xbutton && (in.flags & MOUSEEVENTF_XUP)) button(xbutton, false);
  auto wheel = [&](unsigned positive_button, unsigned negative_button) {
    const unsigned b = in.data > 0 ? positive_button : negative_button;
    const int steps = std::max(1, std::abs(in.data) / WHEEL_DELTA);
    for (int i = 0; i < steps && in.data != 0; ++i) {
      button(b, true);
      button(b, false);
    }
  };
  if (in.flags & MOUSEEVENTF_WHEEL) wheel(4, 5);
  if (in.flags & MOUSEEVENTF_HWHEEL) wheel(7, 6);
  XSync(d, False);
}

void X11Input::SetCursorPos(int32_t x, int32_t y) {
  std::lock_guard lock(mu_);
  XTestFakeMotionEvent(dpy_.get(), DefaultScreen(dpy_.get()), x, y, CurrentTime);
  XSync(dpy_.get(), False);
}

bool X11Input::GetCursorPos(int32_t* x, int32_t* y) {
  std::lock_guard lock(mu_);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(dpy_.get(), DefaultRootWindow(dpy_.get()), &root, &child, &rx, &ry, &wx, &wy,
                     &mask)) {
    return false;
  }
  *x = rx;
  *y = ry;
  return true;
}

uint16_t X11Input::MapVirtualKeyToScan(uint8_t vk) {
  const VkKey* key = FindVkKey(vk);
  return key ? key->scan : 0;
}

bool X11Input::IsKeyDown(uint8_t vk) {
  std::lock_guard lock(mu_);
  char keys[32] = {};
  XQueryKeymap(dpy_.get(), keys);
  const uint32_t group = CurrentGroupLocked();
  auto down = [&](uint8_t v) {
    uint32_t fallback = 0;
    const uint32_t kc = KeycodeForVkLocked(v, false, group, &fallback);
    return kc != 0 && kc < 256 && (keys[kc / 8] & (1 << (kc % 8)));
  };
  switch (vk) {
    case VK_SHIFT: return down(VK_LSHIFT) || down(VK_RSHIFT);
    case VK_CONTROL: return down(VK_LCONTROL) || down(VK_RCONTROL);
    case VK_MENU: return down(VK_LMENU) || down(VK_RMENU);
    default: return down(vk);
  }
}

bool X11Input::IsCapsLockOn() {
  std::lock_guard lock(mu_);
  XkbStateRec state{};
  if (XkbGetState(dpy_.get(), XkbUseCoreKbd, &state) != Success) return false;
  return state.locked_mods & LockMask;
}

bool X11Input::IsScrollLockOn() {
  std::lock_guard lock(mu_);
  Bool on = False;
  const Atom name = XInternAtom(dpy_.get(), "Scroll Lock", False);
  if (!XkbGetNamedIndicator(dpy_.get(), name, nullptr, &on, nullptr, nullptr)) return false;
  return on;
}

bool X11Input::GetForegroundKeyboardLayout(KeyboardLayout* layout) {
  std::lock_guard lock(mu_);
  RefreshKeymapIfChangedLocked();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy_.get(), &focus, &revert);
  if (focus == None) return false;
  *layout = LayoutForGroupLocked(CurrentGroupLocked());
  return true;
}

KeyboardLayout X11Input::GetThreadKeyboardLayout() {
  std::lock_guard lock(mu_);
  RefreshKeymapIfChangedLocked();
  return LayoutForGroupLocked(CurrentGroupLocked());
}

int16_t X11Input::VkKeyScanEx(char16_t ch, KeyboardLayout layout) {
  std::lock_guard lock(mu_);
  xkb_keymap* km = keymap_.get();
  const uint32_t group = GroupOfLocked(layout);
  // Best key: not the 105th key, then fewest modifiers, then lowest key code.
  std::tuple<bool, int, uint32_t> best{true, 99, 0};
  int16_t result = -1;
  const CharacterKeyVks vks = CharacterVksLocked(group);
  const xkb_keycode_t lo = xkb_keymap_min_keycode(km);
  const xkb_keycode_t hi = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(km), 255);
  for (xkb_keycode_t kc = lo; kc <= hi; ++kc) {
    const uint8_t vk = vks[kc];
    if (!vk) continue;
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(km, kc, group);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(km, kc, group, level, &syms) != 1) continue;
      if (IsDeadKeysym(syms[0]) || xkb_keysym_to_utf32(syms[0]) != ch) continue;
      xkb_mod_mask_t masks[8];
      const size_t n = xkb_keymap_key_get_mods_for_level(km, kc, group, level, masks, 8);
      for (size_t i = 0; i < n; ++i) {
        const int bits = WindowsModifierBits(km, masks[i]);
        // Ctrl+Alt does not select the third level on X, so AltGr characters are typed as Unicode.
        if (bits < 0 || (bits & 0x600) == 0x600) continue;
        std::tuple<bool, int, uint32_t> rank{vk == VK_OEM_102, PopCount(bits), kc};
        if (rank < best) {
          best = rank;
          result = static_cast<int16_t>(vk | bits);
        }
      }
    }
  }
  return result;
}

int X11Input::ToUnicodeEx(uint8_t vk, const KeyState& ks, char16_t* out, int capacity,
                          KeyboardLayout layout) {
  std::lock_guard lock(mu_);
  xkb_keymap* km = keymap_.get();
  const uint32_t group = GroupOfLocked(layout);
  uint32_t fallback = 0;
  const uint32_t kc = KeycodeForVkLocked(vk, false, group, &fallback);
  if (!kc || capacity < 1) return 0;
  auto held = [&](uint8_t a, uint8_t b, uint8_t c) { return ((ks[a] | ks[b] | ks[c]) & 0x80) != 0; };
  const bool shift = held(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  const bool ctrl = held(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  const bool alt = held(VK_MENU, VK_LMENU, VK_RMENU);
  auto bit = [&](const char* name) {
    xkb_mod_index_t i = xkb_keymap_mod_get_index(km, name);
    return i == XKB_MOD_INVALID ? 0u : (1u << i);
  };
  xkb_mod_mask_t depressed = 0;
  if (shift) depressed |= bit(XKB_MOD_NAME_SHIFT);
  if (ctrl && alt) {
    depressed |= bit("Mod5");
  } else {
    if (ctrl) depressed |= bit(XKB_MOD_NAME_CTRL);
    if (alt) depressed |= bit(XKB_MOD_NAME_ALT);
  }
  const xkb_mod_mask_t locked = (ks[VK_CAPITAL] & 1) ? bit(XKB_MOD_NAME_CAPS) : 0;
  std::unique_ptr<xkb_state, void (*)(xkb_state*)> state(xkb_state_new(km), xkb_state_unref);
  if (!state) return 0;
  xkb_state_update_mask(state.get(), depressed, 0, locked, 0, 0, group);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), kc);
  if (IsDeadKeysym(sym)) return -1;
  if (ctrl && alt && !(depressed & bit("Mod5"))) return 0;
  const uint32_t u = xkb_state_key_get_utf32(state.get(), kc);
  if (u == 0) return 0;
  if (u > 0xFFFF) {
    if (capacity < 2) return 0;
    out[0] = static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    return 2;
  }
  out[0] = static_cast<char16_t>(u);
  return 1;
}

bool X11Input::BlockInput(bool block) {
  std::lock_guard lock(mu_);
  Display* d = dpy_.get();
  if (!block) {
    for (int dev : grabbed_devices_) XIUngrabDevice(d, dev, CurrentTime);
    grabbed_devices_.clear();
    XSync(d, False);
    return true;
  }
  if (xi_opcode_ < 0) {
    WriteLog(0, "INPUT : cannot block input: no XInput 2");
    return false;
  }
  if (!grabbed_devices_.empty()) return true;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(d, XIAllDevices, &count);
  if (!devices) return false;
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XIEventMask mask{XIAllDevices, sizeof(bits), bits};
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    const XIDeviceInfo& dev = devices[i];
    if (dev.use != XISlaveKeyboard && dev.use != XISlavePointer) continue;
    // The XTest devices carry what we inject; only the user's own devices are held.
    if (dev.name && std::strstr(dev.name, "XTEST")) continue;
    mask.deviceid = dev.deviceid;
    if (XIGrabDevice(d, dev.deviceid, DefaultRootWindow(d), CurrentTime, None, GrabModeAsync,
                     GrabModeAsync, False, &mask) == Success) {
      grabbed_devices_.push_back(dev.deviceid);
    } else {
      WriteLog(0, "INPUT : cannot grab input device %d (%s)", dev.deviceid, dev.name ? dev.name : "");
      ok = false;
    }
  }
  XIFreeDeviceInfo(devices);
  XSync(d, False);
  return ok;
}

}  // namespace platform::input
