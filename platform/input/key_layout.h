#pragma once
// The viewer's local keyboard layout as its key translation asks it: what a key types in a given key
// state, with the thread's dead-key memory (which the thread's translation of key messages shares, as
// a Windows thread's keyboard state), and which language the layout is for. A dead key is
// remembered until the next key that types something: that key then yields the composed character,
// or the dead key's spacing character followed by its own when the two do not compose. Key-up and
// key-down are not told apart (the caller gives no scan code), so asking twice for the same key acts
// twice on the dead-key memory.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/input/input.h"

namespace platform::input {

class KeyLayout {
 public:
  virtual ~KeyLayout() = default;
  // Code units written to `out` (at most `capacity`), 0 for none, -1 for a dead key (its spacing
  // character in out[0]).
  virtual int ToUnicodeEx(uint8_t vk, const KeyState& state, char16_t* out, int capacity) = 0;
  // Language id of the layout (0x0409 US English ...); the primary language is the low 10 bits.
  virtual uint16_t LanguageId() const = 0;
};

inline constexpr uint16_t PrimaryLanguage(uint16_t language_id) { return language_id & 0x3FF; }

// A layout named as X keyboard layouts are ("us", "de", "fr", "gr", "ru" ..., with a variant; several
// as the server lists them, "us,ru" with variants ","), built with libxkbcommon from the system's
// keyboard data; dead keys compose through the system's compose table. Keys are translated in the
// thread's keyboard group. Null when the layout is unknown.
std::unique_ptr<KeyLayout> CreateXkbKeyLayout(const std::string& layout, const std::string& variant = "");

// Where a layout reads which of its groups (a keymap's layouts) the calling thread's keys are typed in:
// the window system's group of the key message being handled, as a Windows thread's input language.
// Without a source, the first.
using KeyboardGroupSource = uint32_t (*)();
void SetKeyboardGroupSource(KeyboardGroupSource source);

// The language id Windows gives a layout of that name (0x0409 when the name is not known).
uint16_t LanguageIdForLayoutName(const std::string& layout);

}  // namespace platform::input
