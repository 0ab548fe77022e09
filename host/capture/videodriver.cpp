#include "host/capture/videodriver.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/ini.h"
#include "base/logger.h"

namespace host {
namespace {

std::atomic<int> g_driver_choice{-1};

// The value is kept in the 64-bit view and the 32-bit view of the registry alike.
constexpr const char* kSoftwareOnlySections[] = {"SOFTWARE\\Microsoft\\Direct3D\\Drivers",
                                                 "SOFTWARE\\WOW6432Node\\Microsoft\\Direct3D\\Drivers"};
constexpr const char* kServicesOwn =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\Zovizuvomirror";
constexpr const char* kServicesSecond =
    "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Services\\mv2";
constexpr uint32_t kAllFields =
    display::kFieldPosition | display::kFieldBitsPerPel | display::kFieldPelsWidth | display::kFieldPelsHeight;

// The part of the device's key after "\DEVICE" without its backslash, "DEVICE0" when there is none.
std::string DeviceTail(const std::string& key) {
  std::string upper = key;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const size_t at = upper.find("\\DEVICE");
  return at == std::string::npos ? "DEVICE0" : upper.substr(at + 1);
}

}  // namespace

int ClassifyOs(const OsVersionFacts& os) {
  if (!os.nt) return 4;
  if (os.major == 5 && (os.minor == 0 || os.minor == 1)) return 5;
  if (os.major == 5 && os.minor == 2) return (os.workstation && os.amd64) ? 7 : 5;
  if (os.major == 6 && (os.minor == 0 || os.minor == 1)) return 6;
  return 4;
}

int VIDEODRIVER::DriverChoice() { return g_driver_choice.load(); }
void VIDEODRIVER::SetDriverChoice(int choice) { g_driver_choice = choice; }

VIDEODRIVER::VIDEODRIVER(display::MirrorDisplay* devices, std::function<OsVersionFacts()> os, std::string ini_path)
    : devices_(devices), os_(std::move(os)), ini_path_(std::move(ini_path)) {
  WriteLog(0, "Driver to use (%s)", driver_name_.c_str());
}

VIDEODRIVER::~VIDEODRIVER() {
  RefreshOsClass();
  if (os_class_ == 5 || os_class_ == 7) {
    DetachXp();
  } else if (os_class_ == 6 && !detached_) {
    WriteLog(0, "destructor called");
    AttachVista(false, 0, 0, 0, 0, false);
  }
  if (os_class_ != 4) Unmap();
}

void VIDEODRIVER::WriteRegistry(const std::string& section, const char* value, int data) {
  if (!base::WriteIniString(ini_path_, section.c_str(), value, std::to_string(data).c_str()))
    WriteLog(0, "Error in setting value of Registry key.");
}

std::string VIDEODRIVER::ServicesKey() const {
  return std::string(driver_name_ == kOwnDriver ? kServicesOwn : kServicesSecond) + "\\" + device_tail_;
}

bool VIDEODRIVER::FindMirrorDevice(display::DisplayDeviceInfo& out) {
  if (!devices_) return false;
  for (int i = 0; devices_->EnumDevice(i, out); ++i)
    if (out.device_string == driver_name_) return true;
  return false;
}

bool VIDEODRIVER::IsMirrorDeviceReady() {
  display::DisplayDeviceInfo d;
  return FindMirrorDevice(d) && devices_->CanCreateContext(d.device_name);
}

bool VIDEODRIVER::AttachVista(bool attach, int x, int y, int width, int height, bool full_mask) {
  if (!devices_) return false;
  display::DeviceModeRecord current;
  if (!devices_->GetCurrentMode("", current)) return false;
  display::DisplayDeviceInfo d;
  bool primary = false;
  for (int i = 0; devices_->EnumDevice(i, d); ++i) {
    if (d.state_flags & display::kDevicePrimary) {
      primary = devices_->GetCurrentMode(d.device_name, current);
      break;
    }
  }
  if (!primary) return false;
  if (current.bits_per_pel != 8 && current.bits_per_pel != 16 && current.bits_per_pel != 32) return false;
  buffer_size_ = current.bits_per_pel / 8 * static_cast<uint32_t>(width) * static_cast<uint32_t>(height) +
                 static_cast<uint32_t>(kChangeAreaBytes);
  display::DisplayDeviceInfo mirror;
  if (!FindMirrorDevice(mirror)) return false;
  device_tail_ = DeviceTail(mirror.device_key);
  display::DeviceModeRecord mode;
  mode.bits_per_pel = current.bits_per_pel;
  mode.device_name = "mv2";
  mode.fields = kAllFields;
  if (attach) {
    mode.width = static_cast<uint32_t>(width);
    mode.height = static_cast<uint32_t>(height);
    mode.x = x;
    mode.y = y;
  } else if (full_mask) {
    WriteLog(0, "all four flags selected");
  } else {
    mode.fields = display::kFieldPosition | display::kFieldBitsPerPel;
  }
  const int first = devices_->ChangeSettings(&mirror.device_name, &mode,
                                             display::kCdsUpdateRegistry | display::kCdsGlobal | display::kCdsReset);
  if (first != 0) return false;
  return devices_->ChangeSettings(nullptr, nullptr, 0) == 0;
}

bool VIDEODRIVER::PrepareXp(const int* size, display::DeviceModeRecord& current, display::DisplayDeviceInfo& mirror) {
  if (!devices_) return false;
  if (!devices_->GetCurrentMode("", current)) return false;
  if (current.bits_per_pel != 8 && current.bits_per_pel != 16 && current.bits_per_pel != 32) return false;
  if (size) {
    buffer_size_ = current.bits_per_pel / 8 * static_cast<uint32_t>(size[0]) * static_cast<uint32_t>(size[1]) +
                   static_cast<uint32_t>(kChangeAreaBytes);
  }
  int number = 0;
  for (; devices_->EnumDevice(number, mirror); ++number) {
    if (mirror.device_string == driver_name_) break;
  }
  // These two lines are for whoever runs the host by hand; they stay out of the log.
  if (mirror.device_string != driver_name_) {
    std::printf("No '%s' found.\n", driver_name_.c_str());
    std::fflush(stdout);
    return false;
  }
  std::printf("%d: %s, %s, %s\n", number, mirror.device_name.c_str(), mirror.device_string.c_str(),
              mirror.device_key.c_str());
  std::fflush(stdout);
  device_tail_ = DeviceTail(mirror.device_key);
  return true;
}

bool VIDEODRIVER::AttachXp(int x, int y, int width, int height) {
  display::DeviceModeRecord current;
  display::DisplayDeviceInfo mirror;
  const int size[2] = {width, height};
  if (!PrepareXp(size, current, mirror)) return false;
  for (const char* section : kSoftwareOnlySections) WriteRegistry(section, "SoftwareOnly", 1);
  WriteRegistry(ServicesKey(), "Attach.ToDesktop", 1);
  display::DeviceModeRecord mode = current;
  mode.device_name = "mv2";
  mode.x = x;
  mode.y = y;
  mode.width = static_cast<uint32_t>(width);
  mode.height = static_cast<uint32_t>(height);
  mode.fields = kAllFields;
  if (devices_->ChangeSettings(&mirror.device_name, &mode, display::kCdsUpdateRegistry) != 0) return false;
  return devices_->ChangeSettings(&mirror.device_name, &mode, 0) == 0;
}

bool VIDEODRIVER::DetachXp() {
  display::DeviceModeRecord current;
  display::DisplayDeviceInfo mirror;
  if (!PrepareXp(nullptr, current, mirror)) return false;
  for (const char* section : kSoftwareOnlySections) WriteRegistry(section, "SoftwareOnly", 0);
  WriteRegistry(ServicesKey(), "Attach.ToDesktop", 0);
  const size_t system = mirror.device_key.find("System");
  WriteRegistry(std::string("SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\") +
                    (system == std::string::npos ? device_tail_ : mirror.device_key.substr(system)),
                "Attach.ToDesktop", 0);
  display::DeviceModeRecord mode = current;
  mode.device_name = driver_name_ == kOwnDriver ? "Zovizuvomirror" : "mv2";
  mode.bits_per_pel = 32;
  mode.fields = display::kFieldBitsPerPel | display::kFieldPelsWidth | display::kFieldPelsHeight;
  if (devices_->ChangeSettings(&mirror.device_name, &mode, display::kCdsUpdateRegistry) != 0) return false;
  return devices_->ChangeSettings(&mirror.device_name, &mode, 0) == 0;
}

bool VIDEODRIVER::Map() {
  const int choice = DriverChoice();
  if (choice < 0 || !devices_) return false;
  const bool own = choice == 1;
  const char* first = own ? "DispBuffer" : "video0.dat";
  const char* second = own ? "DispBuffer1" : "video1.dat";
  mapping_ = devices_->MapBackingFile(first);
  if (!mapping_) mapping_ = devices_->MapBackingFile(second);
  if (!mapping_) {
    WriteLog(0, own ? "Error DispBuffer: %d" : "Error video.dat: %d", 2);
    return false;
  }
  if (mapping_->size() < kChangeAreaBytes) {
    WriteLog(0, "pVideoMemory is NULL. MapViewOfFile failed with error code : %d", 0);
    mapping_.reset();
    return false;
  }
  view_ = change_area_ = mapping_->data();
  frame_bits_ = view_ + kChangeAreaBytes;
  return true;
}

void VIDEODRIVER::Unmap() {
  mapping_.reset();
  view_ = frame_bits_ = change_area_ = nullptr;
}

bool VIDEODRIVER::CopyFrame(uint8_t* dst, size_t bytes) const {
  if (!mapping_ || mapping_->size() - kChangeAreaBytes < bytes) return false;
  std::memcpy(dst, frame_bits_, bytes);
  return true;
}

bool VIDEODRIVER::TryAttach(int x, int y, int width, int height, bool& xp_attach_failed) {
  xp_attach_failed = false;
  if (os_class_ == 5 || os_class_ == 7) {
    if (AttachXp(x, y, width, height)) {
      if (IsMirrorDeviceReady()) return Map();
      WriteLog(0, "GetDcMirror() returned NULL");
    } else {
      xp_attach_failed = true;
    }
    return false;
  }
  if (os_class_ == 6 && AttachVista(true, x, y, width, height, true)) {
    if (IsMirrorDeviceReady()) return Map();
    if (AttachXp(x, y, width, height) && IsMirrorDeviceReady()) return Map();
  }
  return false;
}

const uint8_t* VIDEODRIVER::GetDcMirror(int x, int y, int width, int height) {
  busy_ = true;
  view_ = nullptr;
  RefreshOsClass();
  if (driver_name_ == kOwnDriver && DriverChoice() == 1)
    WriteLog(0, "Trying to use ZAV mirror driver.");
  else
    WriteLog(0, "Unknown driver");
  bool xp_attach_failed = false;
  bool mapped = TryAttach(x, y, width, height, xp_attach_failed);
  if (!mapped) {
    WriteLog(0, "First Driver activation has failed going with other one.");
    if (driver_name_ == kOwnDriver && DriverChoice() == 1) {
      driver_name_ = kSecondDriver;
      SetDriverChoice(0);
    } else if (driver_name_ == kSecondDriver && DriverChoice() == 0) {
      driver_name_ = kOwnDriver;
      SetDriverChoice(1);
    }
    mapped = TryAttach(x, y, width, height, xp_attach_failed);
    if (xp_attach_failed) WriteLog(0, "Mirror_driver_attach_XP failed");
  }
  busy_ = false;
  if (mapped) {
    WriteRegistry(kStatusSection, DriverChoice() == 1 ? "ZAVDriverUsed" : "MV2DriverUsed", 1);
    WriteLog(0, "Final active driver is %s", driver_name_.c_str());
  }
  return view_;
}

void VIDEODRIVER::Mirror_driver_Vista_Detach() {
  RefreshOsClass();
  if (os_class_ == 5 || os_class_ == 7) {
    DetachXp();
  } else if (os_class_ == 6) {
    WriteLog(0, AttachVista(false, 0, 0, 0, 0, true) ? "Mirror_driver_Vista_Detach successful"
                                                     : "Mirror_driver_Vista_Detach failed");
    detached_ = true;
  }
  Unmap();
}

}  // namespace host
