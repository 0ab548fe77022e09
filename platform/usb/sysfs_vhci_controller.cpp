// vhci-hcd through sysfs: the status files list every port with its hub ("hs" or "ss") and state; the
// attach file takes "port sockfd devid speed" and the kernel then owns its end of the socket.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/usb/vhci.h"

namespace platform::usb {
namespace {

constexpr int kPortFree = 4;  // VDEV_ST_NULL
constexpr uint32_t kSpeedSuper = 5;

struct PortState {
  bool super_speed = false;
  int port = 0;
  int state = 0;
};

// Rows of "status", "status.1", ...; nothing when the first file cannot be read.
std::vector<PortState> ReadPorts(const std::string& folder) {
  std::vector<PortState> out;
  for (int i = 0;; ++i) {
    std::ifstream in(folder + (i == 0 ? "/status" : "/status." + std::to_string(i)));
    if (!in) break;
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string hub;
      PortState p;
      if (!(row >> hub >> p.port >> p.state)) continue;
      p.super_speed = hub == "ss";
      out.push_back(p);
    }
  }
  return out;
}

bool WriteText(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return n == static_cast<ssize_t>(text.size());
}

class SysfsVhciDevice final : public VhciDevice {
 public:
  explicit SysfsVhciDevice(std::string folder) : folder_(std::move(folder)) {}
  ~SysfsVhciDevice() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int PlugIn(std::span<uint8_t> pluginfo, uint32_t speed) override {
    if (pluginfo.size() < 9) return kVhciFailed;
    const uint32_t devid = static_cast<uint32_t>(pluginfo[4]) | static_cast<uint32_t>(pluginfo[5]) << 8 |
                           static_cast<uint32_t>(pluginfo[6]) << 16 | static_cast<uint32_t>(pluginfo[7]) << 24;
    const bool want_super = speed == kSpeedSuper;
    int port = -1;
    for (const PortState& p : ReadPorts(folder_))
      if (p.state == kPortFree && p.super_speed == want_super) {
        port = p.port;
        break;
      }
    if (port < 0) return kVhciNoFreePort;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return kVhciFailed;
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %u %u", port, sv[1], devid, speed);
    const bool ok = WriteText(folder_ + "/attach", text);
    ::close(sv[1]);  // the kernel holds its own reference from the attach
    if (!ok) {
      ::close(sv[0]);
      return errno == EBUSY ? kVhciNoFreePort : kVhciFailed;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = sv[0];
    pluginfo[8] = static_cast<uint8_t>(port);
    return kVhciOk;
  }

  int fd() const override { return fd_; }
  bool network_order() const override { return true; }

  int Unplug(int port) override {
    const std::vector<PortState> ports = ReadPorts(folder_);
    if (port == -1) {
      for (const PortState& p : ports)
        if (p.state != kPortFree && !WriteText(folder_ + "/detach", std::to_string(p.port))) return kVhciFailed;
      return kVhciOk;
    }
    for (const PortState& p : ports) {
      if (p.port != port) continue;
      if (p.state == kPortFree) return kVhciNoSuchPort;
      return WriteText(folder_ + "/detach", std::to_string(port)) ? kVhciOk : kVhciFailed;
    }
    return kVhciInvalidPort;
  }

 private:
  const std::string folder_;
  int fd_ = -1;
};

class SysfsVhciController final : public VhciController {
 public:
  explicit SysfsVhciController(std::string root) : root_(std::move(root)) {}
  std::unique_ptr<VhciDevice> Open(std::string& path) override {
    const std::string folder = root_ + "/vhci_hcd.0";
    std::error_code ec;
    if (!std::filesystem::exists(folder + "/attach", ec)) return nullptr;
    path = folder;
    return std::make_unique<SysfsVhciDevice>(folder);
  }

 private:
  const std::string root_;
};

}  // namespace

std::unique_ptr<VhciController> MakeSysfsVhciController(std::string platform_root) {
  return std::make_unique<SysfsVhciController>(std::move(platform_root));
}

}  // namespace platform::usb
