#pragma once
// An Xvfb of our own on a free display number (found with -displayfd), stopped with the test.
#include <sys/types.h>

#include <string>

namespace zvtest {

class XvfbServer {
 public:
  XvfbServer(int width, int height);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A program started with DISPLAY set, whose standard output is read line by line.
class ChildProcess {
 public:
  ChildProcess(const std::string& path, const std::string& display);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool ok() const { return pid_ > 0; }
  // The next line, or "" when none comes within `timeout_ms`.
  std::string ReadLine(int timeout_ms);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
};

}  // namespace zvtest
