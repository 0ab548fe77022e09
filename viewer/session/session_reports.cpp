// The session's reports to the web service: the loss's reason, its retry and the connection time.
#include "viewer/session/session_reports.h"

#include <mutex>

#include "base/ini.h"
#include "base/logger.h"
#include "viewer/ports/session_services.h"
#include "viewer/session/session_context.h"

namespace viewer {

void SessionReports::ResendFailedReport() {
  const SessionFacts& f = ctx_.facts;
  if (base::ReadIniString(f.settings_path, "RegSettings", "DBEntryFailed", "0", 256) == "1") {
    AppErrorReport report;
    report.error_code = "10";
    report.description = base::ReadIniString(f.settings_path, "RegSettings", "DBEntryFailedMsg", "0", 256);
    report.viewer_version = f.viewer_version;
    report.host_version = f.host_version;
    report.host_id = f.host_desc;
    report.host_os = std::to_string(f.host_os);
    report.host_os_detail = f.host_os_detail;
    ctx_.services.web->ReportAppError(f.settings_path, report);
    base::WriteIniString(f.settings_path, "RegSettings", "DBEntryFailed", "0");
    base::WriteIniString(f.settings_path, "RegSettings", "DBEntryFailedMsg", "");
    base::WriteLog(1, "UpdateErrorCodeIntoDB-retry - 3");
  }
}

void SessionReports::UpdateErrorCodeIntoDB() {
  if (pending_.load() <= 0) return;
  base::WriteLog(1, "DB_UPDATE : GOING TO UPDATE ERROR CODE TO DB");
  const SessionFacts& f = ctx_.facts;
  AppErrorReport report;
  std::string reason, code;
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    reason = ctx_.reason_text;
    code = ctx_.reason_code;
    report.proxy = ctx_.best_proxy;
  }
  report.error_code = code;
  report.port = 443;
  report.viewer_version = f.viewer_version;
  report.host_version = f.host_version;
  report.host_id = f.host_desc;
  report.host_os = std::to_string(f.host_os);
  report.host_os_detail = f.host_os_detail;
  const bool in_session = in_session_.load();
  report.description = in_session && (code == "11" || code == "15") ? "Reconnection: In-session time" : reason;
  const bool ok = ctx_.services.web->ReportAppError(f.settings_path, report);
  if (ok) {
    base::WriteIniString(f.settings_path, "RegSettings", "DBEntryFailed", "0");
    base::WriteIniString(f.settings_path, "RegSettings", "DBEntryFailedMsg", "");
    pending_.store(0);
    if (in_session)
      base::WriteLog(1, "DB_UPDATE : INSESSION Error code updated successfully for reconnection msg : Reconnection: "
                        "In-session time,  code : %s", code.c_str());
    else
      base::WriteLog(1, "DB_UPDATE : Error code updated successfully for Reconnection msg : %s,  code : %s",
                     reason.c_str(), code.c_str());
  } else if (in_session) {
    {
      std::lock_guard<std::mutex> lock(ctx_.text_mu);
      ctx_.reason_code = "14";
      ctx_.reason_text = "VIEWER_NETWORK_ISSUE_14";
    }
    base::WriteIniString(f.settings_path, "RegSettings", "DBEntryFailed", "1");
    base::WriteIniString(f.settings_path, "RegSettings", "DBEntryFailedMsg", "VIEWER_NETWORK_ISSUE_14");
    base::WriteLog(1, "DB_UPDATE : INSESSION UpdateErrorCodeIntoDB failed due to viewer NETWORK issue");
  } else {
    base::WriteIniString(f.settings_path, "RegSettings", "DBEntryFailed", "1");
    base::WriteIniString(f.settings_path, "RegSettings", "DBEntryFailedMsg", reason);
    base::WriteLog(1, "DB_UPDATE : Error code updated failed for Reconnection msg : %s,  code : %s", reason.c_str(),
                   code.c_str());
  }
  if (in_session) in_session_.store(false);
}

void SessionReports::UpdateConnectionTimeCodeToDbThread() {
  const SessionFacts& f = ctx_.facts;
  AppErrorReport report;
  {
    std::lock_guard<std::mutex> lock(ctx_.text_mu);
    report.error_code = ctx_.connection_code;
    report.description = ctx_.connection_time_text;
    report.proxy = ctx_.best_proxy;
  }
  base::WriteLog(1, "CONNECTION_TIME_DB: Connection Code: %s and final string sent to DB: %s", report.error_code.c_str(),
                 report.description.c_str());
  report.viewer_version = f.viewer_version;
  report.host_version = f.host_version;
  report.host_id = f.host_desc;
  report.host_os = std::to_string(f.host_os);
  report.host_os_detail = f.host_os_detail;
  if (ctx_.services.web->ReportAppError(f.settings_path, report))
    base::WriteLog(1, "CONNECTION_TIME_DB : Connection time and code sent to DB");
  else
    base::WriteLog(1, "CONNECTION_TIME_DB : Failed to sent connection time and code sent to DB");
}

std::string SessionReports::reason_code() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.reason_code;
}
std::string SessionReports::reason_text() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.reason_text;
}
std::string SessionReports::reconnection_reason() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return ctx_.reconnection_reason;
}

}  // namespace viewer
