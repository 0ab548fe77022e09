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
  // Xorg with the dummy video driver instead: one output, "DUMMY0", whose mode list holds
  // 1920x1080, 1280x1024, 1280x720 and 1024x768 (the first current), changeable through RandR as
  // Xvfb's is not.
  struct DummyDriver {};
  explicit XvfbServer(DummyDriver);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N", empty when the server did not start
  int width() const { return width_; }
  int height() const { return height_; }
  pid_t pid() const { return pid_; }  // the server process, -1 when none runs

  // The authority file every display of this process is entered in (what XAUTHORITY names).
  static std::string ClientAuthorityFile();

 private:
  void Start();
  void Stop();

  pid_t pid_ = -1;
  bool dummy_ = false;
  std::string dummy_config_;  // the dummy server's configuration and log, files of their own
  int width_, height_;
  std::string display_;
  std::string server_auth_;  // the cookie Xvfb was started with, a file of its own
  std::string cookie_;
};

}  // namespace zvtest
