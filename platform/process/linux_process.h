#pragma once
// The Linux backend: posix_spawn, a /proc scan, and signals to our own unreaped children only (a
// child's pid cannot be reused before we reap it, so a signal can never reach a stranger).
#include <map>
#include <mutex>
#include <string>

#include "platform/process/process.h"

namespace platform::process {

class LinuxProcessControl final : public ProcessControl {
 public:
  StartResult Start(const std::string& program, const std::vector<std::string>& args,
                    const StartOptions& options) override;
  std::vector<RunningProcess> FindByName(std::string_view name) override;
  ExitStatus WaitForExit(int pid, int64_t timeout_ms) override;
  bool EndProcess(int pid, int64_t grace_ms) override;
  int EndOwnProgramsNamed(std::string_view name, int64_t grace_ms) override;

 private:
  // Reaps `pid` when it has ended; true when it is (now) known to have ended.
  bool ReapIfEnded(int pid, ExitStatus* status);

  std::mutex mu_;
  std::map<int, std::string> children_;  // started and not yet reaped: pid -> base name started as
  std::map<int, ExitStatus> finished_;  // reaped, status kept for a later WaitForExit
};

// argv[0] of a /proc/<pid>/cmdline image (up to its first NUL).
std::string_view FirstCmdlineField(std::string_view cmdline);

}  // namespace platform::process
