#pragma once
// Before main the dynamic loader reads a good part of every library it loads (symbol tables,
// relocation records), and each page the kernel faults in brings the pages around it along. A program
// linked with FFmpeg loads some 130 libraries; most of those pages are never read again once the
// program runs, yet they stay resident in the process until it ends.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::memory {

// A private mapping of a file that the process cannot write and has never written (no page of its
// own: a relocated page would be one), with its resident bytes.
struct CleanFileMapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  size_t resident_bytes = 0;
};

// The clean file mappings with resident pages in a /proc/<pid>/smaps text.
std::vector<CleanFileMapping> CleanFileMappings(std::string_view smaps);

struct ReleasedFilePages {
  bool refused = false;  // another thread was running
  size_t mappings = 0;
  size_t bytes = 0;  // resident before the release
};

// Gives back this process's resident pages of its clean file mappings: a page read again comes back
// from the file's cache, so nothing is lost, and only the pages still in use count again. Only while
// the process has one thread: a mapping read from smaps must still be the same one when it is
// released, and another thread could unmap it and map a library being relocated in its place.
ReleasedFilePages ReleaseCleanFilePages();

}  // namespace platform::memory
