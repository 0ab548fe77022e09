// The session's input overrides, answered by its input part.
#include "viewer/session/session_input.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::IsMouseConnected() { return input_.IsMouseConnected(); }
void ZAVClientConnection::SetMouseConnected(bool connected) { input_.SetMouseConnected(connected); }

}  // namespace viewer
