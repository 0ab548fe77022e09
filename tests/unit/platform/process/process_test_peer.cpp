// A program for the process tests. Usage: process_test_peer COMMAND ARGS...
//   record FILE ARGS...            writes its whole argv, one per line, to FILE and exits 0
//   sleep MS                       sleeps, then exits 3
//   orphan PROGRAM MS              starts PROGRAM sleep MS, prints nothing and exits at once
//   crash FOLDER APPTYPE           installs the crash handler and faults
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/process/crash_report.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 90;
  std::string cmd = argv[1];
  if (cmd == "record" && argc >= 3) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 0; i < argc; ++i) out << argv[i] << '\n';
    return 0;
  }
  if (cmd == "sleep" && argc == 3) {
    ::usleep(static_cast<useconds_t>(std::atoll(argv[2]) * 1000));
    return 3;
  }
  if (cmd == "orphan" && argc == 4) {
    char sleep_word[] = "sleep";
    char* child_argv[] = {argv[2], sleep_word, argv[3], nullptr};
    pid_t pid;
    return ::posix_spawn(&pid, argv[2], nullptr, nullptr, child_argv, environ) == 0 ? 0 : 1;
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
