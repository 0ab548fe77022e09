// logind's word on the end of the session. At log-off the session's leader goes first and logind
// marks the session "closing" (the change of its Active property says when to look) and later removes
// it; at shutdown and restart the manager sends PrepareForShutdown(true), and a delay lock taken at the
// start holds the shutdown back while the end is handled (up to logind's InhibitDelayMaxSec).
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "platform/system/session_end.h"

namespace platform::system {
namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";

class LogindSessionEnd final : public SessionEndSource {
 public:
  LogindSessionEnd(sd_bus* bus, std::string session_id) : bus_(bus), session_id_(std::move(session_id)) {}
  ~LogindSessionEnd() override {
    Stop();
    for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
    if (inhibit_fd_ >= 0) ::close(inhibit_fd_);
    sd_bus_flush_close_unref(bus_);
  }

  bool Start(std::function<void()> on_end, std::function<void(bool locked)> on_lock) override {
    if (thread_.joinable()) return false;
    on_end_ = std::move(on_end);
    on_lock_ = std::move(on_lock);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return false;
    if (!Match(kManagerPath, kManager, "PrepareForShutdown", &LogindSessionEnd::OnPrepareForShutdown) ||
        !Match(kManagerPath, kManager, "SessionRemoved", &LogindSessionEnd::OnSessionRemoved))
      return false;
    if (!session_id_.empty()) {
      char* path = nullptr;
      if (sd_bus_path_encode("/org/freedesktop/login1/session", session_id_.c_str(), &path) < 0) return false;
      session_path_ = path;
      std::free(path);
      if (!Match(session_path_.c_str(), "org.freedesktop.DBus.Properties", "PropertiesChanged",
                 &LogindSessionEnd::OnSessionChanged) ||
          !Match(session_path_.c_str(), kSession, "Lock", &LogindSessionEnd::OnLock) ||
          !Match(session_path_.c_str(), kSession, "Unlock", &LogindSessionEnd::OnUnlock))
        return false;
    }
    TakeDelayLock();
    thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() override {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      if (::write(stop_fd_, &one, sizeof(one)) < 0) base::WriteLog(0, "SESSION END : stop : %d", errno);
      thread_.join();
    }
    if (stop_fd_ >= 0) ::close(stop_fd_);
    stop_fd_ = -1;
  }

 private:
  using Handler = int (LogindSessionEnd::*)(sd_bus_message*);

  bool Match(const char* path, const char* interface, const char* member, Handler handler) {
    handlers_[slots_.size()] = {this, handler};
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_match_signal(bus_, &slot, kLogind, path, interface, member, &LogindSessionEnd::Dispatch,
                                      &handlers_[slots_.size()]);
    if (r < 0) {
      base::WriteLog(0, "SESSION END : cannot watch %s.%s : %s", interface, member, std::strerror(-r));
      return false;
    }
    slots_.push_back(slot);
    return true;
  }

  struct Bound {
    LogindSessionEnd* self;
    Handler handler;
  };
  static int Dispatch(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* b = static_cast<Bound*>(userdata);
    return (b->self->*b->handler)(m);
  }

  // A delay lock only: the session's end is never refused. Without one (no right to it) the end is
  // still handled, in whatever time logind leaves.
  void TakeDelayLock() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus_, kLogind, kManagerPath, kManager, "Inhibit", &error, &reply, "ssss", "shutdown",
                           "ZAVCoreViewer", "A redirected USB device is given back first", "delay") < 0) {
      base::WriteLog(0, "SESSION END : no delay lock : %s", error.message ? error.message : "");
    } else {
      int fd = -1;
      if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) inhibit_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }

  int OnPrepareForShutdown(sd_bus_message* m) {
    int starting = 0;
    if (sd_bus_message_read(m, "b", &starting) >= 0 && starting) End("shutdown");
    return 0;
  }

  int OnSessionRemoved(sd_bus_message* m) {
    const char* id = nullptr;
    const char* path = nullptr;
    if (!session_id_.empty() && sd_bus_message_read(m, "so", &id, &path) >= 0 && id && session_id_ == id)
      End("session removed");
    return 0;
  }

  // logind does not announce the session's State itself; any change of the session's properties
  // (Active goes false as it closes) is the moment to read it.
  int OnSessionChanged(sd_bus_message*) {
    char* state = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_get_property_string(bus_, kLogind, session_path_.c_str(), kSession, "State", &error, &state) >= 0 &&
        state && std::strcmp(state, "closing") == 0)
      End("session closing");
    std::free(state);
    sd_bus_error_free(&error);
    return 0;
  }

  int OnLock(sd_bus_message*) {
    if (on_lock_ && !ended_) on_lock_(true);
    return 0;
  }
  int OnUnlock(sd_bus_message*) {
    if (on_lock_ && !ended_) on_lock_(false);
    return 0;
  }

  void End(const char* why) {
    if (ended_) return;
    ended_ = true;
    base::WriteLog(0, "SESSION END : desktop session ends (%s)", why);
    on_end_();
    if (inhibit_fd_ >= 0) ::close(inhibit_fd_);
    inhibit_fd_ = -1;
  }

  void Run() {
    for (;;) {
      int r;
      while ((r = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (r < 0) {
        base::WriteLog(0, "SESSION END : bus lost : %s", std::strerror(-r));
        return;
      }
      pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {stop_fd_, POLLIN, 0}};
      uint64_t usec = 0;
      int timeout = -1;
      if (sd_bus_get_timeout(bus_, &usec) > 0 && usec != UINT64_MAX) {
        const uint64_t now = [] {
          timespec ts{};
          clock_gettime(CLOCK_MONOTONIC, &ts);
          return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
        }();
        timeout = usec <= now ? 0 : static_cast<int>((usec - now + 999) / 1000);
      }
      if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
        base::WriteLog(0, "SESSION END : poll : %d", errno);
        return;
      }
      if (fds[1].revents) return;
    }
  }

  sd_bus* bus_;
  const std::string session_id_;
  std::string session_path_;
  std::function<void()> on_end_;
  std::function<void(bool)> on_lock_;
  Bound handlers_[5] = {};
  std::vector<sd_bus_slot*> slots_;
  int stop_fd_ = -1;
  int inhibit_fd_ = -1;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<SessionEndSource> OpenLogindSessionEnd(const LogindSessionEndOptions& options) {
  sd_bus* bus = nullptr;
  int r;
  if (options.bus_address.empty()) {
    r = sd_bus_open_system(&bus);
  } else {
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, options.bus_address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  }
  if (r < 0) {
    base::WriteLog(0, "SESSION END : no bus : %s", std::strerror(-r));
    sd_bus_unref(bus);
    return nullptr;
  }
  std::string session_id = options.session_id;
  if (session_id.empty()) {
    char* own = nullptr;
    if (sd_pid_get_session(0, &own) >= 0 && own) session_id = own;
    std::free(own);
  }
  return std::make_unique<LogindSessionEnd>(bus, std::move(session_id));
}

}  // namespace platform::system
