#pragma once
// The failure report an earlier connection left pending ([RegSettings] DBEntryFailed "1"), sent by
// both routes once a new connection is up.
#include <optional>
#include <string>

#include "viewer/connection/web_service_client.h"
#include "viewer/session/route_session.h"

namespace viewer {

// Nothing when no report is pending; otherwise the session's error reason becomes code 14 and the
// report names `proxy` as the relay it went through.
std::optional<AppErrorReport> PendingFailureReport(IRouteSession& session, const std::string& proxy);
// The report went: it is no longer pending.
void ClearPendingFailureReport(IRouteSession& session);

}  // namespace viewer
