#pragma once
// The pen state of the session's display window: turns the local pen's messages, with the host
// position the pointer path computed for each, into pen records for the stylus channel, adds the
// hover record the host needs before a touch-down, drops repeats at the same position, and reports
// whether a pen is attached.
#include <cstdint>
#include <functional>

#include "common/protocol/pen_event_record.h"
#include "viewer/ports/session_callbacks.h"

namespace viewer {

// The pointer messages a pen produces.
inline constexpr uint32_t WM_POINTERUPDATE = 581;
inline constexpr uint32_t WM_POINTERDOWN = 582;
inline constexpr uint32_t WM_POINTERUP = 583;

// The pen's state with one message.
struct PenInfo {
  uint32_t pressure = 0;  // 0..1024
  int32_t tilt_x = 0, tilt_y = 0;
  bool barrel = false, eraser = false, inverted = false;
  bool in_contact = false;
};

class PenCapture {
 public:
  // `pen_present`: whether a pen device is attached now.
  explicit PenCapture(std::function<bool()> pen_present);
  ~PenCapture();
  PenCapture(const PenCapture&) = delete;
  PenCapture& operator=(const PenCapture&) = delete;

  void SetSink(IPenCapure* sink) { sink_ = sink; }
  // True for the three pen messages (whether or not a record came of it), false for any other.
  bool OnPointerMessage(uint32_t message, uint32_t host_x, uint32_t host_y, const PenInfo& info);
  // The device list changed.
  void UpdateStylusAttached();
  void Reset();

 private:
  void Send(const protocol::PenEventRecord& record);

  std::function<bool()> pen_present_;
  IPenCapure* sink_ = nullptr;
  bool pen_attached_ = false;
  bool in_range_ = false, hover_sent_ = false;
  float last_x_ = -1, last_y_ = -1;
};

}  // namespace viewer
