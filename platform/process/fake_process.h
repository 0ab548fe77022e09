#pragma once
// Records what the product starts and ends; running programs are scripted.
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace platform::process {

class FakeProcessControl final : public ProcessControl {
 public:
  struct StartCall {
    std::string program;
    std::vector<std::string> args;
    StartOptions options;
    int pid;
  };

  StartResult Start(const std::string& program, const std::vector<std::string>& args,
                    const StartOptions& options) override;
  std::vector<RunningProcess> FindByName(std::string_view name) override;
  ExitStatus WaitForExit(int pid, int64_t timeout_ms) override;
  bool EndProcess(int pid, int64_t grace_ms) override;
  int EndOwnProgramsNamed(std::string_view name, int64_t grace_ms) override;

  // A program that runs without us having started it.
  void AddRunning(const std::string& name, int pid, uint32_t uid = 0);
  void FailStarts(bool fail) { fail_starts_ = fail; }
  std::vector<StartCall> starts();
  std::vector<int> ended();

 private:
  struct Entry {
    std::string name;
    RunningProcess process;
    bool ours;
  };
  std::mutex mu_;
  std::vector<Entry> running_;
  std::vector<StartCall> starts_;
  std::vector<int> ended_;
  int next_pid_ = 1000;
  bool fail_starts_ = false;
};

}  // namespace platform::process
