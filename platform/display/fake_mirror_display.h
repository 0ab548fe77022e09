#pragma once
// A scripted set of display devices for tests, mirror devices among them: it records every mode
// change and answers with scripted results; backing files are in-memory buffers.
#include <map>
#include <vector>

#include "platform/display/mirror_display.h"

namespace display {

class FakeMirrorDisplay final : public MirrorDisplay {
 public:
  struct Device {
    DisplayDeviceInfo info;
    DeviceModeRecord mode;
    bool context_ok = true;   // a drawing context can be made on it
    int change_result = 0;    // what a mode change on it answers
  };
  struct Change {
    std::string device;  // empty: the registry applied
    DeviceModeRecord mode;
    uint32_t flags = 0;
  };

  std::vector<Device> devices;
  std::map<std::string, std::vector<uint8_t>> files;
  std::vector<Change> changes;

  bool EnumDevice(int index, DisplayDeviceInfo& out) override {
    if (index < 0 || index >= static_cast<int>(devices.size())) return false;
    out = devices[static_cast<size_t>(index)].info;
    return true;
  }
  bool GetCurrentMode(const std::string& device, DeviceModeRecord& out) override {
    for (const Device& d : devices) {
      if (device.empty() ? (d.info.state_flags & kDevicePrimary) != 0 : d.info.device_name == device) {
        out = d.mode;
        return true;
      }
    }
    return false;
  }
  int ChangeSettings(const std::string* device, const DeviceModeRecord* mode, uint32_t flags) override {
    changes.push_back({device ? *device : std::string(), mode ? *mode : DeviceModeRecord{}, flags});
    if (!device) return 0;
    for (const Device& d : devices)
      if (d.info.device_name == *device) return d.change_result;
    return -1;
  }
  bool CanCreateContext(const std::string& device) override {
    for (const Device& d : devices)
      if (d.info.device_name == device) return d.context_ok;
    return false;
  }
  std::unique_ptr<MappedBuffer> MapBackingFile(const std::string& name) override {
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    return std::make_unique<Mapped>(it->second);
  }

 private:
  class Mapped final : public MappedBuffer {
   public:
    explicit Mapped(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    const uint8_t* data() const override { return bytes_.data(); }
    size_t size() const override { return bytes_.size(); }

   private:
    const std::vector<uint8_t>& bytes_;
  };
};

}  // namespace display
