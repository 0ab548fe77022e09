#pragma once
// Pen injection in the terms of the synthetic-pointer calls the host's pen code speaks: one pen pointer
// record per call, with Windows pointer and pen flags. Backends: UinputPen (a virtual tablet with pen
// and eraser tools, touch, stylus button, pressure and tilt), XTestPen (the core pointer, button 1 while
// in contact; pressure and tilt are lost) and RecordedPen (keeps every record, for tests).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::input {

// Pointer flags.
inline constexpr uint32_t POINTER_FLAG_INRANGE = 0x00002;
inline constexpr uint32_t POINTER_FLAG_INCONTACT = 0x00004;
inline constexpr uint32_t POINTER_FLAG_FIRSTBUTTON = 0x00010;
inline constexpr uint32_t POINTER_FLAG_SECONDBUTTON = 0x00020;
inline constexpr uint32_t POINTER_FLAG_PRIMARY = 0x02000;
inline constexpr uint32_t POINTER_FLAG_CONFIDENCE = 0x04000;
inline constexpr uint32_t POINTER_FLAG_DOWN = 0x10000;
inline constexpr uint32_t POINTER_FLAG_UPDATE = 0x20000;
inline constexpr uint32_t POINTER_FLAG_UP = 0x40000;
// Pen flags and the mask of valid pen fields.
inline constexpr uint32_t PEN_FLAG_BARREL = 0x1;
inline constexpr uint32_t PEN_FLAG_INVERTED = 0x2;
inline constexpr uint32_t PEN_FLAG_ERASER = 0x4;
inline constexpr uint32_t PEN_MASK_PRESSURE = 0x1;
inline constexpr uint32_t PEN_MASK_TILT_X = 0x4;
inline constexpr uint32_t PEN_MASK_TILT_Y = 0x8;
inline constexpr uint32_t kMaxPenPressure = 1024;

struct PenPointerInput {
  uint32_t pointer_flags = 0;
  int32_t x = 0, y = 0;  // desktop pixels
  uint32_t pen_flags = 0;
  uint32_t pen_mask = 0;
  uint32_t pressure = 0;  // 0..1024
  int32_t tilt_x = 0, tilt_y = 0;  // degrees, -90..90
  bool operator==(const PenPointerInput&) const = default;
};

// One synthetic pen; destroying it takes the device away.
class SyntheticPen {
 public:
  virtual ~SyntheticPen() = default;
  // False when the record could not be injected.
  virtual bool Inject(const PenPointerInput& input) = 0;
  // The system's error number for the last failed Inject; 0 when it gave none.
  virtual uint32_t LastError() const { return 0; }
};

// Makes the host's pen device; null when the desktop cannot take pen input.
using SyntheticPenFactory = std::function<std::unique_ptr<SyntheticPen>()>;

// The uinput tablet (its axes spanning the X screen) where `/dev/uinput` can be written, else XTest,
// on `display_name`.
SyntheticPenFactory SystemPenFactory(const std::string& display_name);

}  // namespace platform::input
