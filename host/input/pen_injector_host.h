#pragma once
// Replays the viewer's pen records as a pen on the host desktop: one synthetic pen device per run of
// the stylus listener, records ignored until the first hover, one pointer record injected per pen
// record, and the drawing tool of the application in front switched with the eraser and barrel.
#include <functional>
#include <memory>
#include <utility>

#include "base/clock.h"
#include "common/protocol/pen_event_record.h"
#include "host/input/drawing_tool_switch.h"
#include "platform/input/foreground_probe.h"
#include "platform/input/pen_input.h"

namespace host {

struct PenInjectorDeps {
  platform::input::SyntheticPenFactory make_pen;
  platform::input::ForegroundProbe* foreground = nullptr;  // null: nothing is in front
  IDrawingToolSwitch* tools = nullptr;                     // null: no switching
  // The virtual screen's top-left corner in desktop coordinates; null: 0, 0.
  std::function<std::pair<int32_t, int32_t>()> virtual_screen_origin;
  base::Clock* clock = nullptr;
};

// OneNote in a web browser is in front (its barrel button is handled by the tool switching alone).
bool IsWebOneNoteInFront(platform::input::ForegroundProbe* probe);

class PenInjectorHost {
 public:
  static constexpr int64_t kToolSwitchAfterUpMs = 40;

  explicit PenInjectorHost(PenInjectorDeps deps);
  ~PenInjectorHost();
  PenInjectorHost(const PenInjectorHost&) = delete;
  PenInjectorHost& operator=(const PenInjectorHost&) = delete;

  // `left`, `top`: the viewed monitor's position in desktop coordinates.
  void InjectPen(const protocol::PenEventRecord& record, int32_t left, int32_t top);
  // Lifts the pen and gives the device up for good.
  void Reset();
  bool has_device() const { return pen_ != nullptr; }

 private:
  bool Inject(const platform::input::PenPointerInput& input);
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }

  PenInjectorDeps deps_;
  NoDrawingToolSwitch no_tools_;
  IDrawingToolSwitch& tools_;
  std::unique_ptr<platform::input::SyntheticPen> pen_;
  bool started_ = false;
  bool last_eraser_ = false, last_barrel_ = false;
  bool up_pending_ = false;  // the pen touches: Reset lifts it
  int32_t last_x_ = 0, last_y_ = 0;
};

}  // namespace host
