#include "platform/system/keep_awake.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "base/logger.h"

namespace platform::system {
namespace {

class LogindKeepAwake final : public KeepAwake {
 public:
  explicit LogindKeepAwake(KeepAwakeOptions options) : options_(std::move(options)) {}
  ~LogindKeepAwake() override { Release(); }

  bool Hold() override {
    std::lock_guard<std::mutex> g(mu_);
    if (fd_ >= 0) return true;
    sd_bus* bus = Open();
    if (!bus) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                           "Inhibit", &error, &reply, "ssss", "sleep:idle", "ZovizuvoDesktop",
                           "A remote session has the monitor switched off", "block") < 0) {
      base::WriteLog(0, "POWER : the machine cannot be kept awake : %s", error.message ? error.message : "");
    } else {
      int fd = -1;
      // The reply owns its descriptor: ours is a copy that lives as long as the lock.
      if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return fd_ >= 0;
  }

  void Release() override {
    std::lock_guard<std::mutex> g(mu_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool held() const override {
    std::lock_guard<std::mutex> g(mu_);
    return fd_ >= 0;
  }

 private:
  sd_bus* Open() {
    sd_bus* bus = nullptr;
    int r;
    if (options_.bus_address.empty()) {
      r = sd_bus_open_system(&bus);
    } else {
      r = sd_bus_new(&bus);
      if (r >= 0) r = sd_bus_set_address(bus, options_.bus_address.c_str());
      if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
      if (r >= 0) r = sd_bus_start(bus);
    }
    if (r < 0) {
      base::WriteLog(0, "POWER : the machine cannot be kept awake : no bus : %s", std::strerror(-r));
      sd_bus_unref(bus);
      return nullptr;
    }
    return bus;
  }

  const KeepAwakeOptions options_;
  mutable std::mutex mu_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<KeepAwake> OpenLogindKeepAwake(const KeepAwakeOptions& options) {
  return std::make_unique<LogindKeepAwake>(options);
}

}  // namespace platform::system
