// A program for the process tests. Usage: process_test_peer COMMAND ARGS...
//   record FILE ARGS...            writes its whole argv, one per line, to FILE and exits 0
//   sleep MS [ARGS...]             sleeps, then exits 3
//   orphan PROGRAM MS              starts PROGRAM sleep MS, prints nothing and exits at once
//   crash FOLDER APPTYPE           installs the crash handler and faults
//   secrets FILE CHILD_FILE FIELD...  takes its secrets, writes each FIELD resolved ("?" when the
//                                  secret did not arrive), what is left of them in its environment and
//                                  in /proc/self/environ, and starts itself as "environ CHILD_FILE"
//   environ FILE                   writes its environment, one entry a line
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/wait.h>

#include <iterator>

#include "platform/process/crash_report.h"
#include "platform/process/secret_channel.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 90;
  std::string cmd = argv[1];
  if (cmd == "record" && argc >= 3) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    return 0;
  }
  if (cmd == "sleep" && argc >= 3) {  // further arguments are only there to be seen
    ::usleep(static_cast<useconds_t>(std::atoll(argv[2]) * 1000));
    return 3;
  }
  if (cmd == "orphan" && argc == 4) {
    char sleep_word[] = "sleep";
    char* child_argv[] = {argv[2], sleep_word, argv[3], nullptr};
    pid_t pid;
    return ::posix_spawn(&pid, argv[2], nullptr, nullptr, child_argv, environ) == 0 ? 0 : 1;
  }
  if (cmd == "environ" && argc == 3) {
    std::ofstream out(argv[2], std::ios::binary);
    for (char** e = environ; *e; ++e) out << *e << '\n';
    return 0;
  }
  if (cmd == "secrets" && argc >= 4) {
    const auto secrets = platform::process::ReceivedSecrets::TakeFromEnvironment();
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 4; i < argc; ++i) out << "field " << secrets.Resolve(argv[i]).value_or("?") << '\n';
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "ZV_SECRET_", 10) == 0) out << "left " << *e << '\n';
    std::ifstream proc("/proc/self/environ", std::ios::binary);
    out << "proc " << std::string(std::istreambuf_iterator<char>(proc), {}) << '\n';
    // An ordinary spawn with the environment as it is now: what the program's own children see.
    char environ_word[] = "environ";
    char* child_argv[] = {argv[0], environ_word, argv[3], nullptr};
    pid_t pid;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, child_argv, environ) != 0) return 1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return 0;
  }
  if (cmd == "crash" && argc == 4) {
    if (!platform::process::InstallCrashHandler(argv[2], argv[3], false)) return 2;
    volatile uintptr_t where = 0x10;  // hidden from the compiler, which would reject a constant
    volatile int* bad = reinterpret_cast<volatile int*>(where);
    *bad = 1;
    return 4;
  }
  return 91;
}
