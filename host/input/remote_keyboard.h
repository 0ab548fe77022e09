#pragma once
// The host's keyboard processor: turns each key record of the viewer into key input on the host.
// Named keys become virtual-key events, characters are typed through the foreground layout, and
// the rest is typed as Unicode. No failure leaves it; each is logged.
#include <cstdint>

#include "host/input/key_injector.h"

namespace host::input {

class RemoteKeyboard {
 public:
  explicit RemoteKeyboard(InputTargets targets);

  void SetViewerOS(int32_t viewer_type) { injector_.set_viewer_os(viewer_type); }
  void SetViewerVersion(int32_t build) { injector_.set_viewer_version(build); }

  // Key kinds other than 5: the value is a keysym.
  void ProcessKeyEvent(uint32_t keysym, bool down);
  // Key kind 5: a named key's keysym, or a character key's UTF-16 code unit typed through the layout.
  void ProcessKeyEventByLayout(uint32_t keysym, bool down);

  KeyInjector& injector() { return injector_; }

 private:
  KeyInjector injector_;
};

}  // namespace host::input
