#pragma once
// One ICMP echo to a configured target: is the network still there? The file-transfer engine's monitor
// asks every second. Only the configured target is ever probed (loopback in tests and the demo).
#include <memory>
#include <string>

namespace platform {

class IcmpProbe {
 public:
  virtual ~IcmpProbe() = default;
  // True when probing is possible at all (an ICMP socket can be had).
  virtual bool LoadApi() = 0;
  // One echo request; true when the reply arrived within 2000 ms.
  virtual bool PingOnce() = 0;
};

// The Linux backend: an unprivileged ICMP datagram socket, or a raw one where the process may.
std::unique_ptr<IcmpProbe> CreateIcmpProbe(const std::string& target);

}  // namespace platform
