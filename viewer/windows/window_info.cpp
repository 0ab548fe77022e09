#include "viewer/windows/window_info.h"

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/windows/monitor_window_rules.h"

namespace viewer {

WINDOWINFO::WINDOWINFO() { base::WriteLog(0, "WINDOWINFO : Constructor."); }
WINDOWINFO::~WINDOWINFO() { base::WriteLog(0, "WINDOWINFO : Distructor."); }

void WINDOWINFO::InitWindowInfo(ui::HWND window, const std::string& settings_path, const std::string& section) {
  std::lock_guard lock(mu_);
  window_ = window;
  settings_path_ = settings_path;
  section_ = section;
}

bool WINDOWINFO::CaptureWindowInfo() {
  ui::HWND window;
  {
    std::lock_guard lock(mu_);
    window = window_;
  }
  if (!window) {
    base::WriteLog(1, "WINDOWINFO : Invalid window handle.");
    return false;
  }
  ui::WINDOWPLACEMENT placement;
  if (!ui::GetWindowPlacement(window, &placement)) {
    base::WriteLog(1, "WINDOWINFO : GetWindowPlacement failed. Error=%lu", static_cast<unsigned long>(ui::GetLastError()));
    return false;
  }
  const ui::RECT& r = placement.rcNormalPosition;
  if (!(r.right > r.left && r.bottom > r.top)) {
    base::WriteLog(1, "WINDOWINFO : Invalid window rect detected.");
    return false;
  }
  ui::HMONITOR monitor = ui::MonitorFromWindow(window, ui::MONITOR_DEFAULTTONEAREST);
  if (!monitor) {
    base::WriteLog(1, "WINDOWINFO : MonitorFromWindow failed.");
    return false;
  }
  ui::MONITORINFO info;
  if (!ui::GetMonitorInfo(monitor, &info)) {
    base::WriteLog(1, "WINDOWINFO : GetMonitorInfo failed. Error=%lu", static_cast<unsigned long>(ui::GetLastError()));
    return false;
  }
  if (info.device.empty()) {
    base::WriteLog(1, "WINDOWINFO : Monitor device name is empty.");
    return false;
  }
  const std::string record = FormatWindowInfoRecord(info.device, r, placement.showCmd);
  if (record.empty()) {
    base::WriteLog(1, "WINDOWINFO : Failed to format window info string.");
    return false;
  }
  base::WriteLog(0, "WINDOWINFO : Saved info : %s", record.c_str());
  std::lock_guard lock(mu_);
  last_ = record;
  return true;
}

std::string WINDOWINFO::last_record() const {
  std::lock_guard lock(mu_);
  return last_;
}

WINDOWINFO& GetWindowInfoInstance() {
  static WINDOWINFO instance;
  return instance;
}

}  // namespace viewer
