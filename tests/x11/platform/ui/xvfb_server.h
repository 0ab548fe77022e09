#pragma once
// A private Xvfb for one test: started on a free display number that the server picks itself
// (-displayfd), stopped when the object goes.
#include <sys/types.h>

#include <string>

namespace zvtest {

class XvfbServer {
 public:
  explicit XvfbServer(const std::string& screen = "1024x768x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace zvtest
