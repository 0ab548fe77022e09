#include "common/filetransfer/confined_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/filetransfer/transfer_names.h"

namespace filetransfer {

ConfinedFolder::ConfinedFolder(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ConfinedFolder::ConfinedFolder(const ConfinedFolder& parent, std::string_view name, bool create) {
  if (!parent.ok() || !IsPlainName(name)) return;
  const std::string n(name);
  if (create && ::mkdirat(parent.fd(), n.c_str(), 0755) != 0 && errno != EEXIST) return;
  fd_ = ::openat(parent.fd(), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

ConfinedFolder::~ConfinedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

int ConfinedFolder::OpenForReceive(std::string_view name, bool* existed) const {
  if (!ok() || !IsPlainName(name)) return -1;
  const std::string n(name);
  struct stat st{};
  const bool was = ::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (was && !S_ISREG(st.st_mode)) return -1;
  const int fd = ::openat(fd_, n.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (existed) *existed = was;
  return fd;
}

int ConfinedFolder::CreateReplacing(std::string_view name) const {
  if (!ok() || !IsPlainName(name)) return -1;
  const std::string n(name);
  int fd = ::openat(fd_, n.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == ELOOP) {
    ::unlinkat(fd_, n.c_str(), 0);
    fd = ::openat(fd_, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  return fd;
}

bool ConfinedFolder::Rename(std::string_view from, std::string_view to) const {
  if (!ok() || !IsPlainName(from) || !IsPlainName(to)) return false;
  return ::renameat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str()) == 0;
}

bool ConfinedFolder::Remove(std::string_view name) const {
  if (!ok() || !IsPlainName(name)) return false;
  return ::unlinkat(fd_, std::string(name).c_str(), 0) == 0;
}

bool ConfinedFolder::Exists(std::string_view name) const {
  if (!ok() || !IsPlainName(name)) return false;
  struct stat st{};
  return ::fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace filetransfer
