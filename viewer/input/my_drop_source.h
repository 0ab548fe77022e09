#pragma once
// What decides a drag out of the session display: Escape cancels it, letting go of the buttons drops.
#include "platform/ui/drag_drop.h"

namespace viewer {

class MyDropSource final : public ui::DropSource {
 public:
  ui::HRESULT QueryContinueDrag(bool escape_pressed, ui::DWORD key_state) override;
  ui::HRESULT GiveFeedback(ui::DWORD effect) override;
};

}  // namespace viewer
