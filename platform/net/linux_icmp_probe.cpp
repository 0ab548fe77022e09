#include <arpa/inet.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/logger.h"
#include "platform/net/icmp_probe.h"

namespace platform {
namespace {

constexpr int kReplyTimeoutMs = 2000;
constexpr size_t kRequestData = 16;

uint16_t Checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += static_cast<uint32_t>(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

class LinuxIcmpProbe final : public IcmpProbe {
 public:
  explicit LinuxIcmpProbe(const std::string& target) : target_(target) {}

  bool LoadApi() override {
    sockaddr_in a{};
    if (inet_pton(AF_INET, target_.c_str(), &a.sin_addr) != 1) {
      WriteLog(1, "ZAV : FT : probe target \"%s\" is not an IPv4 address", target_.c_str());
      return false;
    }
    const int fd = Open();
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  bool PingOnce() override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (inet_pton(AF_INET, target_.c_str(), &to.sin_addr) != 1) return false;
    const int fd = Open();
    if (fd < 0) return false;
    uint8_t req[8 + kRequestData]{};
    req[0] = ICMP_ECHO;
    const uint16_t seq = ++seq_;
    req[6] = static_cast<uint8_t>(seq >> 8);
    req[7] = static_cast<uint8_t>(seq);
    std::memcpy(req + 8, "ZovizuvoProbe..", 15);
    const uint16_t c = Checksum(req, sizeof req);
    req[2] = static_cast<uint8_t>(c >> 8);
    req[3] = static_cast<uint8_t>(c);
    bool ok = false;
    if (::sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof req) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
      while (!ok) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        uint8_t buf[1500];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n <= 0) break;
        const uint8_t* icmp = buf;
        ssize_t len = n;
        if (raw_ && n >= 20) {  // a raw socket hands over the IP header too
          const size_t ihl = (buf[0] & 0x0F) * 4u;
          icmp = buf + ihl;
          len = n - static_cast<ssize_t>(ihl);
        }
        ok = len >= 8 && icmp[0] == ICMP_ECHOREPLY && from.sin_addr.s_addr == to.sin_addr.s_addr &&
             from.sin_addr.s_addr != 0;
      }
    }
    ::close(fd);
    return ok;
  }

 private:
  int Open() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw_ = false;
    if (fd < 0) {
      fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
      raw_ = fd >= 0;
    }
    return fd;
  }

  std::string target_;
  bool raw_ = false;
  uint16_t seq_ = 0;
};

}  // namespace

std::unique_ptr<IcmpProbe> CreateIcmpProbe(const std::string& target) {
  return std::make_unique<LinuxIcmpProbe>(target);
}

}  // namespace platform
