#pragma once
// Makes the virtual USB host controller exist before a device is plugged in: checks the driver files
// beside the program, then asks the platform's driver store for the controller device, installing its
// package first when it is missing. The store's row and files are the platform's own.
#include <string>
#include <vector>

#include "platform/usb/vhci.h"

namespace host {

// The machine's native architecture as the driver folders name it: "ARM64", "AMD64", "x86" or the
// kernel's own name.
std::string GetNativeArchitectureName();

class VhciInstaller {
 public:
  // `exe_folder` is the running program's folder ("" when it cannot be found).
  VhciInstaller(platform::usb::DriverStore& store, std::string exe_folder, std::string architecture);

  // Type 2 installs the controller (install_vhci_ude gives the outcome); always 1, as the outcome is only logged.
  int InstallVhci(int type);
  int install_vhci_ude();
  int install_driver_row(const platform::usb::DriverRow& row);
  // 0, -8 (package not found), -11 (access denied) or -1.
  int copy_driver_package(const platform::usb::DriverRow& row);
  // 0, -11 or -1.
  int create_driver_device(const platform::usb::DriverRow& row);
  std::string vhci_driver_folder(const std::string& file_name) const;
  bool driver_file_exists(const std::string& file_name) const;
  bool driver_files_present(const std::vector<std::string>& file_names) const;

 private:
  platform::usb::DriverStore& store_;
  const std::string exe_folder_;
  const std::string architecture_;
};

}  // namespace host
