#include "base/log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace base {

size_t PruneLogFiles(const std::string& folder, std::string_view prefix, std::string_view suffix, size_t keep,
                     std::string_view spare) {
  struct Found {
    int64_t mtime_ns;
    std::string name;
  };
  std::vector<Found> found;
  const std::string dir = folder.empty() ? std::string(".") : folder;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == spare || name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
      continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, std::string(name)});
  }
  size_t removed = 0;
  if (found.size() > keep) {
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      return a.mtime_ns != b.mtime_ns ? a.mtime_ns < b.mtime_ns : a.name < b.name;
    });
    for (size_t i = 0; i < found.size() - keep; ++i)
      if (::unlinkat(::dirfd(d), found[i].name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

}  // namespace base
