#include "host/usb/vhci_installer.h"

#include <sys/utsname.h>

#include <cerrno>
#include <filesystem>

#include "common/usbip/usb_log.h"
#include "host/usb/usbip_names.h"

namespace host {

using usbip::WriteUsbLog;

std::string GetNativeArchitectureName() {
  utsname u{};
  if (::uname(&u) != 0) return "";
  const std::string m = u.machine;
  if (m == "aarch64" || m == "arm64") return "ARM64";
  if (m == "x86_64") return "AMD64";
  if (m.size() == 4 && m[0] == 'i' && m.substr(2) == "86") return "x86";
  return m;
}

VhciInstaller::VhciInstaller(platform::usb::DriverStore& store, std::string exe_folder, std::string architecture)
    : store_(store), exe_folder_(std::move(exe_folder)), architecture_(std::move(architecture)) {}

int VhciInstaller::InstallVhci(int type) {
  if (type != 2) {
    WriteUsbLog(1, "USB : unknown vhci driver type: %d", type);
    return 1;
  }
  WriteUsbLog(1, "USB : install vhci(ude) driver");
  const int r = install_vhci_ude();
  WriteUsbLog(1, "USB : vhci(ude) driver installation result: %d (%s)", r, r == 0 || r == 3 ? "ready" : "failed");
  return 1;  // the outcome is only logged: the viewer hears 172 whatever it was
}

int VhciInstaller::install_vhci_ude() {
  if (!driver_files_present(store_.Files())) {
    WriteUsbLog(1, "USB : cannot install vhci(ude) driver as some files not present under ZovizuvoUSB folder");
    return 2;
  }
  const platform::usb::DriverRow row = store_.Row();
  const int r = install_driver_row(row);
  if (r == 0) WriteUsbLog(1, "USB : vhci(ude) driver installed successfully");
  return r;
}

int VhciInstaller::install_driver_row(const platform::usb::DriverRow& row) {
  if (store_.DeviceExists(row)) {
    WriteUsbLog(1, "USB : %s driver already exist", row.name.c_str());
    return 3;
  }
  int r = copy_driver_package(row);
  if (r < 0) {
    if (r == ERR_ACCESS) WriteUsbLog(1, "USB : access denied: make sure you are running as administrator");
    else WriteUsbLog(1, "USB : cannot install %s driver package", row.name.c_str());
    return 2;
  }
  r = create_driver_device(row);
  if (r >= 0) return 0;
  if (r == ERR_ACCESS) WriteUsbLog(1, "USB : access denied: make sure you are running as administrator");
  else WriteUsbLog(1, "USB : cannot install %s device", row.name.c_str());
  return 4;
}

int VhciInstaller::copy_driver_package(const platform::usb::DriverRow& row) {
  const std::string inf = row.inf_file.empty() ? "" : vhci_driver_folder(row.inf_file);
  WriteUsbLog(1, "USB :inf path: %s", inf.c_str());
  const int e = store_.CopyPackage(row, inf);
  if (e == 0) return 0;
  if (e == ENOENT) {
    WriteUsbLog(1, "USB : usbip_%s.inf or usbip_vhci.sys file not found", row.name.c_str());
    return ERR_NOTEXIST;
  }
  if (e == EACCES || e == EPERM) {
    WriteUsbLog(1, "USB : failed to install %s driver package: access denied", row.name.c_str());
    return ERR_ACCESS;
  }
  WriteUsbLog(1, "USB : failed to install %s driver package: err:%lx", row.name.c_str(), static_cast<unsigned long>(e));
  return ERR_GENERAL;
}

int VhciInstaller::create_driver_device(const platform::usb::DriverRow& row) {
  const int e = store_.CreateDevice(row);
  if (e == 0) return 0;
  if (e == EACCES || e == EPERM) {
    WriteUsbLog(1, "USB : failed to create device info: access denied");
    return ERR_ACCESS;
  }
  WriteUsbLog(1, "USB : failed to install: 0x%lx", static_cast<unsigned long>(e));
  return ERR_GENERAL;
}

std::string VhciInstaller::vhci_driver_folder(const std::string& file_name) const {
  if (exe_folder_.empty()) {
    WriteUsbLog(1, "USB : failed to get a executable path");
    return " ";
  }
  const char* sub = architecture_ == "ARM64" ? "/ZovizuvoUSB_ARM64" : "/ZovizuvoUSB";
  return exe_folder_ + sub + "/" + file_name;
}

bool VhciInstaller::driver_file_exists(const std::string& file_name) const {
  const std::string path = vhci_driver_folder(file_name);
  WriteUsbLog(1, "USB : filepath = %s", path.c_str());
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool VhciInstaller::driver_files_present(const std::vector<std::string>& file_names) const {
  for (const std::string& f : file_names)
    if (!driver_file_exists(f)) {
      WriteUsbLog(1, "USB : %s: file not found", f.c_str());
      return false;
    }
  return true;
}

}  // namespace host
