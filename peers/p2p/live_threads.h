#pragma once
// The stand-in's threads are detached, since a close may come from one of them and must not wait for
// it; each holds its session alive. They are counted so the library can wait for them at unload.
#include <functional>

namespace p2pstandin {

class LiveThreads {
 public:
  static void Start(std::function<void()> body);
  // Waits up to `ms` for every started thread to end; true when none is left.
  static bool WaitAll(int ms);
};

}  // namespace p2pstandin
