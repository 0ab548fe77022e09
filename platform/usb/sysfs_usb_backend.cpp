#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/usb/usb.h"

namespace platform::usb {
namespace {

namespace fs = std::filesystem;

std::string ReadAttr(const fs::path& dir, const char* name) {
  std::ifstream in(dir / name);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

unsigned Hex(const std::string& s) { return static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 16)); }

// sysfs reports Mbit/s; the stub's codes follow the USB speeds.
uint8_t SpeedCode(const std::string& mbps) {
  if (mbps == "1.5") return 1;
  if (mbps == "12") return 2;
  if (mbps == "480") return 3;
  if (mbps == "53.3-480") return 4;
  if (!mbps.empty() && std::atof(mbps.c_str()) >= 5000) return 5;
  return 0;
}

std::string DriverName(const fs::path& dir) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(dir / "driver", ec);
  return ec ? std::string() : target.filename().string();
}

// Devices are named "<bus>-<port>[.<port>...]", root hubs "usb<bus>"; functions add ":<config>.<n>".
bool IsDeviceName(const std::string& n) { return n.find(':') == std::string::npos; }

class SysfsStubDevice final : public StubDevice {
 public:
  explicit SysfsStubDevice(int fd) : fd_(fd) {}
  ~SysfsStubDevice() override { ::close(fd_); }
  int fd() const override { return fd_; }
  bool network_order() const override { return true; }

 private:
  int fd_;
};

class SysfsUsbBackend final : public UsbBackend {
 public:
  explicit SysfsUsbBackend(std::string root) : root_(std::move(root)) {}

  std::vector<UsbDeviceEntry> EnumerateDevices() override {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root_ / "devices", ec)) names.push_back(e.path().filename().string());
    // Root hubs first, then devices in port order with their functions after them.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      const bool ha = a.rfind("usb", 0) == 0, hb = b.rfind("usb", 0) == 0;
      if (ha != hb) return ha;
      return a < b;
    });
    std::vector<UsbDeviceEntry> out;
    for (const std::string& name : names) {
      const fs::path dir = root_ / "devices" / name;
      if (IsDeviceName(name)) {
        const std::string vid = Upper(ReadAttr(dir, "idVendor")), pid = Upper(ReadAttr(dir, "idProduct"));
        if (vid.empty() || pid.empty()) continue;
        UsbDeviceEntry d;
        const std::string rev = Upper(ReadAttr(dir, "bcdDevice"));
        if (name.rfind("usb", 0) == 0) {
          const std::string hub = ReadAttr(dir, "speed") == "480" ? "ROOT_HUB20" : "ROOT_HUB30";
          d.instance_id = "USB\\" + hub + "\\" + name;
          d.hardware_id = "USB\\" + hub + "&VID" + vid + "&PID" + pid + "&REV" + rev;
        } else {
          d.instance_id = "USB\\VID_" + vid + "&PID_" + pid + "\\" + name;
          d.hardware_id = "USB\\VID_" + vid + "&PID_" + pid + "&REV_" + rev;
        }
        if (DriverName(dir) == "usbip-host") {
          d.stub_bound = true;
          d.stub_path = dir.string();
        }
        out.push_back(std::move(d));
        continue;
      }
      // A function of a composite device: listed on its own, as the enumerator lists composite functions.
      const std::string parent = name.substr(0, name.find(':'));
      const fs::path pdir = root_ / "devices" / parent;
      if (std::atoi(ReadAttr(pdir, "bNumInterfaces").c_str()) < 2) continue;
      const std::string vid = Upper(ReadAttr(pdir, "idVendor")), pid = Upper(ReadAttr(pdir, "idProduct"));
      const std::string mi = Upper(ReadAttr(dir, "bInterfaceNumber"));
      if (vid.empty() || pid.empty() || mi.empty()) continue;
      UsbDeviceEntry d;
      d.instance_id = "USB\\VID_" + vid + "&PID_" + pid + "&MI_" + mi + "\\" + name;
      d.hardware_id = "USB\\VID_" + vid + "&PID_" + pid + "&REV_" + Upper(ReadAttr(pdir, "bcdDevice")) + "&MI_" + mi;
      out.push_back(std::move(d));
    }
    return out;
  }

  std::optional<StubDeviceInfo> GetStubDeviceInfo(const std::string& stub_path) override {
    const fs::path dir(stub_path);
    const std::string vid = ReadAttr(dir, "idVendor");
    if (vid.empty()) return std::nullopt;
    StubDeviceInfo i;
    i.vendor_id = static_cast<uint16_t>(Hex(vid));
    i.product_id = static_cast<uint16_t>(Hex(ReadAttr(dir, "idProduct")));
    i.speed = SpeedCode(ReadAttr(dir, "speed"));
    i.device_class = static_cast<uint8_t>(Hex(ReadAttr(dir, "bDeviceClass")));
    i.device_subclass = static_cast<uint8_t>(Hex(ReadAttr(dir, "bDeviceSubClass")));
    i.device_protocol = static_cast<uint8_t>(Hex(ReadAttr(dir, "bDeviceProtocol")));
    return i;
  }

  std::unique_ptr<StubDevice> OpenStubDevice(const std::string& stub_path) override {
    const fs::path dir(stub_path);
    // 1: bound to the stub and free to export.
    if (ReadAttr(dir, "usbip_status") != "1") {
      errno = EBUSY;
      return nullptr;
    }
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    // The kernel takes its own reference to the socket it is given.
    const int attr = ::open((dir / "usbip_sockfd").c_str(), O_WRONLY | O_CLOEXEC);
    const std::string text = std::to_string(sv[1]);
    const bool ok = attr >= 0 && ::write(attr, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int saved = errno;
    if (attr >= 0) ::close(attr);
    ::close(sv[1]);
    if (!ok) {
      ::close(sv[0]);
      errno = saved;
      return nullptr;
    }
    return std::make_unique<SysfsStubDevice>(sv[0]);
  }

  bool DriverExists(const std::string&, const std::string&) override {
    std::error_code ec;
    return fs::is_directory(root_ / "drivers" / "usbip-host", ec);
  }

 private:
  fs::path root_;
};

}  // namespace

std::unique_ptr<UsbBackend> MakeSysfsUsbBackend(std::string root) {
  return std::make_unique<SysfsUsbBackend>(std::move(root));
}

}  // namespace platform::usb
