// The session's view-only calls, forwarded to SessionViewOnly.
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::OnViewOnly() { parts_.view_only.OnViewOnly(); }
bool ZAVClientConnection::IsViewOnly() { return parts_.view_only.IsViewOnly(); }
bool ZAVClientConnection::IsViewOnlyPolicy() { return parts_.view_only.IsViewOnlyPolicy(); }

}  // namespace viewer
