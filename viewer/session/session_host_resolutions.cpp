// The host's resolution tables, the toolbar's lists made from them and the host's facts.
#include "viewer/session/session_host_resolutions.h"

#include <cstdlib>
#include <utility>

#include "base/logger.h"
#include "viewer/commands/resolution_lists.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/session_context.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

HostFacts SessionHostResolutions::GetHostFacts() const {
  HostFacts f;
  f.os = ctx_.facts.host_os;
  f.version = ctx_.facts.host_version_number;
  f.windows_major = ctx_.facts.host_os_major;
  f.windows_minor = ctx_.facts.host_os_minor;
  f.os_detail = ctx_.facts.host_os_detail;
  f.support_session = ctx_.facts.instant;
  f.instant = ctx_.facts.instant;
  f.web_launch = ctx_.facts.web_launch;
  f.admin_mode = ctx_.facts.admin_mode;
  f.local_windows_version = ctx_.facts.local_windows_version;
  f.viewer_version = ctx_.facts.viewer_version_number;
  return f;
}

HostCapabilities SessionHostResolutions::GetHostCapabilities() const { return ComputeHostCapabilities(GetHostFacts()); }

bool SessionHostResolutions::HasHostResolutionTable() {
  std::lock_guard<std::mutex> lock(tables_mu_);
  return !host_resolutions_.empty();
}

void SessionHostResolutions::SetHostResolutionTable(std::vector<HostResolution> table) {
  std::lock_guard<std::mutex> lock(tables_mu_);
  host_resolutions_ = std::move(table);
}

void SessionHostResolutions::SetPerScreenResolutionList(std::vector<HostResolution> list) {
  std::lock_guard<std::mutex> lock(tables_mu_);
  per_screen_resolutions_ = std::move(list);
}

std::vector<HostResolution> SessionHostResolutions::PerScreenResolutionList() {
  std::lock_guard<std::mutex> lock(tables_mu_);
  return per_screen_resolutions_;
}

void SessionHostResolutions::ParseResolutionList(const std::string& text, int32_t monitor_count) {
  session_.SetMultiMonitorHost(monitor_count);
  // One parse for the host's lists, whether they came with the screen description or a display change:
  // the menus offer the entries up to the first without a size.
  ResolutionLists& lists = ResolutionLists::Get();
  lists.SetInitialResolutionList(text);
  if (text.size() <= 10) return;  // a short text leaves the table the menus have
  std::vector<HostResolution> table;
  for (const ResolutionEntry& e : lists.initial()) table.push_back({e.height, e.width, e.m, e.screen});
  SetHostResolutionTable(std::move(table));
}

void SessionHostResolutions::UpdateResolutionMenu() {
  const int32_t n = session_.GetHandler() ? viewer::GetCurrentMonitorType() : std::atoi(ctx_.facts.saved_monitor.c_str());
  std::vector<HostResolution> table;
  if (GetHostCapabilities().monitor_protocol) {
    std::lock_guard<std::mutex> lock(tables_mu_);
    table = host_resolutions_;
  }
  lists_.UpdateResolutionMenu(table, n, ctx_.remote_width.load(), ctx_.remote_height.load(), ctx_.facts.debug);
}

void SessionHostResolutions::UpdateMonitorResolutionList(int32_t monitor, int32_t) {
  std::vector<HostResolution> table;
  {
    std::lock_guard<std::mutex> lock(tables_mu_);
    table = host_resolutions_;
  }
  lists_.UpdateMonitorResolutionList(table, monitor, ctx_.remote_width.load(), ctx_.remote_height.load(), ctx_.facts.debug);
  ctx_.tool_bar.UpdateMonitorMenuChecks();
}

int32_t SessionHostResolutions::GetSelectedResolutionWidth() const { return ctx_.remote_width.load() & ~1; }
int32_t SessionHostResolutions::GetSelectedResolutionHeight() const { return ctx_.remote_height.load() & ~1; }

std::string SessionHostResolutions::FormatResolutionRequest(int32_t width, int32_t height) {
  return std::to_string(width) + "*" + std::to_string(height) + "*0*0";
}

void SessionHostResolutions::SelectHostResolution() {
  base::WriteLog(3, "ZAV : %s : waits for the %s", "SelectHostResolution", "view commands");
}

void SessionHostResolutions::SetEncText(const std::string& enc) {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  enc_text_ = enc;
}

std::string SessionHostResolutions::EncText() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return enc_text_;
}

}  // namespace viewer
