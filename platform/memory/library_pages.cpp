#include "platform/memory/library_pages.h"

#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::memory {

std::vector<PageRange> UnwrittenSegmentPages(uintptr_t base, std::span<const ElfW(Phdr)> headers, bool text_relocations,
                                             size_t page) {
  std::vector<PageRange> out;
  if (text_relocations || page == 0) return out;
  for (const ElfW(Phdr)& h : headers) {
    if (h.p_type != PT_LOAD || (h.p_flags & PF_W) || h.p_memsz == 0) continue;
    // Only pages wholly inside: a page shared with a writable neighbour stays.
    const uintptr_t start = (base + h.p_vaddr + page - 1) / page * page;
    const uintptr_t end = (base + h.p_vaddr + h.p_memsz) / page * page;
    if (end > start) out.push_back({start, end});
  }
  return out;
}

namespace {

// Whether the object's dynamic section asks for relocations in its read-only segments.
bool HasTextRelocations(const dl_phdr_info& info) {
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& h = info.dlpi_phdr[i];
    if (h.p_type != PT_DYNAMIC) continue;
    for (auto* d = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + h.p_vaddr); d->d_tag != DT_NULL; ++d) {
      if (d->d_tag == DT_TEXTREL) return true;
      if (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)) return true;
    }
  }
  return false;
}

struct Walk {
  uintptr_t vdso = 0;
  size_t page = 0;
  ReleasedLibraryPages released;
};

}  // namespace

ReleasedLibraryPages ReleaseLibraryPages() {
  Walk walk;
  walk.vdso = static_cast<uintptr_t>(getauxval(AT_SYSINFO_EHDR));
  walk.page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // The callback runs with the loader's list locked: an object seen here stays mapped until it returns.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& w = *static_cast<Walk*>(data);
        // The vDSO is the kernel's own page, not a file's.
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& h = info->dlpi_phdr[i];
          const uintptr_t start = info->dlpi_addr + h.p_vaddr;
          if (h.p_type == PT_LOAD && w.vdso >= start && w.vdso < start + h.p_memsz) return 0;
        }
        const auto ranges = UnwrittenSegmentPages(info->dlpi_addr, {info->dlpi_phdr, info->dlpi_phnum},
                                                  HasTextRelocations(*info), w.page);
        bool any = false;
        for (const PageRange& r : ranges) {
          if (::madvise(reinterpret_cast<void*>(r.start), r.end - r.start, MADV_DONTNEED) != 0) continue;
          w.released.bytes += r.end - r.start;
          any = true;
        }
        if (any) ++w.released.objects;
        return 0;
      },
      &walk);
  return walk.released;
}

}  // namespace platform::memory
