#include "viewer/input/my_drop_source.h"

#include "platform/ui/ui_constants.h"

namespace viewer {

ui::HRESULT MyDropSource::QueryContinueDrag(bool escape_pressed, ui::DWORD key_state) {
  if (escape_pressed) return ui::DRAGDROP_S_CANCEL;
  if (!(key_state & (ui::MK_LBUTTON | ui::MK_RBUTTON))) return ui::DRAGDROP_S_DROP;
  return ui::S_OK;
}

ui::HRESULT MyDropSource::GiveFeedback(ui::DWORD) { return ui::DRAGDROP_S_USEDEFAULTCURSORS; }

}  // namespace viewer
