#include "platform/memory/large_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
constexpr size_t kLarge = platform::memory::kLargePageBytes;

// Resident pages of [p, p + bytes), both ends page-aligned.
size_t ResidentPages(const uint8_t* p, size_t bytes) {
  std::vector<unsigned char> in(bytes / kPage);
  if (mincore(const_cast<uint8_t*>(p), bytes, in.data()) != 0) return SIZE_MAX;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// A fresh anonymous mapping of `bytes` whose start is large-page aligned, unmapped at the end.
struct AlignedMapping {
  explicit AlignedMapping(size_t bytes) : bytes(bytes) {
    raw_bytes = bytes + kLarge;
    raw = static_cast<uint8_t*>(mmap(nullptr, raw_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (raw == MAP_FAILED) raw = nullptr;
    if (raw) p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + kLarge - 1) & ~(uintptr_t{kLarge} - 1));
  }
  ~AlignedMapping() {
    if (raw) munmap(raw, raw_bytes);
  }
  size_t bytes, raw_bytes = 0;
  uint8_t* raw = nullptr;
  uint8_t* p = nullptr;
};

// Whether this kernel gives a large page to a region that asks for one: where it does, the cases
// below would see 512 resident pages for one write without the advice.
bool LargePagesGiven() {
  AlignedMapping m(2 * kLarge);
  if (!m.p) return false;
  platform::memory::AdviseLargePages(m.p, m.bytes);
  m.p[0] = 1;
  return ResidentPages(m.p, m.bytes) >= kLarge / kPage;
}

struct Write {
  size_t at, bytes;
};

// Pages that writes touch, counting only the whole pages of [p, p + bytes).
size_t PagesTouched(const uint8_t* p, size_t bytes, const std::vector<Write>& writes) {
  const uintptr_t first = (reinterpret_cast<uintptr_t>(p) + kPage - 1) / kPage;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) / kPage;
  std::vector<bool> hit(end - first);
  for (const Write& w : writes)
    for (uintptr_t page = (reinterpret_cast<uintptr_t>(p) + w.at) / kPage;
         page <= (reinterpret_cast<uintptr_t>(p) + w.at + w.bytes - 1) / kPage; ++page)
      if (page >= first && page < end) hit[page - first] = true;
  return static_cast<size_t>(std::count(hit.begin(), hit.end(), true));
}

TEST(AvoidLargePages, OnlyThePagesWrittenBecomeResident) {
  std::printf("large pages %s on this machine\n", LargePagesGiven() ? "given" : "not given");
  struct Case {
    const char* name;
    bool heap;               // from the allocator (any alignment) instead of a large-page-aligned mapping
    std::vector<Write> writes;
  };
  const Case cases[] = {
      {"one byte", false, {{0, 1}}},
      {"a small frame from the start", false, {{0, 100'000}}},
      {"scattered over several large pages", false, {{5, 1}, {kLarge + 7, 1}, {3 * kLarge - 1, 1}}},
      {"a whole large page and a byte of the next", false, {{0, kLarge}, {kLarge + 1, 1}}},
      {"an allocator's buffer", true, {{0, 100'000}, {2 * kLarge, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr size_t kBytes = 4 * kLarge;
    AlignedMapping m(kBytes);
    std::unique_ptr<uint8_t[]> heap;
    uint8_t* p = m.p;
    if (c.heap) {
      heap = std::make_unique_for_overwrite<uint8_t[]>(kBytes);
      p = heap.get();
    }
    ASSERT_NE(p, nullptr);
    // Large pages asked for first, as the most eager machine setting would give them unasked (and
    // whether this machine gives them unasked depends on how fragmented its memory is): the later
    // advice must win.
    platform::memory::AdviseLargePages(p, kBytes);
    platform::memory::AvoidLargePages(p, kBytes);
    for (const Write& w : c.writes) std::memset(p + w.at, 1, w.bytes);
    const uint8_t* first = reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1));
    const uint8_t* end = reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(p) + kBytes) & ~(kPage - 1));
    EXPECT_EQ(ResidentPages(first, static_cast<size_t>(end - first)), PagesTouched(p, kBytes, c.writes));
  }
}

TEST(RefuseLargePagesInProcess, OverrulesABufferThatAsksForThem) {
  // In a child: the setting holds for the rest of the process.
  EXPECT_EXIT(
      {
        if (!platform::memory::RefuseLargePagesInProcess() || prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) != 1) _exit(101);
        AlignedMapping m(2 * kLarge);
        if (!m.p) _exit(102);
        platform::memory::AdviseLargePages(m.p, m.bytes);
        m.p[0] = 1;
        m.p[kLarge + 5] = 1;
        const size_t resident = ResidentPages(m.p, m.bytes);
        _exit(resident == 2 ? 0 : static_cast<int>(std::min<size_t>(resident, 100)));
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
