#include "peers/demo-desktop/events_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zvdemo {

EventsLog::~EventsLog() {
  if (fd_ >= 0) close(fd_);
}

bool EventsLog::Open(const std::string& path) {
  if (path.empty()) return true;
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    std::fprintf(stderr, "zv-demo-desktop: cannot open events file %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  path_ = path;
  return true;
}

void EventsLog::Write(const std::string& line) {
  if (fd_ < 0) return;
  const std::string whole = line + "\n";
  const ssize_t n = write(fd_, whole.data(), whole.size());
  if (n != static_cast<ssize_t>(whole.size()))
    std::fprintf(stderr, "zv-demo-desktop: events file %s: short write (%zd of %zu)\n", path_.c_str(), n, whole.size());
}

}  // namespace zvdemo
