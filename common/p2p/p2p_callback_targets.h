#pragma once
// The objects that peer-to-peer library callbacks may reach, with the callbacks running in each. The
// library may call back after an object is gone: such a call finds nothing, and removing an object
// waits for the calls already inside it.

namespace common {

class P2PCallbackTargets {
 public:
  static void Add(const void* target);
  // Waits until no callback runs in `target`, then forgets it.
  static void Remove(const void* target);
  // True, with the call counted in, while `target` is there; every true is paired with a Leave.
  static bool Enter(const void* target);
  static void Leave(const void* target);
};

}  // namespace common
