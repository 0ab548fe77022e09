// The session's drag-and-drop overrides, answered by its drag-and-drop part.
#include <vector>

#include "viewer/session/session_drag_drop.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::IsDropPending() { return parts_.drag_drop.IsDropPending(); }

}  // namespace viewer
