#include "tests/support/logind_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zvtest {
namespace {

constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";

std::string SessionPath(const std::string& id) {
  char* path = nullptr;
  if (sd_bus_path_encode("/org/freedesktop/login1/session", id.c_str(), &path) < 0) return {};
  std::string out = path;
  std::free(path);
  return out;
}

// The session id of an object path below /org/freedesktop/login1/session.
std::string SessionId(const char* path) {
  char* id = nullptr;
  if (sd_bus_path_decode(path, "/org/freedesktop/login1/session", &id) <= 0) return {};
  std::string out = id;
  std::free(id);
  return out;
}

}  // namespace

LogindStandIn::LogindStandIn() {
  daemon_ = StartPrivateBus({}, address_);
  if (address_.empty()) return;
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
      sd_bus_start(bus_) < 0)
    return;
  if (sd_bus_add_fallback(bus_, &manager_slot_, kManagerPath, &LogindStandIn::OnCall, this) < 0 ||
      sd_bus_request_name(bus_, "org.freedesktop.login1", 0) < 0)
    return;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return;
  serving_ = true;
  thread_ = std::thread([this] { Run(); });
}

LogindStandIn::~LogindStandIn() {
  stop_.store(true);
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
  sd_bus_slot_unref(manager_slot_);
  sd_bus_flush_close_unref(bus_);
  for (int fd : lock_ends_) ::close(fd);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (daemon_) daemon_->Stop(2'000);
}

void LogindStandIn::Wake() {
  const uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof(one)) < 0) return;
}

void LogindStandIn::Run() {
  while (!stop_.load()) {
    pollfd fds[2] = {{-1, 0, 0}, {wake_fd_, POLLIN, 0}};
    {
      std::lock_guard lock(mu_);
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      fds[0] = {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0};
    }
    ::poll(fds, 2, -1);
    if (fds[1].revents) {
      uint64_t n = 0;
      if (::read(wake_fd_, &n, sizeof(n)) < 0) continue;
    }
  }
}

int LogindStandIn::OnCall(sd_bus_message* m, void* self, sd_bus_error*) {
  auto* me = static_cast<LogindStandIn*>(self);
  if (sd_bus_message_is_method_call(m, kManager, "Inhibit")) {
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(m, "ssss", &what, &who, &why, &mode) < 0) return 0;
    me->last_inhibit_ = std::string(what) + " " + mode;
    me->inhibit_calls_.fetch_add(1);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0) return -errno;
    // The reply carries a copy of the write end; the read end tells when every copy has gone.
    const int r = sd_bus_reply_method_return(m, "h", ends[1]);
    ::close(ends[1]);
    me->lock_ends_.push_back(ends[0]);  // the bus thread holds mu_ while it dispatches
    return r < 0 ? r : 1;
  }
  if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
    const char* interface = nullptr;
    const char* property = nullptr;
    const std::string id = SessionId(sd_bus_message_get_path(m));
    if (sd_bus_message_read(m, "ss", &interface, &property) < 0 || id.empty() || std::strcmp(interface, kSession) != 0 ||
        std::strcmp(property, "State") != 0)
      return 0;
    auto it = me->states_.find(id);
    const std::string state = it == me->states_.end() ? "active" : it->second;
    me->state_reads_.fetch_add(1);
    const int r = sd_bus_reply_method_return(m, "v", "s", state.c_str());
    return r < 0 ? r : 1;
  }
  return 0;
}

void LogindStandIn::SetSessionState(const std::string& id, const std::string& state) {
  std::lock_guard lock(mu_);
  states_[id] = state;
}

bool LogindStandIn::EmitPrepareForShutdown(bool starting) {
  std::lock_guard lock(mu_);
  const bool ok = sd_bus_emit_signal(bus_, kManagerPath, kManager, "PrepareForShutdown", "b", starting ? 1 : 0) >= 0 &&
                  sd_bus_flush(bus_) >= 0;
  Wake();
  return ok;
}

bool LogindStandIn::EmitSessionRemoved(const std::string& id) {
  std::lock_guard lock(mu_);
  const bool ok = sd_bus_emit_signal(bus_, kManagerPath, kManager, "SessionRemoved", "so", id.c_str(),
                                     SessionPath(id).c_str()) >= 0 &&
                  sd_bus_flush(bus_) >= 0;
  Wake();
  return ok;
}

bool LogindStandIn::EmitSessionChanged(const std::string& id) {
  std::lock_guard lock(mu_);
  sd_bus_message* m = nullptr;
  bool ok = sd_bus_message_new_signal(bus_, &m, SessionPath(id).c_str(), "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged") >= 0 &&
            sd_bus_message_append(m, "sa{sv}as", kSession, 1, "Active", "b", 0, 0) >= 0 &&
            sd_bus_send(bus_, m, nullptr) >= 0 && sd_bus_flush(bus_) >= 0;
  sd_bus_message_unref(m);
  Wake();
  return ok;
}

bool LogindStandIn::EmitSessionLock(const std::string& id, bool locked) {
  std::lock_guard lock(mu_);
  const bool ok = sd_bus_emit_signal(bus_, SessionPath(id).c_str(), kSession, locked ? "Lock" : "Unlock", "") >= 0 &&
                  sd_bus_flush(bus_) >= 0;
  Wake();
  return ok;
}

std::string LogindStandIn::LastInhibit() {
  std::lock_guard lock(mu_);
  return last_inhibit_;
}

int LogindStandIn::HeldDelayLocks() {
  std::lock_guard lock(mu_);
  int held = 0;
  for (int fd : lock_ends_) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0) ++held;
  }
  return held;
}

}  // namespace zvtest
