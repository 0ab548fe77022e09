#include "viewer/connection/pending_failure_report.h"

#include "base/ini.h"

namespace viewer {

std::optional<AppErrorReport> PendingFailureReport(IRouteSession& session, const std::string& proxy) {
  const SessionFacts& f = session.facts();
  const std::string& ini = f.settings_path;
  if (base::ReadIniString(ini, "RegSettings", "DBEntryFailed", "0", 8) != "1") return std::nullopt;
  AppErrorReport report;
  report.error_code = "14";
  report.description = base::ReadIniString(ini, "RegSettings", "DBEntryFailedMsg", "0", 256);
  session.SetConnectionErrorReason("VIEWER_NETWORK_ISSUE_14", report.error_code);
  report.port = 443;
  report.proxy = proxy;
  report.viewer_version = f.viewer_version;
  report.host_version = f.host_version;
  report.host_id = f.host_desc;
  report.host_os = std::to_string(f.host_os);
  report.host_os_detail = f.host_os_detail;
  return report;
}

void ClearPendingFailureReport(IRouteSession& session) {
  const std::string& ini = session.facts().settings_path;
  base::WriteIniString(ini, "RegSettings", "DBEntryFailed", "0");
  base::WriteIniString(ini, "RegSettings", "DBEntryFailedMsg", "");
  session.SetReportPendingCount(0);
}

}  // namespace viewer
