#include "tests/support/other_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/run_command.h"

namespace zvtest {

namespace {

constexpr int kChildCouldNotSwitch = 121;

// useradd and userdel lock the account files; tests running at once take turns.
bool RunAccountTool(const std::vector<std::string>& argv) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int code = RunCommand(argv).exit_code;
    if (code == 0) return true;
    if (code != 10 && code != 1) return false;  // 10 (userdel) and 1 (useradd): the files are locked
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

OtherUser::OtherUser() {
  if (::geteuid() != 0 || !HaveProgram("useradd") || !HaveProgram("userdel")) return;
  static std::atomic<int> serial{0};
  name_ = "zvt" + std::to_string(::getpid()) + "x" + std::to_string(serial++);
  if (!RunAccountTool({"useradd", "--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin",
                       name_}))
    return;
  if (const passwd* pw = ::getpwnam(name_.c_str())) {
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  }
}

OtherUser::~OtherUser() {
  if (!name_.empty()) RunAccountTool({"userdel", name_});
}

int OtherUser::RunAs(const std::function<int()>& body) const {
  if (!available()) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid_, gid_, gid_) != 0 || ::setresuid(uid_, uid_, uid_) != 0)
      ::_exit(kChildCouldNotSwitch);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == kChildCouldNotSwitch ? -1 : code;
}

}  // namespace zvtest
