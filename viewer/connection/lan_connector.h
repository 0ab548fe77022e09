#pragma once
// The direct LAN sockets to the session service on the host computer: video (the session's messages),
// sound and, for Windows hosts, USB. One LAN try connects them under a hard 2-second limit, so an
// unreachable host costs at most that before the relay route is tried.
#include <sys/time.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/protocol/socket_stream.h"

namespace viewer {

struct LanPorts {
  uint16_t video, sound, usb;
  bool operator==(const LanPorts&) const = default;
};
inline constexpr LanPorts kLanPorts{5970, 5980, 5990};
inline constexpr LanPorts kInstantLanPorts{6030, 6040, 6060};
LanPorts LanPortsFor(bool instant);

inline constexpr int64_t kLanConnectLimitMs = 2000;
// The send time-out the sockets are created with: 2 milliseconds, not seconds.
inline constexpr uint32_t kLanSendTimeoutMs = 2;

// Millisecond socket time-outs as the kernel takes them.
timeval MillisecondsToTimeval(uint32_t ms);
// SO_RCVTIMEO / SO_SNDTIMEO on a descriptor; 0 on success, else -1.
int SetRecvTimeout(int fd, uint32_t ms);
int SetSendTimeout(int fd, uint32_t ms);

struct LanSockets {
  std::unique_ptr<protocol::SocketStream> video, sound, usb;
  // Why the video or sound socket is missing, in words a user can act on; empty when both connected.
  std::string failure;
};

class LanConnector {
 public:
  // `instant` picks the port set; `instant_attended` (Attended "1" with an instant session) leaves the
  // USB socket out.
  LanConnector(std::string proxy_topic, std::string host_desc, std::string host_ip, int32_t host_os, bool instant,
               bool instant_attended, LanPorts ports_override = {0, 0, 0});
  ~LanConnector();
  LanConnector(const LanConnector&) = delete;
  LanConnector& operator=(const LanConnector&) = delete;

  bool usb_wanted() const { return host_os_ == 1 && !instant_attended_; }
  LanPorts ports() const { return ports_; }

  // True whenever the video and sound sockets could be created, also after a time-out; the caller
  // looks at each socket. Sockets that did not connect come back empty; `sockets.usb` is left as it
  // was when USB is not wanted.
  bool ConnectSockets(LanSockets& sockets, const std::string& address);

  static int CreateSocket();
  static int CloseSocket(int fd);

 private:
  std::string proxy_topic_, host_desc_, host_ip_;
  int32_t host_os_;
  bool instant_attended_;
  LanPorts ports_;
};

}  // namespace viewer
