#include "tests/support/small_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <algorithm>
#include <vector>

namespace zvtest {
namespace {

// Once per process: later mounts and unmounts stay in it, and the machine's mounts are not touched.
bool EnterPrivateMounts(std::string& error) {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    if (::unshare(CLONE_NEWNS) != 0)
      failure = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      failure = std::string("making / private: ") + std::strerror(errno);
  });
  error = failure;
  return failure.empty();
}

}  // namespace

SmallDisk::SmallDisk(uint64_t size_bytes) : mount_(dir_.File("disk")) {
  if (!EnterPrivateMounts(error_)) return;
  if (::mkdir(mount_.c_str(), 0700) != 0) {
    error_ = std::string("mkdir: ") + std::strerror(errno);
    return;
  }
  const std::string options = "size=" + std::to_string(size_bytes) + ",mode=0700";
  if (::mount("zvtest-small-disk", mount_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    error_ = std::string("mount tmpfs: ") + std::strerror(errno);
    return;
  }
  ok_ = true;
}

SmallDisk::~SmallDisk() {
  if (ok_) ::umount2(mount_.c_str(), MNT_DETACH);
}

uint64_t SmallDisk::FreeBytes() const {
  struct statvfs s{};
  if (::statvfs(mount_.c_str(), &s) != 0) return 0;
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

bool SmallDisk::Fill(const std::string& name, uint64_t leave_bytes) const {
  const int fd = ::open((mount_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> chunk(1 << 20, 'f');
  // The disk counts whole pages: the last short write takes what is left above `leave_bytes`.
  while (FreeBytes() > leave_bytes) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(FreeBytes() - leave_bytes, chunk.size()));
    if (::write(fd, chunk.data(), n) <= 0) break;
  }
  ::close(fd);
  return FreeBytes() <= leave_bytes;
}

}  // namespace zvtest
