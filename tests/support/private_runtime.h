#pragma once
// Gives one test its own runtime folder (XDG_RUNTIME_DIR points into a fresh temp folder), which the
// peer processes it starts inherit.
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace zvtest {

class PrivateRuntime {
 public:
  PrivateRuntime() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    had_old_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  ~PrivateRuntime() {
    if (had_old_)
      ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  std::string objects() const { return dir_.path() + "/zovizuvo"; }

 private:
  TempDir dir_;
  bool had_old_ = false;
  std::string old_;
};

}  // namespace zvtest
