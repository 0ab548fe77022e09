#pragma once
// A fuzz target's own folder under TMPDIR (else /tmp), made once per process and removed when it
// exits. A target runs millions of inputs: whatever one of them leaves must go with it (Empty), or a
// long run fills the disk of whoever runs it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzzing {

inline void RemoveTree(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") RemoveTree(path + "/" + n);
      }
      ::closedir(d);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

class TempFolder {
 public:
  // The process's folder, named for the target; empty when it cannot be made.
  static const std::string& Path(const char* name) {
    // Never destroyed: the exit handler that removes the folder runs after static destructors would.
    static const std::string& path = *[name] {
      const char* tmp = std::getenv("TMPDIR");
      auto* templ = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX");
      if (!::mkdtemp(templ->data())) templ->clear();
      else std::atexit([] { RemoveTree(Path(nullptr)); });
      return templ;
    }();
    return path;
  }
  // Removes everything the last input left in `folder`, keeping the folder itself.
  static void Empty(const std::string& folder) {
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") RemoveTree(folder + "/" + n);
      }
      ::closedir(d);
    }
  }
};

}  // namespace fuzzing
