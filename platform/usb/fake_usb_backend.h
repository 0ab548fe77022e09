#pragma once
// Devices in memory for tests and scripted sessions. A device bound to the stub exports a
// ScriptedUsbDevice; "a driver exists" when its driver folder is in the USB folder.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb.h"

namespace platform::usb {

class FakeUsbBackend final : public UsbBackend {
 public:
  struct Device {
    UsbDeviceEntry entry;
    StubDeviceInfo info;
  };
  // A plain device "USB\VID_vvvv&PID_pppp\<port>" with hardware id "...&REV_0100".
  static Device MakeDevice(uint16_t vendor_id, uint16_t product_id, const std::string& port, bool stub_bound,
                           uint8_t speed = 2);

  void AddDevice(Device d);
  // What the USB helper does: hands the device to the stub, or back. False for an unknown instance id.
  bool SetStubBound(const std::string& instance_id, bool bound);
  // Opening fails for this path (the stub's handle cannot be opened).
  void FailOpen(const std::string& stub_path) { std::lock_guard<std::mutex> g(mu_); fail_open_ = stub_path; }
  int opens() const { std::lock_guard<std::mutex> g(mu_); return opens_; }
  // Devices opened from now on trace the requests they receive into this file.
  void SetRequestTrace(std::string path) { std::lock_guard<std::mutex> g(mu_); trace_path_ = std::move(path); }
  // Runs once each device has been opened, before the opener goes on.
  void AfterOpen(std::function<void()> hook) { std::lock_guard<std::mutex> g(mu_); after_open_ = std::move(hook); }

  std::vector<UsbDeviceEntry> EnumerateDevices() override;
  std::optional<StubDeviceInfo> GetStubDeviceInfo(const std::string& stub_path) override;
  std::unique_ptr<StubDevice> OpenStubDevice(const std::string& stub_path) override;
  bool DriverExists(const std::string& usb_folder, const std::string& driver_folder_name) override;

 private:
  mutable std::mutex mu_;
  std::vector<Device> devices_;
  std::string fail_open_;
  std::string trace_path_;
  int opens_ = 0;
  std::function<void()> after_open_;
};

}  // namespace platform::usb
