#pragma once
// Starting, finding and ending the product's helper programs. Programs are started from absolute paths
// with argument vectors, never through a shell; a program is found by the base name of its argv[0]
// (names such as "ZAVUtilityViewer.exe" are longer than the kernel's 15-byte command name); only
// programs that this process started, and that still run as this user, are ever ended.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/secret_channel.h"

namespace platform::process {

struct StartOptions {
  bool hidden = false;          // no window of ours: standard input and output go to /dev/null
  bool wait = false;            // wait until the program ends
  int64_t wait_timeout_ms = -1; // with `wait`: negative waits without limit
  // Reach the program through its environment (secret_channel.h); its arguments hold markers.
  std::vector<ChildSecret> secrets{};
};

struct ExitStatus {
  bool ended = false;  // false: still running (time-out) or unknown
  int code = -1;       // exit code when it exited
  int signal = 0;      // the signal that ended it, else 0
};

struct StartResult {
  bool started = false;
  int pid = 0;
  ExitStatus exit;  // with StartOptions::wait
};

struct RunningProcess {
  int pid = 0;
  uint32_t uid = 0;
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // `program` must be absolute; argv[0] is `program`, followed by `args`.
  virtual StartResult Start(const std::string& program, const std::vector<std::string>& args,
                            const StartOptions& options = {}) = 0;
  // Running processes whose argv[0] has the base name `name` (exact, case-sensitive), of any user.
  virtual std::vector<RunningProcess> FindByName(std::string_view name) = 0;
  bool IsProcessRunning(std::string_view name) { return !FindByName(name).empty(); }
  // Waits for a program we started to end (negative: no limit).
  virtual ExitStatus WaitForExit(int pid, int64_t timeout_ms) = 0;
  // Asks a program we started to end (SIGTERM), and forces it (SIGKILL) after `grace_ms`. False, and
  // nothing sent, for any process we did not start.
  virtual bool EndProcess(int pid, int64_t grace_ms = 2000) = 0;
  // EndProcess for every still-running program named `name` that we started; how many were ended.
  virtual int EndOwnProgramsNamed(std::string_view name, int64_t grace_ms = 2000) = 0;
};

// The process's backend: the installed one, else the Linux backend.
ProcessControl& GetProcesses();
void InstallProcesses(std::unique_ptr<ProcessControl> control);

class ScopedProcessesOverride {
 public:
  explicit ScopedProcessesOverride(ProcessControl& control);
  ~ScopedProcessesOverride();
  ScopedProcessesOverride(const ScopedProcessesOverride&) = delete;
  ScopedProcessesOverride& operator=(const ScopedProcessesOverride&) = delete;

 private:
  ProcessControl* previous_;
};

// The numeric id of the session that owns the physical console (logind's active session on seat0);
// -1 when there is none, as the product reads "no console session". Session ids that are not
// numbers (logind's "c1" form) are read by their digits.
int ActiveConsoleSessionId();

// The base name of a command line's first field: what follows its last '/' or '\'.
std::string_view ProgramBaseName(std::string_view argv0);

}  // namespace platform::process
