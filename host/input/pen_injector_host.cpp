#include "host/input/pen_injector_host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/text.h"
#include "host/app/host_loggers.h"
#include "host/app/os_facts.h"
#include "host/input/browser_executables.h"

namespace host {
namespace {

using namespace platform::input;

// Far beyond any desktop, well inside int32: a huge finite coordinate lands on the edge instead of
// overflowing the conversion.
constexpr float kCoordinateLimit = 16'777'216.0f;

int32_t ToPixel(float v) { return static_cast<int32_t>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)); }

}  // namespace

bool IsWebOneNoteInFront(ForegroundProbe* probe) {
  if (!probe) return false;
  const auto app = probe->Foreground();
  if (!app) return false;
  // The same reading of the executable as the tool switching's, so both agree on what is web OneNote.
  return IsBrowserImage(ToolSwitchImageName(app->image_name)) && ContainsIgnoreCaseW(base::Utf8ToWide(app->title), u"OneNote");
}

PenInjectorHost::PenInjectorHost(PenInjectorDeps deps)
    : deps_(std::move(deps)), tools_(deps_.tools ? *deps_.tools : no_tools_) {
  if (deps_.make_pen) pen_ = deps_.make_pen();
  if (!pen_) WriteStylusLog(0, "REMOTE_STYLUS : Synthetic pointer API not available. Disabled on this OS.");
}

PenInjectorHost::~PenInjectorHost() {
  pen_.reset();
  WriteStylusLog(0, "REMOTE_STYLUS : PenInjectorHost Destructor");
}

bool PenInjectorHost::Inject(const PenPointerInput& input) {
  const bool ok = pen_->Inject(input);
  if (!ok) WriteStylusLog(0, "Inject failed gle=%lu", static_cast<unsigned long>(pen_->LastError()));
  return ok;
}

void PenInjectorHost::InjectPen(const protocol::PenEventRecord& r, int32_t left, int32_t top) {
  const bool eraser = r.flags & protocol::kPenFlagEraser;
  const bool barrel = r.flags & protocol::kPenFlagBarrel;
  const bool web = IsWebOneNoteInFront(deps_.foreground);
  const bool barrel_for_pen = barrel && !web;
  if (!pen_) return;
  if (web && barrel != last_barrel_) tools_.SwitchSelectionMode(barrel);
  if (!std::isfinite(r.x) || !std::isfinite(r.y)) return;
  if (!started_) {
    if (r.action != static_cast<uint8_t>(protocol::PenAction::kHover)) return;
    started_ = true;
  }

  const auto [vx, vy] = deps_.virtual_screen_origin ? deps_.virtual_screen_origin() : std::pair<int32_t, int32_t>{0, 0};
  PenPointerInput in;
  in.x = ToPixel(r.x + static_cast<float>(left) + static_cast<float>(std::abs(vx)));
  in.y = ToPixel(r.y + static_cast<float>(top) + static_cast<float>(std::abs(vy)));
  in.pen_flags = (eraser ? PEN_FLAG_ERASER : 0) | (barrel_for_pen ? PEN_FLAG_BARREL : 0);
  in.pen_mask = PEN_MASK_PRESSURE | PEN_MASK_TILT_X | PEN_MASK_TILT_Y;
  in.tilt_x = r.tilt_x;
  in.tilt_y = r.tilt_y;
  const uint32_t button = eraser || barrel_for_pen ? POINTER_FLAG_SECONDBUTTON : POINTER_FLAG_FIRSTBUTTON;
  const uint32_t pressure = std::clamp<uint32_t>(r.pressure, 1, kMaxPenPressure);
  constexpr uint32_t kContact = POINTER_FLAG_CONFIDENCE | POINTER_FLAG_PRIMARY | POINTER_FLAG_INCONTACT | POINTER_FLAG_INRANGE;

  switch (static_cast<protocol::PenAction>(r.action)) {
    case protocol::PenAction::kHover:
      in.pointer_flags = POINTER_FLAG_UPDATE | POINTER_FLAG_INRANGE;
      break;
    case protocol::PenAction::kDown:
      if (eraser != last_eraser_) tools_.SwitchDrawingTool(eraser);
      if (barrel != last_barrel_ && !web) tools_.SwitchSelectionMode(barrel);
      in.pointer_flags = button | POINTER_FLAG_DOWN | kContact;
      in.pressure = pressure;
      break;
    case protocol::PenAction::kMove:
      in.pointer_flags = button | POINTER_FLAG_UPDATE | kContact;
      in.pressure = pressure;
      break;
    case protocol::PenAction::kUp:
      // Injected once: a second up would reach the application as a stray release.
      in.pointer_flags = POINTER_FLAG_UP | POINTER_FLAG_INRANGE;
      if (!pen_->Inject(in)) {
        WriteStylusLog(0, "UP inject failed gle=%lu", static_cast<unsigned long>(pen_->LastError()));
      }
      up_pending_ = false;
      if (eraser != last_eraser_) {
        clock().SleepMs(kToolSwitchAfterUpMs);
        tools_.SwitchDrawingTool(eraser);
      }
      if (barrel != last_barrel_) {
        clock().SleepMs(kToolSwitchAfterUpMs);
        if (!web) tools_.SwitchSelectionMode(barrel);
      }
      last_eraser_ = eraser;
      last_barrel_ = barrel;
      return;
    default:
      in.pointer_flags = 0;
      break;
  }
  if (Inject(in) && (in.pointer_flags & POINTER_FLAG_INCONTACT)) up_pending_ = true;
  last_x_ = in.x;
  last_y_ = in.y;
  last_eraser_ = eraser;
  last_barrel_ = barrel;
}

void PenInjectorHost::Reset() {
  if (!pen_) return;
  WriteStylusLog(0, "REMOTE_STYLUS : Reset");
  if (up_pending_) {
    // Lifted where it touches, so the pointer does not jump to the corner.
    PenPointerInput up;
    up.pointer_flags = POINTER_FLAG_UP | POINTER_FLAG_INRANGE;
    up.x = last_x_;
    up.y = last_y_;
    Inject(up);
    up_pending_ = false;
  }
  pen_.reset();
  started_ = false;
}

}  // namespace host
