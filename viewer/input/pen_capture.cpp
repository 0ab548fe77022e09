#include "viewer/input/pen_capture.h"

#include <cmath>

#include "base/logger.h"

namespace viewer {

using protocol::PenAction;

PenCapture::PenCapture(std::function<bool()> pen_present) : pen_present_(std::move(pen_present)) {}

PenCapture::~PenCapture() { Reset(); }

void PenCapture::Reset() {
  sink_ = nullptr;
  in_range_ = hover_sent_ = false;
  last_x_ = last_y_ = -1;
}

void PenCapture::Send(const protocol::PenEventRecord& record) {
  if (sink_) sink_->OnPenEvent(record.Serialize());
}

bool PenCapture::OnPointerMessage(uint32_t message, uint32_t host_x, uint32_t host_y, const PenInfo& info) {
  if (message != WM_POINTERUPDATE && message != WM_POINTERDOWN && message != WM_POINTERUP) return false;
  protocol::PenEventRecord r;
  r.x = static_cast<float>(host_x);
  r.y = static_cast<float>(host_y);
  r.pressure = static_cast<uint16_t>(info.pressure);
  r.tilt_x = static_cast<int8_t>(info.tilt_x);
  r.tilt_y = static_cast<int8_t>(info.tilt_y);
  r.flags = (info.barrel ? protocol::kPenFlagBarrel : 0) | (info.eraser ? protocol::kPenFlagEraser : 0) |
            (info.inverted ? protocol::kPenFlagInverted : 0);
  if (info.inverted) WriteLog(1, "PEN flags INVERTED");

  if (message == WM_POINTERUPDATE) {
    if (last_x_ >= 0 && std::fabs(r.x - last_x_) < 0.0001f && std::fabs(r.y - last_y_) < 0.0001f) return true;
    last_x_ = r.x;
    last_y_ = r.y;
  } else if (message == WM_POINTERDOWN) {
    last_x_ = r.x;
    last_y_ = r.y;
  } else {
    last_x_ = last_y_ = -1;
  }

  if (message == WM_POINTERDOWN) {
    if (!hover_sent_) {
      protocol::PenEventRecord hover = r;
      hover.pressure = 0;
      hover.action = static_cast<uint8_t>(PenAction::kHover);
      Send(hover);
      in_range_ = hover_sent_ = true;
    }
    r.action = static_cast<uint8_t>(PenAction::kDown);
  } else if (message == WM_POINTERUPDATE) {
    if (!in_range_) {
      r.action = static_cast<uint8_t>(PenAction::kHover);
      in_range_ = hover_sent_ = true;
    } else {
      r.action = static_cast<uint8_t>(info.in_contact ? PenAction::kMove : PenAction::kHover);
    }
  } else {
    r.action = static_cast<uint8_t>(PenAction::kUp);
    in_range_ = hover_sent_ = false;
  }
  Send(r);
  return true;
}

void PenCapture::UpdateStylusAttached() {
  const bool attached = pen_present_ && pen_present_();
  if (sink_) sink_->OnStylusAttached(attached);
  if (attached != pen_attached_) {
    pen_attached_ = attached;
    WriteLog(1, attached ? "REMOTE_STYLUS Stylus attached" : "REMOTE_STYLUS Stylus detached");
  }
}

}  // namespace viewer
