#include "host/app/sender_hang_close.h"

#include "base/ini.h"
#include "base/logger.h"

namespace host {

SenderHangClose::SenderHangClose(std::string settings_path, std::function<int()> current_monitor,
                                 std::function<void()> request_shutdown, base::Clock* clock)
    : settings_path_(std::move(settings_path)),
      current_monitor_(std::move(current_monitor)),
      request_shutdown_(std::move(request_shutdown)),
      clock_(clock) {}

void SenderHangClose::CloseOnSenderHang() {
  const int monitor = current_monitor_ ? current_monitor_() : 0;
  if (monitor > 0) {
    base::WriteIniString(settings_path_, "ReLaunch", "Session_Monitor", std::to_string(monitor));
    (clock_ ? *clock_ : base::GetClock()).SleepMs(100);
  }
  fired_ = true;
  base::WriteLog(0, "CLOSE : App closing forcefully");
  if (request_shutdown_) request_shutdown_();
}

}  // namespace host
