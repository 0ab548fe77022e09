#pragma once
// A stand-in logind on a private bus of its own: it owns org.freedesktop.login1 there, hands out delay
// locks from Manager.Inhibit, answers each session's State, and sends the manager's and the sessions'
// signals when a test says so. The bus and the stand-in end with the object.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-bus.h>

#include "tests/support/child_process.h"


namespace zvtest {

class LogindStandIn {
 public:
  LogindStandIn();
  ~LogindStandIn();
  LogindStandIn(const LogindStandIn&) = delete;
  LogindStandIn& operator=(const LogindStandIn&) = delete;

  bool ok() const { return serving_; }
  const std::string& address() const { return address_; }

  void SetSessionState(const std::string& id, const std::string& state);
  bool EmitPrepareForShutdown(bool starting);
  bool EmitSessionRemoved(const std::string& id);
  // PropertiesChanged on the session's object, as logind sends when its Active flag changes.
  bool EmitSessionChanged(const std::string& id);
  bool EmitSessionLock(const std::string& id, bool locked);

  // Locks handed out (delay or block) whose every copy is still open.
  int HeldDelayLocks();
  int InhibitCalls() const { return inhibit_calls_.load(); }
  // What the last Manager.Inhibit asked for and its mode, as "what mode".
  std::string LastInhibit();
  // Reads of a session's State so far: a client that asks has handled every signal sent before.
  int StateReads() const { return state_reads_.load(); }

 private:
  static int OnCall(sd_bus_message* m, void* self, sd_bus_error* error);
  void Run();
  void Wake();

  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* manager_slot_ = nullptr;
  std::mutex mu_;  // the bus, the states and the lock ends
  std::map<std::string, std::string> states_;
  std::vector<int> lock_ends_;  // read ends: a hang-up says every copy of the lock is closed
  std::string last_inhibit_;
  std::atomic<int> inhibit_calls_{0};
  std::atomic<int> state_reads_{0};
  int wake_fd_ = -1;
  std::atomic<bool> stop_{false};
  bool serving_ = false;
  std::thread thread_;
};

}  // namespace zvtest
