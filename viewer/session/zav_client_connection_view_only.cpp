// The session's view-only calls, forwarded to SessionViewOnly.
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::OnViewOnly() { view_only_.OnViewOnly(); }
bool ZAVClientConnection::IsViewOnly() { return view_only_.IsViewOnly(); }
bool ZAVClientConnection::IsViewOnlyPolicy() { return view_only_.IsViewOnlyPolicy(); }

}  // namespace viewer
