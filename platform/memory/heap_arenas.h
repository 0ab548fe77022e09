#pragma once
// The C library gives a thread that meets a busy heap a heap of its own, up to eight per core. Each
// keeps its own partly used pages, and a program of some forty threads that allocate little after
// start-up pays for many of them while they save it almost no waiting.
#include <malloc.h>

namespace platform::memory {

// Caps the heaps of the whole process at `count`; call it before any thread starts. False when the
// C library refuses.
inline bool LimitHeapArenas(int count) { return count > 0 && ::mallopt(M_ARENA_MAX, count) == 1; }

}  // namespace platform::memory
