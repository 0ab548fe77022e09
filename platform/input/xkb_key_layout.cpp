#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "base/logger.h"
#include "platform/input/dead_keys.h"
#include "platform/input/key_layout.h"
#include "platform/input/vk_keys.h"
#include "platform/input/xkb_keymap_layout.h"

namespace platform::input {
namespace {

struct XkbDeleter {
  void operator()(xkb_context* p) const { xkb_context_unref(p); }
  void operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }
  void operator()(xkb_state* p) const { xkb_state_unref(p); }
};
template <class T>
using XkbPtr = std::unique_ptr<T, XkbDeleter>;

// What Windows layouts type with Ctrl (and not Alt) held, from the character of the key's level.
char32_t WindowsControlChar(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return c & 0x1F;
  switch (c) {
    case '[': return 0x1B;
    case '\\': return 0x1C;
    case ']': return 0x1D;
    case '^': return 0x1E;
    case '_': return 0x1F;
    case 0x08: return 0x7F;
    case 0x0D: return 0x0A;
    case 0x1B: return 0x1B;
    case ' ': return ' ';
    default: return 0;
  }
}

int PutChar(char32_t u, char16_t* out, int capacity, int at) {
  if (u > 0xFFFF) {
    if (at + 2 > capacity) return at;
    out[at] = static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
    out[at + 1] = static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
    return at + 2;
  }
  if (at + 1 > capacity) return at;
  out[at] = static_cast<char16_t>(u);
  return at + 1;
}

class XkbKeyLayout final : public KeyLayout {
 public:
  XkbKeyLayout(XkbPtr<xkb_keymap> keymap, std::vector<uint16_t> languages)
      : keymap_(std::move(keymap)), languages_(std::move(languages)) {
    // The keys are named as the window system names this layout's keys (its character keys by what they
    // type), so that the key a window was told of is the key translated here.
    character_vks_ = AssignCharacterKeyVks([this](uint8_t kc) -> uint32_t {
      const xkb_keysym_t* syms = nullptr;
      return xkb_keymap_key_get_syms_by_level(keymap_.get(), kc, 0, 0, &syms) == 1 ? syms[0] : XKB_KEY_NoSymbol;
    });
  }

  int ToUnicodeEx(uint8_t vk, const KeyState& ks, char16_t* out, int capacity) override {
    if (capacity < 1) return 0;
    const xkb_keycode_t kc = KeycodeFor(vk);
    if (!kc) return 0;
    auto held = [&](uint8_t a, uint8_t b, uint8_t c) { return ((ks[a] | ks[b] | ks[c]) & 0x80) != 0; };
    const bool shift = held(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    const bool ctrl = held(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    const bool alt = held(VK_MENU, VK_LMENU, VK_RMENU);
    // Ctrl+Alt is AltGr on Windows: the third level. Ctrl alone and Alt alone pick no level.
    xkb_mod_mask_t depressed = 0;
    if (shift) depressed |= Bit(XKB_MOD_NAME_SHIFT);
    if (ctrl && alt) depressed |= Bit("Mod5");
    const xkb_mod_mask_t locked = (ks[VK_CAPITAL] & 1) ? Bit(XKB_MOD_NAME_CAPS) : 0;
    XkbPtr<xkb_state> state(xkb_state_new(keymap_.get()));
    if (!state) return 0;
    const xkb_layout_index_t group = Group();
    xkb_state_update_mask(state.get(), depressed, 0, locked, 0, 0, group);
    if (ctrl && alt && xkb_state_key_get_level(state.get(), kc, group) < 2) return 0;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), kc);

    char32_t u = IsDeadKeysym(sym) ? 0 : xkb_state_key_get_utf32(state.get(), kc);
    if (ctrl && !alt) u = WindowsControlChar(u);
    const DeadKeyComposer::Typed typed = DeadKeyComposer::ThisThread().Press(sym, u);
    if (typed.dead) {
      out[0] = static_cast<char16_t>(typed.first);
      return -1;
    }
    if (!typed.first) return 0;
    const int n = PutChar(typed.first, out, capacity, 0);
    return typed.second ? PutChar(typed.second, out, capacity, n) : n;
  }

  uint16_t LanguageId() const override {
    const xkb_layout_index_t group = Group();
    return group < languages_.size() ? languages_[group] : 0x0409;
  }

 private:
  xkb_layout_index_t Group() const;

  xkb_mod_mask_t Bit(const char* name) const {
    const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap_.get(), name);
    return i == XKB_MOD_INVALID ? 0u : (1u << i);
  }

  xkb_keycode_t KeycodeFor(uint8_t vk) const {
    if (const uint8_t kc = KeycodeOfCharacterVk(character_vks_, vk)) return kc;
    const VkKey* key = FindVkKey(vk);
    return key ? key->keycode : 0;
  }

  XkbPtr<xkb_keymap> keymap_;
  std::vector<uint16_t> languages_;  // by group
  CharacterKeyVks character_vks_{};
};

std::atomic<KeyboardGroupSource> g_group_source{nullptr};

xkb_layout_index_t XkbKeyLayout::Group() const {
  const KeyboardGroupSource source = g_group_source;
  const uint32_t group = source ? source() : 0;
  return group < xkb_keymap_num_layouts(keymap_.get()) ? group : 0;
}

}  // namespace

void SetKeyboardGroupSource(KeyboardGroupSource source) { g_group_source = source; }

uint16_t LanguageIdForLayoutName(const std::string& layout) {
  static const std::map<std::string, uint16_t> kIds = {
      {"us", 0x0409}, {"gb", 0x0809}, {"ie", 0x083C}, {"de", 0x0407}, {"at", 0x0C07}, {"ch", 0x0807},
      {"fr", 0x040C}, {"be", 0x080C}, {"gr", 0x0408}, {"pl", 0x0415}, {"ru", 0x0419}, {"ua", 0x0422},
      {"es", 0x0C0A}, {"it", 0x0410}, {"pt", 0x0816}, {"br", 0x0416}, {"nl", 0x0413}, {"se", 0x041D},
      {"no", 0x0414}, {"dk", 0x0406}, {"fi", 0x040B}, {"cz", 0x0405}, {"sk", 0x041B}, {"hu", 0x040E},
      {"tr", 0x041F}, {"jp", 0x0411}, {"cn", 0x0804}, {"kr", 0x0412}, {"il", 0x040D}, {"ara", 0x0401}};
  auto it = kIds.find(layout);
  return it == kIds.end() ? 0x0409 : it->second;
}

std::unique_ptr<KeyLayout> CreateXkbKeyLayout(const std::string& layout, const std::string& variant) {
  XkbPtr<xkb_context> ctx(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (!ctx) return nullptr;
  xkb_rule_names names{};
  names.rules = "evdev";
  names.model = "pc105";
  names.layout = layout.c_str();
  names.variant = variant.c_str();
  XkbPtr<xkb_keymap> keymap(xkb_keymap_new_from_names(ctx.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  if (!keymap) {
    WriteLog(0, "INPUT : no keyboard layout '%s' (%s)", layout.c_str(), variant.c_str());
    return nullptr;
  }
  std::vector<uint16_t> languages;
  for (size_t at = 0;;) {
    const size_t comma = layout.find(',', at);
    languages.push_back(LanguageIdForLayoutName(layout.substr(at, comma == std::string::npos ? comma : comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return CreateKeyLayoutFromKeymap(keymap.get(), std::move(languages));
}

std::unique_ptr<KeyLayout> CreateKeyLayoutFromKeymap(xkb_keymap* keymap, std::vector<uint16_t> languages) {
  if (!keymap) return nullptr;
  return std::make_unique<XkbKeyLayout>(XkbPtr<xkb_keymap>(xkb_keymap_ref(keymap)), std::move(languages));
}

}  // namespace platform::input
