#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/display/mirror_display.h"

namespace display {
namespace {

class FileMapping final : public MappedBuffer {
 public:
  FileMapping(void* data, size_t size) : data_(data), size_(size) {}
  ~FileMapping() override { munmap(data_, size_); }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(data_); }
  size_t size() const override { return size_; }

 private:
  void* data_;
  size_t size_;
};

class X11MirrorDisplay final : public MirrorDisplay {
 public:
  X11MirrorDisplay(DisplaySystem* system, std::string folder) : system_(system), folder_(std::move(folder)) {}

  bool EnumDevice(int index, DisplayDeviceInfo& out) override {
    DisplayTopology topology;
    if (index < 0 || !system_ || !system_->GetTopology(topology) ||
        index >= static_cast<int>(topology.monitors.size()))
      return false;
    const MonitorDesc& m = topology.monitors[static_cast<size_t>(index)];
    out.device_name = m.device_name;
    out.device_string = m.friendly_name.empty() ? "X11 monitor" : m.friendly_name;
    out.state_flags = kDeviceAttachedToDesktop | (index == 0 ? kDevicePrimary : 0);
    out.device_key.clear();
    return true;
  }

  bool GetCurrentMode(const std::string& device, DeviceModeRecord& out) override {
    DisplayTopology topology;
    if (!system_ || !system_->GetTopology(topology) || topology.monitors.empty()) return false;
    for (const MonitorDesc& m : topology.monitors) {
      if (!device.empty() && m.device_name != device) continue;
      out.device_name = m.device_name;
      out.bits_per_pel = m.depth ? m.depth : 32;
      out.width = static_cast<uint32_t>(m.rect.width);
      out.height = static_cast<uint32_t>(m.rect.height);
      out.x = m.rect.x;
      out.y = m.rect.y;
      out.fields = kFieldPosition | kFieldBitsPerPel | kFieldPelsWidth | kFieldPelsHeight;
      return true;
    }
    return false;
  }

  // Monitors here are changed through the display system; a mirror device never exists to attach.
  int ChangeSettings(const std::string*, const DeviceModeRecord*, uint32_t) override { return -1; }
  bool CanCreateContext(const std::string&) override { return false; }

  std::unique_ptr<MappedBuffer> MapBackingFile(const std::string& name) override {
    if (name.find('/') != std::string::npos || folder_.empty()) return nullptr;
    const int fd = open((folder_ + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    void* p = MAP_FAILED;
    if (fstat(fd, &st) == 0 && st.st_size > 0)
      p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    return std::make_unique<FileMapping>(p, static_cast<size_t>(st.st_size));
  }

 private:
  DisplaySystem* system_;
  std::string folder_;
};

}  // namespace

std::unique_ptr<MirrorDisplay> MakeX11MirrorDisplay(DisplaySystem* system, const std::string& buffer_folder) {
  return std::make_unique<X11MirrorDisplay>(system, buffer_folder);
}

}  // namespace display
