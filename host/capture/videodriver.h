#pragma once
// The mirror display driver: a virtual display device that copies everything drawn on the desktop
// into a shared frame buffer. This object attaches the chosen mirror device at a rectangle, maps its
// buffer, records which driver ended up in use, and detaches it again. Two drivers are known; when
// the chosen one cannot be attached the other is tried once. Registry values it writes are keys of
// the ini store (section = the key's path).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/display/mirror_display.h"

namespace host {

// What the system says of itself, as the classification reads it.
struct OsVersionFacts {
  bool nt = true;
  int major = 10;
  int minor = 0;
  bool workstation = true;
  bool amd64 = true;
};

// 5: NT 5.0, 5.1, and 5.2 unless an AMD64 workstation; 6: NT 6.0 and 6.1; 7: an NT 5.2 AMD64
// workstation; 4: everything else (not NT, or any later version).
int ClassifyOs(const OsVersionFacts& os);

class VIDEODRIVER {
 public:
  static constexpr const char* kOwnDriver = "Zovizuvo Mirror Driver";
  static constexpr const char* kSecondDriver = "mv video hook driver2";
  static constexpr size_t kChangeAreaBytes = 56004;  // in front of the frame in the shared buffer
  static constexpr const char* kStatusSection = "SOFTWARE\\Halvorne\\Zovizuvo\\ZAV Server settings\\MirrorDriverStatus";

  // Program-wide driver choice: -1 none, 1 the own driver, 0 the second driver.
  static int DriverChoice();
  static void SetDriverChoice(int choice);

  VIDEODRIVER(display::MirrorDisplay* devices, std::function<OsVersionFacts()> os, std::string ini_path);
  virtual ~VIDEODRIVER();
  VIDEODRIVER(const VIDEODRIVER&) = delete;
  VIDEODRIVER& operator=(const VIDEODRIVER&) = delete;

  // Attaches a mirror device at the rectangle of the virtual screen and maps its buffer; the view,
  // or null.
  const uint8_t* GetDcMirror(int x, int y, int width, int height);
  void Mirror_driver_Vista_Detach();
  bool IsMirrorDeviceReady();

  // Copies the mirrored frame; false when the mapping holds less than `bytes` of frame.
  bool CopyFrame(uint8_t* dst, size_t bytes) const;
  const uint8_t* frame_bits() const { return frame_bits_; }
  const std::string& driver_name() const { return driver_name_; }
  uint32_t buffer_size() const { return buffer_size_; }
  int os_class() const { return os_class_; }
  bool busy() const { return busy_; }

 private:
  bool FindMirrorDevice(display::DisplayDeviceInfo& out);
  // The Vista-family attach (attach true) or its detach (`full_mask` keeps every field).
  bool AttachVista(bool attach, int x, int y, int width, int height, bool full_mask);
  // Steps the XP-family attach and detach share: the current mode, its depth, the mirror device. The
  // attach passes its {width, height} for the buffer size; the detach passes null.
  bool PrepareXp(const int* size, display::DeviceModeRecord& current, display::DisplayDeviceInfo& mirror);
  bool AttachXp(int x, int y, int width, int height);
  bool DetachXp();
  bool Map();
  void Unmap();
  bool TryAttach(int x, int y, int width, int height, bool& xp_attach_failed);
  void RefreshOsClass() { os_class_ = ClassifyOs(os_ ? os_() : OsVersionFacts{}); }
  void WriteRegistry(const std::string& section, const char* value, int data);
  std::string ServicesKey() const;

  display::MirrorDisplay* devices_;
  std::function<OsVersionFacts()> os_;
  std::string ini_path_;
  std::string driver_name_ = kOwnDriver;
  std::unique_ptr<display::MappedBuffer> mapping_;
  const uint8_t* view_ = nullptr;
  const uint8_t* frame_bits_ = nullptr;
  const uint8_t* change_area_ = nullptr;
  bool busy_ = false;
  uint32_t buffer_size_ = 0;
  int os_class_ = 4;
  bool detached_ = false;
  std::string device_tail_ = "DEVICE0";
};

}  // namespace host
