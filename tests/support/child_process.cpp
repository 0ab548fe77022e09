#include "tests/support/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace zvtest {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> BuildEnvironment(const ChildOptions& o) {
  std::vector<std::string> env;
  if (!o.clean_env) {
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
  } else if (const char* authority = std::getenv("XAUTHORITY")) {
    env.push_back(std::string("XAUTHORITY=") + authority);  // the tests' displays admit only its holders
  }
  for (const auto& name : o.unset_env) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
  }
  for (const auto& [name, value] : o.env) {
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
    env.push_back(prefix + value);
  }
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

ChildOptions BareOptions(const std::string& display) {
  ChildOptions o;
  o.env = {{"DISPLAY", display}, {"LANG", "C"}};
  o.clean_env = true;
  o.capture_stdout = true;
  return o;
}

// What the child of a private process view does before its exec; only calls safe after a fork.
struct ViewLaunch {
  const char* path;
  char* const* argv;
  char* const* envp;
  int out_fd;            // dup'ed onto 1, or -1
  const char* out_file;  // opened onto 1 (unless out_fd) and 2, or nullptr
  const char* cwd;       // or nullptr
  // Set where only a user namespace of its own lets an unprivileged user make the others: the child
  // maps its own ids into it (formatted before the clone).
  const char* uid_map = nullptr;
  const char* gid_map = nullptr;
};

bool WriteProcFile(const char* path, const char* text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t n = 0;
  while (text[n]) ++n;
  const bool ok = ::write(fd, text, n) == static_cast<ssize_t>(n);
  ::close(fd);
  return ok;
}

int StartInView(void* arg) {
  const auto* l = static_cast<const ViewLaunch*>(arg);
  if (l->uid_map && (!WriteProcFile("/proc/self/setgroups", "deny") || !WriteProcFile("/proc/self/uid_map", l->uid_map) ||
                     !WriteProcFile("/proc/self/gid_map", l->gid_map)))
    ::_exit(127);
  ::setpgid(0, 0);
  // Private first: a shared root would carry the new /proc back to the machine's mount table.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(127);
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) ::_exit(127);
  if (l->out_fd >= 0) ::dup2(l->out_fd, 1);
  if (l->out_file) {
    const int fd = ::open(l->out_file, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) ::_exit(127);
    if (l->out_fd < 0) ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
  }
  if (l->cwd && ::chdir(l->cwd) != 0) ::_exit(127);
  ::execve(l->path, l->argv, l->envp);
  ::_exit(127);
}

pid_t SpawnInOwnView(ViewLaunch launch) {
  // The child runs on a stack of its own in a copy of this address space, as after a fork.
  static constexpr size_t kStack = 256 * 1024;
  std::vector<char> stack(kStack);
  const pid_t pid = ::clone(StartInView, stack.data() + stack.size(), CLONE_NEWPID | CLONE_NEWNS | SIGCHLD, &launch);
  if (pid > 0 || errno != EPERM) return pid;
  const std::string uid_map = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
  const std::string gid_map = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
  launch.uid_map = uid_map.c_str();
  launch.gid_map = gid_map.c_str();
  return ::clone(StartInView, stack.data() + stack.size(), CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS | SIGCHLD,
                 &launch);
}

int CodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The process groups of the children still running. A test process that dies without its destructors
// (Xlib's exit on an X error, an abort) ends them here; left alone they would hold ctest's output pipe
// open and the run would wait for them until its time-out.
std::array<std::atomic<pid_t>, 256> g_groups{};

void KillLiveGroups() {
  for (auto& g : g_groups)
    if (const pid_t p = g.load(); p > 0) ::kill(-p, SIGKILL);
}

void OnFatalSignal(int sig) {
  KillLiveGroups();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A process that dies with no code of its own left to run (SIGKILL from a CTest time-out, a stopped
// run) cannot end its children itself: a watcher does. It is forked once, in a process group of its
// own (a signal to the test's group does not reach it), and holds the one end of a socket pair whose
// other end only this process holds; the groups are told to it as they come and go. When this process
// ends, however it ends, its end closes, and the watcher kills every group still told. No parent-death
// signal: that follows the thread that forked, and tests start programs from threads that end.
int g_watcher_fd = -1;

// The watcher's whole life, after the fork: only calls that are safe there (no allocation, no locks).
[[noreturn]] void WatchGroups(int fd) {
  ::setpgid(0, 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_IGN);
  // Nothing of the test's is held: not its output pipe (ctest waits for it to close), not a port.
  if (::dup2(fd, 3) != 3) ::_exit(1);
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (int std_fd = 0; std_fd < 3; ++std_fd)
    if (null_fd >= 0) ::dup2(null_fd, std_fd);
  ::close_range(4, ~0u, 0);
  pid_t groups[256] = {};
  char line[32];
  size_t used = 0;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(3, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        if (used < sizeof line) line[used++] = buf[i];
        continue;
      }
      // "+PGID" or "-PGID"
      pid_t pid = 0;
      for (size_t k = 1; k < used && line[k] >= '0' && line[k] <= '9'; ++k) pid = pid * 10 + (line[k] - '0');
      if (used > 1 && pid > 0) {
        for (pid_t& g : groups) {
          if (line[0] == '+' && g == 0) {
            g = pid;
            break;
          }
          if (line[0] == '-' && g == pid) {
            g = 0;
            break;
          }
        }
      }
      used = 0;
    }
  }
  for (pid_t g : groups)
    if (g > 0) ::kill(-g, SIGKILL);
  ::_exit(0);
}

void StartWatcher() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    WatchGroups(fds[1]);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return;
  }
  g_watcher_fd = fds[0];
}

void TellWatcher(char sign, pid_t group) {
  if (g_watcher_fd < 0) return;
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%c%d\n", sign, static_cast<int>(group));
  // One record a message; a watcher that is gone makes the send fail, not the test.
  if (n > 0) (void)::send(g_watcher_fd, text, static_cast<size_t>(n), MSG_NOSIGNAL);
}

void RememberGroup(pid_t pid) {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(KillLiveGroups);
    // Only where nobody else (a sanitizer) handles the signal already.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO))
        ::signal(sig, OnFatalSignal);
    }
    StartWatcher();
  });
  TellWatcher('+', pid);
  for (auto& g : g_groups) {
    pid_t empty = 0;
    if (g.compare_exchange_strong(empty, pid)) return;
  }
}

void ForgetGroup(pid_t pid) {
  TellWatcher('-', pid);
  for (auto& g : g_groups) {
    pid_t mine = pid;
    if (g.compare_exchange_strong(mine, 0)) return;
  }
}

}  // namespace

void EndGroupWithProcess(pid_t group) { RememberGroup(group); }

void DontEndGroupWithProcess(pid_t group) { ForgetGroup(group); }

ChildProcess::ChildProcess(std::vector<std::string> argv, ChildOptions options) {
  if (argv.empty()) return;
  int fds[2] = {-1, -1};
  if (options.capture_stdout && ::pipe2(fds, O_CLOEXEC) != 0) return;
  if (options.own_process_view) {
    std::vector<std::string> env = BuildEnvironment(options);
    auto envp = Pointers(env);
    auto args = Pointers(argv);
    const ViewLaunch launch{argv[0].c_str(), args.data(), envp.data(), options.capture_stdout ? fds[1] : -1,
                            options.output_file.empty() ? nullptr : options.output_file.c_str(),
                            options.cwd.empty() ? nullptr : options.cwd.c_str()};
    pid_ = SpawnInOwnView(launch);
    if (options.capture_stdout) ::close(fds[1]);
    if (pid_ <= 0) {
      pid_ = -1;
      if (options.capture_stdout) ::close(fds[0]);
      return;
    }
    out_fd_ = fds[0];
    RememberGroup(pid_);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (options.capture_stdout) posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  else if (!options.output_file.empty())
    posix_spawn_file_actions_addopen(&fa, 1, options.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!options.output_file.empty())
    posix_spawn_file_actions_addopen(&fa, 2, options.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  std::vector<std::string> env = BuildEnvironment(options);
  auto envp = Pointers(env);
  auto args = Pointers(argv);
  const int rc = ::posix_spawnp(&pid_, argv[0].c_str(), &fa, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (options.capture_stdout) ::close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    if (options.capture_stdout) ::close(fds[0]);
    return;
  }
  out_fd_ = fds[0];
  RememberGroup(pid_);
}

ChildProcess::ChildProcess(const std::string& path, const std::string& display)
    : ChildProcess({path}, BareOptions(display)) {}

ChildProcess::~ChildProcess() {
  Stop(5'000);
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool ChildProcess::running() { return pid_ > 0 && Wait(0) < 0; }

std::string ChildProcess::ReadLine(int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (buffer_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{out_fd_, POLLIN, 0};
    if (out_fd_ < 0 || left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
    char chunk[512];
    const ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) return "";
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  const size_t end_of_line = buffer_.find('\n');
  std::string line = buffer_.substr(0, end_of_line);
  buffer_.erase(0, end_of_line + 1);
  return line;
}

int ChildProcess::Wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (reaped_) return exit_code_;
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      exit_code_ = CodeOf(status);
      return exit_code_;
    }
    if (Clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool ChildProcess::Signal(int signal) { return pid_ > 0 && !reaped_ && ::kill(pid_, signal) == 0; }

int ChildProcess::Stop(int grace_ms) {
  if (pid_ <= 0 || stopped_) return exit_code_;
  stopped_ = true;
  if (!reaped_) {
    ::kill(pid_, SIGTERM);
    if (Wait(grace_ms) < 0) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) exit_code_ = CodeOf(status);
      reaped_ = true;
    }
  }
  // Whatever the program started and left behind in its group.
  ::kill(-pid_, SIGKILL);
  ForgetGroup(pid_);
  return exit_code_;
}

bool WaitUntil(const std::function<bool()>& condition, int timeout_ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForFileText(const std::string& path, const std::string& text, int timeout_ms) {
  return WaitUntil([&] { return ReadFileBytes(path).find(text) != std::string::npos; }, timeout_ms);
}

namespace {

// In the kernel: every whole-session test copies both programs (tens of megabytes) first.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  while (ok) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Not every file system copies in the kernel: the plain way.
      ok = ::lseek(in, 0, SEEK_SET) == 0 && ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0;
      char buf[65536];
      for (ssize_t r; ok && (r = ::read(in, buf, sizeof buf)) != 0;) {
        if (r < 0 && errno == EINTR) continue;
        ok = r > 0 && ::write(out, buf, static_cast<size_t>(r)) == r;
      }
      break;
    }
    if (n == 0) break;
  }
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok;
}

}  // namespace

std::string CopyProgram(const std::string& program, const std::string& bin_dir, const std::vector<std::string>& beside) {
  if (::mkdir(bin_dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  const std::string folder = program.substr(0, program.rfind('/') + 1);
  const std::string copy = bin_dir + "/" + program.substr(program.rfind('/') + 1);
  if (!CopyFile(program, copy)) return "";
  for (const auto& name : beside)
    if (!CopyFile(folder + name, bin_dir + "/" + name)) return "";
  if (::chmod(copy.c_str(), 0700) != 0) return "";
  return copy;
}

std::string CopyHostProgram(const std::string& program, const std::string& bin_dir, const std::string& data_dir) {
  const std::string copy = CopyProgram(program, bin_dir);
  if (!copy.empty()) {
    // The language library the build places beside the host, where its chat reads its texts.
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    if (::access((folder + "ZAVCoreViewer_en_EN.dll").c_str(), R_OK) == 0)
      CopyFile(folder + "ZAVCoreViewer_en_EN.dll", bin_dir + "/ZAVCoreViewer_en_EN.dll");
    WriteFileBytes(bin_dir + "/LMAPath.ini", "[Path]\npath=" + data_dir + "/\n");
    WriteFileBytes(bin_dir + "/Path.ini", "[Path]\npath=" + data_dir + "/\n");
  }
  return copy;
}

std::unique_ptr<ChildProcess> StartPrivateBus(ChildOptions options, std::string& address) {
  address.clear();
  options.capture_stdout = true;
  auto daemon = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, options);
  if (!daemon->ok()) return daemon;
  std::string line = daemon->ReadLine(20'000);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  address = line;
  return daemon;
}

}  // namespace zvtest
