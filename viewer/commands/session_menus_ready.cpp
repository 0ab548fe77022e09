#include "viewer/commands/session_menus_ready.h"

namespace viewer {
base::Event& MenuReadyEvent() {
  static base::Event* event = new base::Event(base::ResetKind::kManual, true);
  return *event;
}
}  // namespace viewer
