#pragma once
// Runs a third-party tool with an argument vector (no shell), feeding it stdin and collecting stdout.
#include <string>
#include <vector>

namespace zvtest {

struct CommandResult {
  int exit_code = -1;
  std::string out;
};

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = {});
bool HaveProgram(const std::string& name);

}  // namespace zvtest
