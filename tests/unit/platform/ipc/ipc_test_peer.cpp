// A second process for the named-object tests. Usage: ipc_test_peer [--as-nobody] COMMAND ARGS...
//   wait-event NAME TIMEOUT_MS   exit 0 when released, 1 on time-out, 2 when it cannot be opened
//   probe-access NAME            exit code = the objects it could reach (1 event, 2 mutex, 4 pipe,
//                                8 mailslot, 16 the event's file itself)
//   lock-and-crash NAME READY    sets event NAME, locks mutex NAME, sets READY, then dies by SIGKILL
//   hold-mutex NAME READY        creates mutex NAME, sets READY, then waits to be ended
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ipc/linux_ipc.h"
#include "platform/ipc/runtime_dir.h"

using namespace platform::ipc;

namespace {

int WaitEvent(const char* name, const char* timeout) {
  auto event = GetIpc().OpenEvent(name);
  if (!event) return 2;
  return event->Wait(std::atoll(timeout)) == WaitResult::kSignaled ? 0 : 1;
}

int ProbeAccess(const char* name) {
  int reached = 0;
  if (GetIpc().OpenEvent(name)) reached |= 1;
  if (GetIpc().CreateMutex(name)) reached |= 2;
  if (GetIpc().ConnectPipe(name)) reached |= 4;
  if (GetIpc().WriteMailslot(name, "x")) reached |= 8;
  int fd = ::open(ObjectPath(RuntimeDirectoryPath(), ObjectKind::kEvent, name).c_str(), O_RDWR);
  if (fd >= 0) {
    reached |= 16;
    ::close(fd);
  }
  return reached;
}

int LockAndCrash(const char* name, const char* ready) {
  auto event = GetIpc().CreateEvent(name, ResetKind::kManual, true);
  auto mutex = GetIpc().CreateMutex(name);
  if (!event || !mutex || mutex->Lock(-1) == WaitResult::kFailed) return 3;
  auto ready_event = GetIpc().OpenEvent(ready);
  if (!ready_event) return 4;
  ready_event->Set();
  ::raise(SIGKILL);
  return 5;
}

int HoldMutex(const char* name, const char* ready) {
  bool existed = false;
  auto mutex = GetIpc().CreateMutex(name, &existed);
  auto ready_event = GetIpc().OpenEvent(ready);
  if (!mutex || !ready_event) return 3;
  ready_event->Set();
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--as-nobody") == 0) {
    ++i;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 90;
  }
  if (i >= argc) return 91;
  std::string cmd = argv[i];
  if (cmd == "wait-event" && argc - i == 3) return WaitEvent(argv[i + 1], argv[i + 2]);
  if (cmd == "probe-access" && argc - i == 2) return ProbeAccess(argv[i + 1]);
  if (cmd == "lock-and-crash" && argc - i == 3) return LockAndCrash(argv[i + 1], argv[i + 2]);
  if (cmd == "hold-mutex" && argc - i == 3) return HoldMutex(argv[i + 1], argv[i + 2]);
  return 92;
}
