// The session's deployment and connection-time calls, forwarded to SessionDeployments.
#include <utility>

#include "viewer/session/zav_client_connection.h"

namespace viewer {


}  // namespace viewer
