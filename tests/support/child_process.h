#pragma once
// A program a test starts: argument vector, no shell, in a process group of its own so that whatever
// it starts in turn ends with it, even when the test fails half-way.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

struct ChildOptions {
  // Set on top of the inherited environment, or with `clean_env` on one holding only XAUTHORITY.
  std::vector<std::pair<std::string, std::string>> env;
  bool clean_env = false;
  std::vector<std::string> unset_env;
  std::string cwd;
  bool capture_stdout = false;  // for ReadLine
  std::string output_file;      // standard output and error appended here; otherwise inherited
  // A PID namespace and /proc of its own (the program is its init): a search by process name finds
  // only what it starts, not another run's programs of the same name. Without the privilege to make
  // namespaces it takes a user namespace of its own as well; where neither can be made it does not start.
  bool own_process_view = false;
};

class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, ChildOptions options = {});
  // A program on `display` in a bare environment (DISPLAY and LANG=C), its output read with ReadLine.
  ChildProcess(const std::string& path, const std::string& display);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running();
  // The next line of standard output, or "" when none comes within `timeout_ms`.
  std::string ReadLine(int timeout_ms);
  // The exit code (128 + signal for a signal), or -1 when the program still runs after `timeout_ms`.
  int Wait(int timeout_ms);
  bool Signal(int signal);
  // SIGTERM to the program, SIGKILL to its whole group after `grace_ms`; the exit code as Wait gives it.
  int Stop(int grace_ms = 5'000);

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;
  bool reaped_ = false;
  bool stopped_ = false;
  int out_fd_ = -1;
  std::string buffer_;
};

// A process group started other than through ChildProcess (an X server): ended as a ChildProcess's is
// when this process dies without its destructors; EndGroupWithProcess is undone once it was stopped.
void EndGroupWithProcess(pid_t group);
void DontEndGroupWithProcess(pid_t group);

// Polls `condition` every 20 ms until it holds or `timeout_ms` passes (by default long enough for a
// window to come up on a loaded machine).
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 30'000);
// Whether the file at `path` holds `text` within `timeout_ms`.
bool WaitForFileText(const std::string& path, const std::string& text, int timeout_ms);

// Copies `program` and the files named in `beside` (from the program's folder) into `bin_dir`, created
// 0700, so that a test can put a path file beside its own copy; the copy's path, "" on failure.
std::string CopyProgram(const std::string& program, const std::string& bin_dir,
                        const std::vector<std::string>& beside = {});
// A copy of the host program in `bin_dir` with the path files beside it (each edition's) naming
// `data_dir` as its data folder: its logs and settings stay there, and it does not wait for a missing
// path file.
std::string CopyHostProgram(const std::string& program, const std::string& bin_dir, const std::string& data_dir);

// A D-Bus daemon of the test's own (a session bus nobody else uses), started with `options`; its
// address in `address`, which stays empty when the daemon did not come up.
std::unique_ptr<ChildProcess> StartPrivateBus(ChildOptions options, std::string& address);

}  // namespace zvtest
