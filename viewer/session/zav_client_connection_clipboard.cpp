// The session's clipboard overrides, answered by its clipboard part.
#include "viewer/session/session_clipboard.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {


}  // namespace viewer
