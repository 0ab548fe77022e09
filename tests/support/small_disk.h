#pragma once
// A small file system of the test's own: a tmpfs of a given size, mounted in a mount namespace private
// to this test process (nothing else on the machine sees it; it goes with the process at the latest).
#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

namespace zvtest {

class SmallDisk {
 public:
  explicit SmallDisk(uint64_t size_bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // False where no namespace or mount can be made (no privilege): `error` says why.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return mount_; }
  uint64_t FreeBytes() const;
  // Fills the disk with one file until `leave_bytes` or fewer stay free; false when it could not.
  bool Fill(const std::string& name, uint64_t leave_bytes) const;

 private:
  TempDir dir_;
  std::string mount_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace zvtest
