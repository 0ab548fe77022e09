#pragma once
// Dead keys as Windows layouts type them: a dead key shows its spacing character and waits; the next
// key that types something gives the character the two compose to, or the dead key's spacing
// character followed by its own when they do not compose; a second dead key gives both spacing
// characters. Composition follows the system's compose table. As a Windows thread's keyboard state,
// one composer serves a thread's translation of key messages and its layout's translation of keys
// (ThisThread): a dead key taken by one is pending for the other.
#include <cstdint>
#include <memory>

namespace platform::input {

class DeadKeyComposer {
 public:
  DeadKeyComposer();
  ~DeadKeyComposer();
  static DeadKeyComposer& ThisThread();
  DeadKeyComposer(const DeadKeyComposer&) = delete;
  DeadKeyComposer& operator=(const DeadKeyComposer&) = delete;

  struct Typed {
    char32_t first = 0;   // 0: nothing typed (a pending dead key stays pending)
    char32_t second = 0;  // the key's own character after a dead key it does not compose with
    bool dead = false;    // `first` is a dead key's spacing character; the key waits for the next
  };
  // A press of a key with `keysym` (at the level its modifiers select) that types `ch` (0 for none).
  Typed Press(uint32_t keysym, char32_t ch);
  bool pending() const { return pending_dead_ != 0; }

 private:
  char32_t Compose(uint32_t dead, uint32_t keysym) const;

  struct Tables;
  std::unique_ptr<Tables> tables_;
  uint32_t pending_dead_ = 0;
};

}  // namespace platform::input
