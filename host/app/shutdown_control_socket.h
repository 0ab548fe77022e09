#pragma once
// The host's close request channel. Programs of the product asked a running host to close by a window
// message to its hidden window, which any program on the desktop could send. Here the request is a
// message on a socket in the user's private runtime folder, accepted only from processes of the same
// user, and it runs the host's normal shutdown rather than ending the process on the spot.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace host {

// The request text a client sends.
inline constexpr std::string_view kCloseRequest = "WM_CLOSE";

// "ZAVNotfySessionswitch-<pid>": one per host process, as each host had its own window.
std::string ShutdownSocketName(int pid);

// Owns one descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

class ShutdownControlSocket {
 public:
  ShutdownControlSocket() = default;
  ~ShutdownControlSocket() { Stop(); }
  ShutdownControlSocket(const ShutdownControlSocket&) = delete;
  ShutdownControlSocket& operator=(const ShutdownControlSocket&) = delete;

  // Listens at `directory`/`name` (`directory` private to this user, as the named-object layer's
  // runtime folder is; a
  // stale file of that name is replaced) and calls `on_close` (on the socket's thread, at most once) when a
  // process of this user sends kCloseRequest. False, with a log line, when it cannot listen.
  bool Start(const std::string& directory, const std::string& name, std::function<void()> on_close);
  // Stops the thread and removes the socket file.
  void Stop();
  const std::string& path() const { return path_; }

 private:
  void Run();
  void HandleConnection(int fd);

  std::string path_;
  std::function<void()> on_close_;
  UniqueFd listen_fd_;
  UniqueFd wake_fd_;  // eventfd that stops the thread
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

// Sends the close request to the socket at `path` (used by the product's tools and the tests).
bool SendCloseRequest(const std::string& path);

}  // namespace host
