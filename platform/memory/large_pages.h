#pragma once
// Whole-screen pictures are many megabytes that are written for the first time on the way to the
// first picture. On a virtual machine every small page's first touch is a trip through the
// hypervisor (8 MB cost 60-90 ms here); large pages cost a few hundred of those trips less.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace platform::memory {

// Below this a buffer keeps small pages: a large page would be mostly empty.
inline constexpr size_t kLargePageBytes = size_t{2} << 20;

// Asks for large pages over the whole large-page-aligned part of [p, p + bytes). Call it before the
// buffer is first written; pages already touched stay as they are. Only advice: nothing fails.
inline void AdviseLargePages(void* p, size_t bytes) {
  if (!p || bytes < kLargePageBytes) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (start + kLargePageBytes - 1) & ~(uintptr_t{kLargePageBytes} - 1);
  const uintptr_t end = (start + bytes) & ~(uintptr_t{kLargePageBytes} - 1);
  if (end <= first) return;
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

// The other way round: a buffer sized for the worst case that usually holds little (an encoded frame,
// one network read) should cost only the pages written. Where the kernel gives large pages to every
// big mapping, its first write would make a whole 2 MB resident. Call it before the buffer is first
// written; only advice: nothing fails.
inline void AvoidLargePages(void* p, size_t bytes) {
  if (!p) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  if (end <= first) return;
#ifdef MADV_NOHUGEPAGE
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_NOHUGEPAGE);
#endif
}

// For the whole process: no large pages anywhere, whatever a buffer asks for. The big buffers of a
// process that encodes belong mostly to libraries (the encoder's frames and scratch), which cannot
// be advised one by one, and many of them are only partly written. False when the kernel refuses.
inline bool RefuseLargePagesInProcess() { return ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0; }

}  // namespace platform::memory
