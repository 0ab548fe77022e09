#pragma once
// A desktop client watching the root window for Print Screen, as a screenshot tool would, and able to
// press the key as the local user.
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

class PrintScreenProbe {
 public:
  explicit PrintScreenProbe(const std::string& display);
  ~PrintScreenProbe();
  bool ok() const;
  // The local user's own Print Screen key (XTest, as the user's keyboard).
  void UserKey(bool down);
  // Print Screen events the desktop got since the last call, "down" / "up". A round trip first: key
  // events made before the call are then all here.
  std::vector<std::string> Take();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zvtest
