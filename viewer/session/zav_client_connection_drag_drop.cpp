// The session's drag-and-drop overrides, answered by its drag-and-drop part.
#include <vector>

#include "viewer/session/session_drag_drop.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::RunOutgoingDrag(ui::HWND display) { return drag_drop_.RunOutgoingDrag(display); }
bool ZAVClientConnection::OutgoingDragInProgress() { return drag_drop_.OutgoingDragActive(); }
std::vector<ui::HWND__*> ZAVClientConnection::MonitorViewWindows() { return drag_drop_.MonitorViewWindows(); }
bool ZAVClientConnection::IsDropPending() { return drag_drop_.IsDropPending(); }

}  // namespace viewer
