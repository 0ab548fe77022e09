#pragma once
// The remnant of an older UDP traversal path. Start resolves the host it is given and binds a UDP
// socket, which then sends and receives nothing; the other operations are answered without effect.
// One process-wide instance. The socket is bound to loopback, and an earlier socket is closed when
// Start runs again and at exit.
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace viewer {

class UdpHolePuncher {
 public:
  static constexpr size_t kTagSize = 512;
  // Resolves a name to an IPv4 address (network order); false when it cannot.
  using Resolver = std::function<bool(const std::string& name, in_addr& out, int& error)>;

  static UdpHolePuncher* GetInstance();

  // Always true; the work runs on a worker thread and each failure is a log line.
  bool Start(const std::string& host_name, int port, const std::string& tag);
  void CloseUdpPuncher(bool flag);
  bool SetUdpRecvTimeout(int milliseconds);
  bool IsConnected() const { return connected_.load(); }
  // 1 when `name` is a dotted IPv4 address or resolves, else 0 with a log line.
  int ResolveHost(const std::string& name, in_addr& out);

  // For tests: the resolver used in place of the system's, the stored tag, the bound local port (0
  // while none), and waiting for the current worker.
  void SetResolverForTest(Resolver resolver);
  std::string tag() const;
  uint16_t LocalPort() const { return local_port_.load(); }
  void WaitWorker();

  UdpHolePuncher();
  ~UdpHolePuncher();
  UdpHolePuncher(const UdpHolePuncher&) = delete;
  UdpHolePuncher& operator=(const UdpHolePuncher&) = delete;

 private:
  void HolePuncherProc();
  void GuardProc();
  void CloseSocket();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string host_name_;
  int port_ = 0;
  std::array<char, kTagSize> tag_{};
  int socket_ = -1;
  std::atomic<uint16_t> local_port_{0};
  std::atomic<bool> connected_{false};
  bool stopping_ = false;
  Resolver resolver_;
  std::thread worker_, guard_;
};

}  // namespace viewer
