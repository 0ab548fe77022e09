#pragma once
// The virtual USB host controller the host plugs an imported device into, and the store that installs
// it. The product opens the controller, hands it a plug-in record, and then relays the device's URBs
// through the controller's driver side; it unplugs by port.
//
// Linux backend: `vhci-hcd` through sysfs. A free port of the device's speed comes from the
// controller's status files; the kernel takes one end of a socketpair through the attach file and speaks
// USB/IP in network order on it, so the other end is the driver side. The kernel reads the descriptors
// itself and ignores the record. The fake keeps ports in memory, keeps each record, and plays a script of
// URBs in host order against the replies.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform::usb {

// Results of the controller requests, as the product's error codes.
inline constexpr int kVhciOk = 0;
inline constexpr int kVhciFailed = -1;
inline constexpr int kVhciInvalidPort = -2;  // a port the controller cannot have
inline constexpr int kVhciNoSuchPort = -8;   // a port that is not in use
inline constexpr int kVhciNoFreePort = -10;

// One open controller.
class VhciDevice {
 public:
  virtual ~VhciDevice() = default;
  // Plugs in the device the record describes (`vhci_pluginfo`, little-endian); the port assigned is
  // written into its byte 8. `speed` is the USB/IP speed code of the imported device. kVhciOk,
  // kVhciNoFreePort or kVhciFailed.
  virtual int PlugIn(std::span<uint8_t> pluginfo, uint32_t speed) = 0;
  // The driver side of the device last plugged in through this handle: requests come out of it, replies
  // go into it. -1 before a plug-in.
  virtual int fd() const = 0;
  // True when the driver side speaks network byte order (the kernel); false for host order.
  virtual bool network_order() const = 0;
  // Unplugs `port` (-1: every port in use). kVhciOk, kVhciNoSuchPort, kVhciInvalidPort or kVhciFailed.
  virtual int Unplug(int port) = 0;
};

class VhciController {
 public:
  virtual ~VhciController() = default;
  // Opens the first controller present, with its path in `path`; null when there is none.
  virtual std::unique_ptr<VhciDevice> Open(std::string& path) = 0;
};

// The driver store that makes the controller exist. Errors are errno values: ENOENT (the package is not
// found), EACCES (not allowed), anything else.
struct DriverRow {
  std::string name;         // in log lines
  std::string inf_file;     // the package's description file in the driver folder; empty when none
  std::string hardware_id;
  std::string instance_id;  // the controller device that "exists"
  std::string class_name;
};

class DriverStore {
 public:
  virtual ~DriverStore() = default;
  // The platform's one row and the driver files checked, in order, before installing.
  virtual DriverRow Row() const = 0;
  virtual std::vector<std::string> Files() const = 0;
  virtual bool DeviceExists(const DriverRow& row) = 0;
  // 0 or an errno value.
  virtual int CopyPackage(const DriverRow& row, const std::string& inf_path) = 0;
  virtual int CreateDevice(const DriverRow& row) = 0;
};

// sysfs under `platform_root` (normally "/sys/devices/platform"): the controllers "vhci_hcd.N".
std::unique_ptr<VhciController> MakeSysfsVhciController(std::string platform_root = "/sys/devices/platform");
// `vhci_hcd` as the controller device; installing loads `vhci-hcd` with modprobe, as root only.
std::unique_ptr<DriverStore> MakeLinuxDriverStore(std::string platform_root = "/sys/devices/platform");

}  // namespace platform::usb
