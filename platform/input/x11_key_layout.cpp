#include "platform/input/x11_key_layout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <mutex>
#include <vector>

#include "base/logger.h"
#include "platform/input/x11_input.h"
#include "platform/input/xkb_keymap_layout.h"

namespace platform::input {
namespace {

class DisplayKeyLayout final : public KeyLayout {
 public:
  ~DisplayKeyLayout() override {
    layout_.reset();
    if (ctx_) xkb_context_unref(ctx_);
    if (xcb_) xcb_disconnect(xcb_);
    if (dpy_) XCloseDisplay(dpy_);
  }

  bool Open(const std::string& display_name) {
    dpy_ = XOpenDisplay(display_name.c_str());
    if (!dpy_) return false;
    int opcode = 0, err = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(dpy_, &opcode, &xkb_event_base_, &err, &major, &minor)) return false;
    // Selected before the first read, so that no change between the two is missed.
    XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    XSync(dpy_, False);
    xcb_ = xcb_connect(display_name.c_str(), nullptr);
    if (!xcb_ || xcb_connection_has_error(xcb_)) return false;
    if (!xkb_x11_setup_xkb_extension(xcb_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
      return false;
    }
    device_ = xkb_x11_get_core_keyboard_device_id(xcb_);
    ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (device_ < 0 || !ctx_) return false;
    std::lock_guard lock(mu_);
    return LoadLocked();
  }

  int ToUnicodeEx(uint8_t vk, const KeyState& state, char16_t* out, int capacity) override {
    std::lock_guard lock(mu_);
    RefreshLocked();
    return layout_ ? layout_->ToUnicodeEx(vk, state, out, capacity) : 0;
  }

  uint16_t LanguageId() const override {
    std::lock_guard lock(mu_);
    RefreshLocked();
    return layout_ ? layout_->LanguageId() : 0x0409;
  }

 private:
  bool LoadLocked() const {
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(ctx_, xcb_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
      WriteLog(0, "INPUT : cannot read the display's keymap");
      return false;
    }
    // The names the server compiled the keymap from give the groups' languages.
    const XkbLayoutNames names = ReadXkbLayoutNames(dpy_);
    std::vector<uint16_t> languages;
    for (xkb_layout_index_t g = 0; g < xkb_keymap_num_layouts(keymap); ++g)
      languages.push_back(LanguageIdForLayoutName(g < names.layouts.size() ? names.layouts[g] : std::string()));
    layout_ = CreateKeyLayoutFromKeymap(keymap, std::move(languages));
    xkb_keymap_unref(keymap);
    return layout_ != nullptr;
  }

  void RefreshLocked() const {
    bool changed = false;
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == xkb_event_base_) changed = true;
    }
    // A keymap that cannot be read keeps the one before it.
    if (changed) LoadLocked();
  }

  Display* dpy_ = nullptr;
  xcb_connection_t* xcb_ = nullptr;
  xkb_context* ctx_ = nullptr;
  int32_t device_ = -1;
  int xkb_event_base_ = 0;
  mutable std::mutex mu_;
  mutable std::unique_ptr<KeyLayout> layout_;
};

}  // namespace

std::unique_ptr<KeyLayout> CreateDisplayKeyLayout(const std::string& display_name) {
  auto layout = std::make_unique<DisplayKeyLayout>();
  if (!layout->Open(display_name)) {
    WriteLog(0, "INPUT : cannot follow the keyboard layout of %s", display_name.c_str());
    return nullptr;
  }
  return layout;
}

}  // namespace platform::input
