#include "platform/system/user_folders.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <fstream>

namespace platform::system {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::string GetUserFolder(UserFolder which) {
  const std::string home = Env("HOME");
  const std::string key = which == UserFolder::kDesktop ? "XDG_DESKTOP_DIR" : "XDG_DOCUMENTS_DIR";
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string v = line.substr(key.size() + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) {
      if (home.empty()) return "";
      v = home + v.substr(5);
    }
    // The file's rule: a relative path is not allowed; such an entry is ignored.
    if (!v.empty() && v.front() == '/') return v;
  }
  if (home.empty()) return "";
  return home + (which == UserFolder::kDesktop ? "/Desktop" : "/Documents");
}

int64_t FreeBytes(const std::string& path) {
  struct statvfs s{};
  if (::statvfs(path.c_str(), &s) != 0) return -1;
  return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

}  // namespace platform::system
