#pragma once
// A private Xvfb for one test: a free display number picked by the server itself (-displayfd), no TCP,
// ready for clients when the constructor returns, stopped with the object. The server takes only clients
// holding its fresh cookie: the test process and its children find it through XAUTHORITY, which
// points at a file of this process's own; another local user has no way in.
#include <sys/types.h>

#include <string>

namespace zvtest {

class XvfbServer {
 public:
  XvfbServer(int width = 1024, int height = 768);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N", empty when the server did not start
  int width() const { return width_; }
  int height() const { return height_; }

  // The authority file every display of this process is entered in (what XAUTHORITY names).
  static std::string ClientAuthorityFile();

 private:
  void Start();
  void Stop();

  pid_t pid_ = -1;
  int width_, height_;
  std::string display_;
  std::string server_auth_;  // the cookie Xvfb was started with, a file of its own
  std::string cookie_;
};

}  // namespace zvtest
