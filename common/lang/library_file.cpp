#include "common/lang/library_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "base/text.h"

namespace common {
namespace {

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string FindLibraryFile(const std::string& folder, std::string_view file_name) {
  if (folder.empty() || folder[0] != '/' || !IsPlainFileName(file_name)) return {};
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  const std::string exact = prefix + std::string(file_name);
  if (IsRegularFile(exact)) return exact;

  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return {};
  std::string best;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (!base::EqualsIgnoreCase(name, file_name)) continue;
    if (!best.empty() && best <= name) continue;
    if (IsRegularFile(prefix + std::string(name))) best = name;
  }
  return best.empty() ? std::string() : prefix + best;
}

}  // namespace common
