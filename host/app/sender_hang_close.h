#pragma once
// The standard edition's answer to a desktop that gives the sender no encoded frame: remember the
// captured monitor for the relaunch and close the host through its ordered shutdown, with an exit code
// that tells the service the session did not end normally.
#include <atomic>
#include <functional>
#include <string>

#include "base/clock.h"

namespace host {

inline constexpr int kSenderHangExitCode = 1;

class SenderHangClose {
 public:
  // `current_monitor`: the captured monitor (0 all monitors); `request_shutdown`: starts the ordered
  // shutdown (the receive loop's stop).
  SenderHangClose(std::string settings_path, std::function<int()> current_monitor,
                  std::function<void()> request_shutdown, base::Clock* clock = nullptr);

  // A repeat call repeats the write and the request, nothing else.
  void CloseOnSenderHang();
  bool fired() const { return fired_.load(); }

 private:
  const std::string settings_path_;
  const std::function<int()> current_monitor_;
  const std::function<void()> request_shutdown_;
  base::Clock* clock_;
  std::atomic<bool> fired_{false};
};

}  // namespace host
