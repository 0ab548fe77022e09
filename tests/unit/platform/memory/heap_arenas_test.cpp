// The heap cap: threads that allocate at the same time share the capped number of heaps. Each case runs
// in a child, as the cap holds for the whole process.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/heap_arenas.h"

namespace {

// The heaps the C library reports (malloc_info's <heap> elements).
int HeapCount() {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (!f) return -1;
  malloc_info(0, f);
  std::fclose(f);
  int count = 0;
  for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p) ++count;
  std::free(text);
  return count;
}

// Sixteen threads allocating together: all kept alive until each has allocated, so they meet.
void AllocateTogether() {
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      std::vector<void*> kept;
      ++ready;
      while (ready.load() < kThreads)
        for (int k = 0; k < 64; ++k) {
          kept.push_back(std::malloc(256));
          if (kept.size() > 4096) {
            for (void* p : kept) std::free(p);
            kept.clear();
          }
        }
      for (void* p : kept) std::free(p);
    });
  for (auto& t : threads) t.join();
}

TEST(LimitHeapArenas, ThreadsShareTheCappedHeaps) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator stands in for the C library's heaps";
#endif
  struct Case {
    int cap;  // 0: no cap
    bool capped;
  };
  const Case cases[] = {{1, true}, {2, true}, {0, false}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.cap > 0 && !platform::memory::LimitHeapArenas(c.cap)) std::_Exit(10);
          AllocateTogether();
          const int heaps = HeapCount();
          if (c.capped) std::_Exit(heaps >= 1 && heaps <= c.cap ? 0 : 20 + heaps);
          // Without the cap the same threads get heaps of their own: the check above can fail.
          std::_Exit(heaps > 2 ? 0 : 40 + heaps);
        },
        ::testing::ExitedWithCode(0), "")
        << "cap " << c.cap;
  }
}

TEST(LimitHeapArenas, RefusesNoHeapsAtAll) { EXPECT_FALSE(platform::memory::LimitHeapArenas(0)); }

}  // namespace
