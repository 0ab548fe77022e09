#pragma once
// Before main the dynamic loader reads a good part of every library it loads (symbol tables,
// relocation records), and each page the kernel faults in brings the pages around it along. A program
// linked with FFmpeg loads some 130 libraries; most of those pages are never read again once the
// program runs, yet they stay resident in the process until it ends.
#include <elf.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::memory {

struct PageRange {
  uintptr_t start = 0;
  uintptr_t end = 0;
  bool operator==(const PageRange&) const = default;
};

// The whole pages of a loaded object's segments that the process never writes: loadable segments the
// file maps without write access. None when the object's code is relocated in place (text
// relocations write to those pages). `base` is the object's load address, `page` the page size.
std::vector<PageRange> UnwrittenSegmentPages(uintptr_t base, std::span<const ElfW(Phdr)> headers, bool text_relocations,
                                             size_t page);

struct ReleasedLibraryPages {
  size_t objects = 0;
  size_t bytes = 0;  // the span given back, resident or not
};

// Gives back the resident pages of the unwritten segments of every loaded object (the program, its
// libraries, not the kernel's vDSO): a page read again comes back from the file's cache, so nothing is
// lost, and only the pages still in use count again. The loader's list is held meanwhile, so a
// library another thread closes is not unmapped under it: safe beside other threads.
ReleasedLibraryPages ReleaseLibraryPages();

}  // namespace platform::memory
