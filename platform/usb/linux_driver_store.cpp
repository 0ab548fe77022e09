// On Linux the controller ships with the kernel as the module `vhci-hcd`: there is no package to copy,
// "the device exists" is its platform device, and creating it is loading the module.
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/process/process.h"
#include "platform/usb/vhci.h"

namespace platform::usb {
namespace {

// A module load that does not end in this time is taken as failed.
constexpr int64_t kModprobeTimeoutMs = 30'000;

class LinuxDriverStore final : public DriverStore {
 public:
  explicit LinuxDriverStore(std::string root) : root_(std::move(root)) {}

  DriverRow Row() const override { return {"vhci-hcd", "", "vhci_hcd", "vhci_hcd.0", "USB"}; }
  std::vector<std::string> Files() const override { return {}; }

  bool DeviceExists(const DriverRow& row) override {
    std::error_code ec;
    return std::filesystem::exists(root_ + "/" + row.instance_id, ec);
  }

  int CopyPackage(const DriverRow&, const std::string&) override { return 0; }

  int CreateDevice(const DriverRow&) override {
    if (::geteuid() != 0) return EACCES;
    std::string modprobe;
    for (const char* p : {"/usr/sbin/modprobe", "/sbin/modprobe"})
      if (::access(p, X_OK) == 0) {
        modprobe = p;
        break;
      }
    if (modprobe.empty()) return ENOENT;
    process::StartOptions o;
    o.hidden = true;
    o.wait = true;
    o.wait_timeout_ms = kModprobeTimeoutMs;
    const process::StartResult r = process::GetProcesses().Start(modprobe, {"vhci-hcd"}, o);
    if (!r.started) return ENOENT;
    return r.exit.ended && r.exit.code == 0 ? 0 : EIO;
  }

 private:
  const std::string root_;
};

}  // namespace

std::unique_ptr<DriverStore> MakeLinuxDriverStore(std::string platform_root) {
  return std::make_unique<LinuxDriverStore>(std::move(platform_root));
}

}  // namespace platform::usb
