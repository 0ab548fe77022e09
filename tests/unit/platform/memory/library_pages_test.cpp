// Giving back the pages of loaded objects that the process never writes: which pages of an object's
// segments qualify, and that a release leaves every library working and every written page in place.
#include "platform/memory/library_pages.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/resident_pages.h"

namespace {

using platform::memory::PageRange;
using platform::memory::UnwrittenSegmentPages;

constexpr size_t kTestPage = 0x1000;  // the cases are written for 4 kB pages

ElfW(Phdr) Segment(ElfW(Word) type, ElfW(Word) flags, ElfW(Addr) vaddr, ElfW(Xword) memsz) {
  ElfW(Phdr) h{};
  h.p_type = type;
  h.p_flags = flags;
  h.p_vaddr = vaddr;
  h.p_memsz = memsz;
  h.p_filesz = memsz;
  return h;
}

TEST(UnwrittenSegmentPages, OnlyWholePagesOfLoadableSegmentsMappedWithoutWrite) {
  struct Case {
    const char* what;
    std::vector<ElfW(Phdr)> headers;
    bool text_relocations;
    std::vector<PageRange> pages;  // at base 0x10000
  };
  const Case cases[] = {
      {"headers and read-only data", {Segment(PT_LOAD, PF_R, 0, 0x3000)}, false, {{0x10000, 0x13000}}},
      {"code", {Segment(PT_LOAD, PF_R | PF_X, 0x3000, 0x5000)}, false, {{0x13000, 0x18000}}},
      {"data, relocated and then made read-only or not", {Segment(PT_LOAD, PF_R | PF_W, 0x8000, 0x2000)}, false, {}},
      {"the relocated part's own header", {Segment(PT_GNU_RELRO, PF_R, 0x8000, 0x1000)}, false, {}},
      {"dynamic section and stack", {Segment(PT_DYNAMIC, PF_R, 0x9000, 0x200), Segment(PT_GNU_STACK, PF_R, 0, 0)},
       false, {}},
      {"a segment ending inside a page keeps that page", {Segment(PT_LOAD, PF_R | PF_X, 0x1000, 0x2800)}, false,
       {{0x11000, 0x13000}}},
      {"a segment starting inside a page keeps that page", {Segment(PT_LOAD, PF_R, 0x1800, 0x2800)}, false,
       {{0x12000, 0x14000}}},
      {"less than a page", {Segment(PT_LOAD, PF_R, 0x1100, 0x400)}, false, {}},
      {"a whole library", {Segment(PT_LOAD, PF_R, 0, 0x2000), Segment(PT_LOAD, PF_R | PF_X, 0x2000, 0x4000),
                           Segment(PT_LOAD, PF_R, 0x6000, 0x1000), Segment(PT_LOAD, PF_R | PF_W, 0x7000, 0x3000)},
       false, {{0x10000, 0x12000}, {0x12000, 0x16000}, {0x16000, 0x17000}}},
      {"code relocated in place", {Segment(PT_LOAD, PF_R, 0, 0x2000), Segment(PT_LOAD, PF_R | PF_X, 0x2000, 0x4000)},
       true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UnwrittenSegmentPages(0x10000, c.headers, c.text_relocations, kTestPage), c.pages) << c.what;
}

// Compresses and restores a text through zlib: its code, its tables and its relocated pointers at work.
bool ZlibRoundTrip() {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "every pixel changes every frame " + std::to_string(i);
  uLongf packed_size = compressBound(text.size());
  std::vector<Bytef> packed(packed_size);
  if (compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()), text.size()) != Z_OK)
    return false;
  std::string back(text.size(), '\0');
  uLongf back_size = back.size();
  return uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, packed.data(), packed_size) == Z_OK &&
         back == text;
}

TEST(ReleaseLibraryPages, GivesBackReadPagesAndEveryLibraryStillWorks) {
  // In a child: the release covers the whole process.
  EXPECT_EXIT(
      {
        // Data the process wrote, in a library's writable pages and on the heap.
        static char written[3 * 4096];
        std::memset(written, 0x5A, sizeof written);
        std::string heap(1 << 20, 'h');
        if (!ZlibRoundTrip()) std::_Exit(10);
        const size_t before = zvtest::ResidentBytesOf("libz.so");
        if (before == 0) std::_Exit(11);
        const auto released = platform::memory::ReleaseLibraryPages();
        if (released.objects < 3 || released.bytes == 0) std::_Exit(12);
        // zlib's relocated data is its own and stays; its code and tables go.
        const size_t after = zvtest::ResidentBytesOf("libz.so");
        if (after >= before) std::_Exit(13);
        if (!ZlibRoundTrip()) std::_Exit(14);
        for (char c : written)
          if (c != 0x5A) std::_Exit(15);
        if (heap != std::string(1 << 20, 'h')) std::_Exit(16);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ReleaseLibraryPages, SafeWhileAnotherThreadOpensAndClosesLibraries) {
  EXPECT_EXIT(
      {
        std::atomic<bool> stop{false};
        std::atomic<int> rounds{0};
        std::atomic<int> opened{0};
        // Libraries this program does not link, so each close unmaps them.
        std::thread other([&] {
          while (!stop) {
            for (const char* name : {"libpng16.so.16", "libgif.so.7", "libXtst.so.6"}) {
              if (void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
                ++opened;
                dlclose(h);
              }
            }
            ++rounds;
          }
        });
        while (rounds < 1) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) platform::memory::ReleaseLibraryPages();
        stop = true;
        other.join();
        if (opened == 0) std::_Exit(11);  // the build's own image libraries: always installed here
        std::_Exit(ZlibRoundTrip() ? 0 : 10);
      },
      ::testing::ExitedWithCode(0), "");
}

// The walk reads the program headers of every loaded object. An object closed later is unmapped by the
// loader, and an XShm image's shared memory can then be attached at the same address and painted by
// the window thread. The walk's reads came before the unmap (the loader holds its list locked while
// the walk runs, and unmaps only what it has taken off the list), but neither that lock nor the
// loader's unmap nor shmat is seen by ThreadSanitizer, which reports the painting as a race with the
// finished walk. Under the tsan preset this case fails unless the suppressions file names the walk.
TEST(ReleaseLibraryPages, PagesTheLoaderUnmappedAreNotSharedWithTheWalk) {
  EXPECT_EXIT(
      {
        // A library this program does not link, so its close unmaps it.
        void* lib = dlopen("libgif.so.7", RTLD_NOW | RTLD_LOCAL);
        if (!lib) std::_Exit(11);
        Dl_info info{};
        void* fn = dlsym(lib, "DGifOpenFileName");
        if (!fn || !dladdr(fn, &info) || !info.dli_fbase) std::_Exit(12);
        auto* base = static_cast<unsigned char*>(info.dli_fbase);
        // Handed over as the loader's lock does it in the viewer: an order the tool cannot see.
        std::atomic<bool> walked{false};
        std::thread walker([&] {
          platform::memory::ReleaseLibraryPages();
          walked.store(true, std::memory_order_relaxed);
        });
        while (!walked.load(std::memory_order_relaxed)) std::this_thread::yield();
        dlclose(lib);
        const int id = shmget(IPC_PRIVATE, 2 * 4096, IPC_CREAT | 0600);
        if (id < 0) std::_Exit(13);
        void* at = shmat(id, base, 0);
        shmctl(id, IPC_RMID, nullptr);
        if (at != base) std::_Exit(14);  // the address was not free again: the case did not arise
        // The first program header sits at 0x40 of the object's image: painted over, as a surface is.
        std::memset(base, 0xC3, 2 * 4096);
        const bool painted = base[0x40] == 0xC3;
        shmdt(base);
        walker.join();
        std::_Exit(painted ? 0 : 15);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
