#include "platform/process/fake_process.h"

#include <cerrno>

namespace platform::process {

StartResult FakeProcessControl::Start(const std::string& program, const std::vector<std::string>& args,
                                      const StartOptions& options) {
  std::lock_guard<std::mutex> g(mu_);
  StartResult r;
  if (fail_starts_ || program.empty() || program[0] != '/') {
    errno = fail_starts_ ? ENOENT : EINVAL;
    starts_.push_back({program, args, options, 0});
    return r;
  }
  r.started = true;
  r.pid = next_pid_++;
  starts_.push_back({program, args, options, r.pid});
  if (options.wait) {
    r.exit = ExitStatus{true, 0, 0};  // a waited program has run to its end
  } else {
    running_.push_back({std::string(ProgramBaseName(program)), {r.pid, 0}, true});
  }
  return r;
}

std::vector<RunningProcess> FakeProcessControl::FindByName(std::string_view name) {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<RunningProcess> found;
  for (const auto& e : running_)
    if (e.name == name) found.push_back(e.process);
  return found;
}

ExitStatus FakeProcessControl::WaitForExit(int pid, int64_t) {
  std::lock_guard<std::mutex> g(mu_);
  for (const auto& e : running_)
    if (e.process.pid == pid) return ExitStatus{};
  return ExitStatus{true, 0, 0};
}

bool FakeProcessControl::EndProcess(int pid, int64_t) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    if (it->process.pid != pid) continue;
    if (!it->ours) return false;
    running_.erase(it);
    ended_.push_back(pid);
    return true;
  }
  return false;
}

int FakeProcessControl::EndOwnProgramsNamed(std::string_view name, int64_t grace_ms) {
  std::vector<int> pids;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& e : running_)
      if (e.name == name && e.ours) pids.push_back(e.process.pid);
  }
  int n = 0;
  for (int pid : pids) n += EndProcess(pid, grace_ms) ? 1 : 0;
  return n;
}

void FakeProcessControl::AddRunning(const std::string& name, int pid, uint32_t uid) {
  std::lock_guard<std::mutex> g(mu_);
  running_.push_back({name, {pid, uid}, false});
}

std::vector<FakeProcessControl::StartCall> FakeProcessControl::starts() {
  std::lock_guard<std::mutex> g(mu_);
  return starts_;
}

std::vector<int> FakeProcessControl::ended() {
  std::lock_guard<std::mutex> g(mu_);
  return ended_;
}

}  // namespace platform::process
