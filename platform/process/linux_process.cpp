#include "platform/process/linux_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "base/logger.h"

extern char** environ;

namespace platform::process {

namespace {

constexpr int64_t kPollMs = 5;

ExitStatus FromWaitStatus(int status) {
  ExitStatus s;
  s.ended = true;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

// The effective uid a process runs as, from /proc/<pid>/status; false when it cannot be read.
bool ProcessEffectiveUid(int pid, uint32_t* uid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream fields(line.substr(4));
      uint32_t real = 0, effective = 0;
      if (!(fields >> real >> effective)) return false;
      *uid = effective;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string_view FirstCmdlineField(std::string_view cmdline) {
  size_t nul = cmdline.find('\0');
  return nul == std::string_view::npos ? cmdline : cmdline.substr(0, nul);
}

StartResult LinuxProcessControl::Start(const std::string& program, const std::vector<std::string>& args,
                                       const StartOptions& options) {
  StartResult result;
  if (program.empty() || program[0] != '/') {
    WriteLog(0, "PROCESS : refusing to start %s : not an absolute path", program.c_str());
    errno = EINVAL;
    return result;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Our own secrets never pass on by inheritance; the child gets only those named for it.
  std::vector<std::string> env_entries;
  if (!BuildChildEnvironment(environ, options.secrets, env_entries)) {
    WriteLog(0, "PROCESS : refusing to start %s : a secret for it cannot be passed", program.c_str());
    errno = EINVAL;
    return result;
  }
  std::vector<char*> envp;
  for (auto& e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.hidden) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with nothing blocked and every signal at its default, whatever our threads set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    WriteLog(0, "PROCESS : cannot start %s : %d", program.c_str(), rc);
    errno = rc;
    return result;
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    children_[pid] = std::string(ProgramBaseName(program));
  }
  result.started = true;
  result.pid = pid;
  if (options.wait) result.exit = WaitForExit(pid, options.wait_timeout_ms);
  return result;
}

bool LinuxProcessControl::ReapIfEnded(int pid, ExitStatus* status) {
  std::lock_guard<std::mutex> g(mu_);
  if (auto it = finished_.find(pid); it != finished_.end()) {
    if (status) *status = it->second;
    return true;
  }
  if (!children_.count(pid)) return false;
  int raw = 0;
  pid_t r = ::waitpid(pid, &raw, WNOHANG);
  if (r == pid) {
    children_.erase(pid);
    finished_[pid] = FromWaitStatus(raw);
    if (status) *status = finished_[pid];
    return true;
  }
  if (r < 0 && errno == ECHILD) {  // reaped behind our back (a SIGCHLD handler elsewhere)
    children_.erase(pid);
    finished_[pid] = ExitStatus{true, -1, 0};
    if (status) *status = finished_[pid];
    return true;
  }
  return false;
}

ExitStatus LinuxProcessControl::WaitForExit(int pid, int64_t timeout_ms) {
  base::Clock& clock = base::GetClock();
  const int64_t start = clock.NowMs();
  ExitStatus status;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!children_.count(pid) && !finished_.count(pid)) return status;  // not ours
  }
  while (!ReapIfEnded(pid, &status)) {
    if (timeout_ms >= 0 && clock.NowMs() - start >= timeout_ms) return ExitStatus{};
    clock.SleepMs(kPollMs);
  }
  return status;
}

bool LinuxProcessControl::EndProcess(int pid, int64_t grace_ms) {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!children_.count(pid)) {
      bool known = finished_.count(pid) != 0;
      if (!known) WriteLog(0, "PROCESS : not ending pid %d : not started by us", pid);
      return known;  // already ended is done; a stranger is never signalled
    }
  }
  if (ReapIfEnded(pid, nullptr)) return true;
  uint32_t uid = 0;
  if (!ProcessEffectiveUid(pid, &uid) || uid != ::geteuid()) {
    WriteLog(0, "PROCESS : not ending pid %d : it runs as uid %u", pid, uid);
    return false;
  }
  ::kill(pid, SIGTERM);
  if (WaitForExit(pid, grace_ms).ended) return true;
  WriteLog(0, "PROCESS : pid %d did not end in %lld ms, killing it", pid, static_cast<long long>(grace_ms));
  ::kill(pid, SIGKILL);
  return WaitForExit(pid, -1).ended;
}

int LinuxProcessControl::EndOwnProgramsNamed(std::string_view name, int64_t grace_ms) {
  // Our own record of what we started, not a /proc scan: a child that is still inside its exec has
  // no arguments to show yet, and must be ended all the same.
  std::vector<int> ours;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& [pid, started_as] : children_)
      if (started_as == name) ours.push_back(pid);
  }
  int ended = 0;
  for (int pid : ours) {
    if (ReapIfEnded(pid, nullptr)) continue;  // it had already gone by itself
    if (EndProcess(pid, grace_ms)) ++ended;
  }
  return ended;
}

std::vector<RunningProcess> LinuxProcessControl::FindByName(std::string_view name) {
  std::vector<RunningProcess> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  std::string cmdline;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::string dir = std::string("/proc/") + e->d_name;
    int fd = ::open((dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);  // argv[0] sits at the start; the rest is not needed
    ::close(fd);
    if (n <= 0) continue;  // kernel threads and zombies have none
    std::string_view argv0 = FirstCmdlineField(std::string_view(buf, static_cast<size_t>(n)));
    if (ProgramBaseName(argv0) != name) continue;
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) continue;
    found.push_back(RunningProcess{static_cast<int>(pid), st.st_uid});
  }
  ::closedir(proc);
  return found;
}

}  // namespace platform::process
