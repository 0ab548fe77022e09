// Giving back the pages of clean file mappings: which mappings count as clean, and that a release drops
// only pages the file gives back, never a page the process wrote.
#include "platform/memory/file_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using platform::memory::CleanFileMapping;
using platform::memory::CleanFileMappings;

// One mapping of an smaps text: its first line and the fields that decide.
std::string Mapping(const std::string& range, const std::string& perms, const std::string& path, int rss_kb,
                    int anonymous_kb, int locked_kb = 0) {
  std::ostringstream s;
  s << range << ' ' << perms << " 00001000 fe:00 1234";
  if (!path.empty()) s << "                       " << path;
  s << "\nSize:                 64 kB\nRss:                  " << rss_kb
    << " kB\nPss:                  " << rss_kb << " kB\nAnonymous:            " << anonymous_kb
    << " kB\nLocked:               " << locked_kb << " kB\nVmFlags: rd ex mr mw me\n";
  return s.str();
}

TEST(CleanFileMappings, TakesOnlyReadOnlyPrivateFilePagesNeverWritten) {
  struct Case {
    const char* what;
    std::string text;
    bool clean;
  };
  const std::string lib = "/usr/lib/x86_64-linux-gnu/libfoo.so.1";
  const Case cases[] = {
      {"code of a library", Mapping("7f0000000000-7f0000010000", "r-xp", lib, 40, 0), true},
      {"read-only data of a library", Mapping("7f0000000000-7f0000010000", "r--p", lib, 64, 0), true},
      {"relocated, then made read-only", Mapping("7f0000000000-7f0000010000", "r--p", lib, 64, 8), false},
      {"writable data", Mapping("7f0000000000-7f0000010000", "rw-p", lib, 8, 0), false},
      {"shared file mapping", Mapping("7f0000000000-7f0000010000", "r--s", "/var/cache/fontconfig/x.cache", 12, 0),
       false},
      {"nothing resident", Mapping("7f0000000000-7f0000010000", "r-xp", lib, 0, 0), false},
      {"locked pages", Mapping("7f0000000000-7f0000010000", "r-xp", lib, 64, 0, 64), false},
      {"no access", Mapping("7f0000000000-7f0000010000", "---p", lib, 4, 0), false},
      {"anonymous", Mapping("7f0000000000-7f0000010000", "r--p", "", 4, 0), false},
      {"the kernel's page", Mapping("7ffd00000000-7ffd00002000", "r-xp", "[vdso]", 8, 0), false},
      {"a file since deleted", Mapping("7f0000000000-7f0000010000", "r--p", "/tmp/x.so (deleted)", 8, 0), false},
  };
  for (const Case& c : cases) {
    const auto found = CleanFileMappings(c.text);
    ASSERT_EQ(found.size(), c.clean ? 1u : 0u) << c.what;
    if (c.clean) {
      EXPECT_EQ(found[0].start, 0x7f0000000000u) << c.what;
      EXPECT_EQ(found[0].end, 0x7f0000010000u) << c.what;
      EXPECT_EQ(found[0].resident_bytes, static_cast<size_t>(std::atoi(c.text.c_str() + c.text.find("Rss:") + 4)) * 1024)
          << c.what;
    }
  }
}

TEST(CleanFileMappings, EachMappingDecidedByItsOwnFields) {
  // A clean mapping between two that are not, the last without a final line end; a mapping whose
  // own pages are not reported at all is not taken.
  std::string text = Mapping("7f0000000000-7f0000010000", "r--p", "/lib/a.so", 64, 4) +
                     Mapping("7f0000010000-7f0000020000", "r-xp", "/lib/a.so", 32, 0) +
                     "7f0000020000-7f0000030000 r--p 00000000 fe:00 1 /lib/b.so\nRss: 16 kB\n" +
                     Mapping("7f0000030000-7f0000040000", "r--p", "/lib/c.so", 12, 0);
  text.pop_back();
  const auto found = CleanFileMappings(text);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].start, 0x7f0000010000u);
  EXPECT_EQ(found[0].resident_bytes, 32u * 1024);
  EXPECT_EQ(found[1].start, 0x7f0000030000u);
  EXPECT_EQ(found[1].resident_bytes, 12u * 1024);
  EXPECT_TRUE(CleanFileMappings("").empty());
}

// The resident bytes of this process's mapping that starts at `p`; SIZE_MAX when there is none.
size_t ResidentBytes(const void* p) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool in_mapping = false;
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  while (std::getline(in, line)) {
    const size_t dash = line.find('-');
    if (dash != std::string::npos && dash < line.find(' ') && line.find(':') > line.find(' ')) {
      in_mapping = std::strtoull(line.substr(0, dash).c_str(), nullptr, 16) == start;
    } else if (in_mapping && line.rfind("Rss:", 0) == 0) {
      return std::strtoull(line.c_str() + 4, nullptr, 10) * 1024;
    }
  }
  return SIZE_MAX;
}

constexpr size_t kFileBytes = 64 * 1024;

// A file of kFileBytes whose byte i is i * 7.
std::string Pattern() {
  std::string bytes(kFileBytes, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  return bytes;
}

struct FileMapping {
  FileMapping(const std::string& path, int prot) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    void* m = mmap(nullptr, kFileBytes, prot, MAP_PRIVATE, fd, 0);
    close(fd);
    if (m != MAP_FAILED) p = static_cast<uint8_t*>(m);
  }
  ~FileMapping() {
    if (p) munmap(p, kFileBytes);
  }
  uint8_t* p = nullptr;
};

TEST(ReleaseCleanFilePages, DropsReadPagesKeepsWrittenOnes) {
  zvtest::TempDir dir;
  const std::string pattern = Pattern();
  dir.Write("lib.bin", pattern);
  // In a child: the release runs over the whole process, and must see it with one thread.
  EXPECT_EXIT(
      {
        FileMapping read_only(dir.File("lib.bin"), PROT_READ);
        FileMapping relocated(dir.File("lib.bin"), PROT_READ | PROT_WRITE);
        if (!read_only.p || !relocated.p) std::_Exit(10);
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < kFileBytes; i += 4096) sum = sum + read_only.p[i];
        // As the loader does with a library's relocated data: written, then made read-only.
        std::memset(relocated.p, 0xAB, 4096);
        for (size_t i = 4096; i < kFileBytes; i += 4096) sum = sum + relocated.p[i];
        if (mprotect(relocated.p, kFileBytes, PROT_READ) != 0) std::_Exit(11);
        if (ResidentBytes(read_only.p) != kFileBytes) std::_Exit(12);

        const auto released = platform::memory::ReleaseCleanFilePages();
        if (released.refused || released.mappings == 0 || released.bytes < kFileBytes) std::_Exit(13);
        if (ResidentBytes(read_only.p) != 0) std::_Exit(14);
        // The written page is the process's own: still there, and its mapping untouched.
        if (ResidentBytes(relocated.p) != kFileBytes) std::_Exit(15);
        for (size_t i = 0; i < 4096; ++i)
          if (relocated.p[i] != 0xAB) std::_Exit(16);
        // What was given back reads the same from the file.
        if (std::memcmp(read_only.p, pattern.data(), kFileBytes) != 0 ||
            std::memcmp(relocated.p + 4096, pattern.data() + 4096, kFileBytes - 4096) != 0)
          std::_Exit(17);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ReleaseCleanFilePages, RefusedWhileAnotherThreadRuns) {
  zvtest::TempDir dir;
  dir.Write("lib.bin", Pattern());
  EXPECT_EXIT(
      {
        FileMapping read_only(dir.File("lib.bin"), PROT_READ);
        if (!read_only.p) std::_Exit(10);
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < kFileBytes; i += 4096) sum = sum + read_only.p[i];
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::thread other([&] {
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return done; });
        });
        const auto released = platform::memory::ReleaseCleanFilePages();
        {
          std::lock_guard<std::mutex> lock(mu);
          done = true;
        }
        cv.notify_one();
        other.join();
        if (!released.refused || released.mappings != 0) std::_Exit(11);
        if (ResidentBytes(read_only.p) != kFileBytes) std::_Exit(12);
        // With the thread gone the release runs.
        if (platform::memory::ReleaseCleanFilePages().refused || ResidentBytes(read_only.p) != 0) std::_Exit(13);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
