// A viewer-side process for the crash-dump test. Usage: viewer_app_test_peer crash
// Turns crash dumps on as the viewer's start-up does, lets the pruning finish, then faults.
#include <cstdint>
#include <string>

#include "viewer/app/crash_dump.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) != "crash") return 90;
  { viewer::CrashDumpSettings settings("viewer_dump", true); }
  viewer::WaitForCrashDumpPruning();
  volatile uintptr_t where = 0x10;
  *reinterpret_cast<volatile int*>(where) = 1;
  return 4;
}
