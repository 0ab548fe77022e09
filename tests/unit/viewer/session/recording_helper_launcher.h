#pragma once
// A helper launcher for tests: starts nothing, answers as told and keeps what it was asked.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "viewer/commands/helper_launcher.h"

namespace viewer::testing {

class RecordingHelperLauncher final : public IHelperLauncher {
 public:
  explicit RecordingHelperLauncher(bool answer) : answer_(answer) {}
  bool LaunchHelper(const std::string& program, const std::vector<std::string>& args) override {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back({program, args});
    return answer_;
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  const bool answer_;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::vector<std::string>>> calls_;
};

}  // namespace viewer::testing
