#pragma once
// One run of the host program kept inside a test's folder: its copy in bin/, its data folder data/
// (logs and settings, named by the path file beside the copy) and its runtime folder run/, which
// XDG_RUNTIME_DIR names for every host this test process starts.
#include <string>

#include "tests/support/temp_dir.h"

namespace zvtest {

class HostRunFolder {
 public:
  explicit HostRunFolder(const std::string& host_program);

  // False when a folder or the copy could not be made.
  bool ok() const { return !binary_.empty(); }
  const std::string& binary() const { return binary_; }
  const TempDir& dir() const { return dir_; }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Data(const std::string& name) const { return dir_.File("data/" + name); }

 private:
  TempDir dir_;
  std::string binary_;
};

}  // namespace zvtest
