#pragma once
// Key events made on the viewer computer's own desktop, as if the local user had typed them (what
// keybd_event does on the viewer's machine). The viewer uses it to hand the PrintScreen key to the
// local desktop. Backends: X11LocalKeys (XTest on the viewer's display) and FakeLocalKeys.
#include <cstdint>
#include <memory>

namespace platform::input {

class LocalKeySynthesiser {
 public:
  virtual ~LocalKeySynthesiser() = default;
  // One press or release of the virtual key; false when nothing was made.
  virtual bool SendLocalKey(uint8_t vk, bool down) = 0;
  // Whether the local Scroll Lock is on; a backend that cannot tell answers false.
  virtual bool IsScrollLockOn() { return false; }
};

// Chosen once in the program's main; without one no local key is made (logged by the caller).
void SetLocalKeySynthesiser(std::shared_ptr<LocalKeySynthesiser> keys);
std::shared_ptr<LocalKeySynthesiser> GetLocalKeySynthesiser();

}  // namespace platform::input
