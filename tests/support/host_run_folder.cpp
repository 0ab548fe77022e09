#include "tests/support/host_run_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include "tests/support/child_process.h"

namespace zvtest {

HostRunFolder::HostRunFolder(const std::string& host_program) {
  if (::mkdir(dir_.File("data").c_str(), 0700) != 0 || ::mkdir(dir_.File("run").c_str(), 0700) != 0) return;
  binary_ = CopyHostProgram(host_program, dir_.File("bin"), dir_.File("data"));
  if (!binary_.empty()) ::setenv("XDG_RUNTIME_DIR", dir_.File("run").c_str(), 1);
}

}  // namespace zvtest
