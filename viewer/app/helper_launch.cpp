#include "viewer/app/helper_launch.h"

#include <algorithm>
#include <cerrno>

#include "base/logger.h"
#include "platform/system/system.h"

namespace viewer {

namespace {

void LogWithNumber(const std::string& text, int number) {
  if (text.empty()) return;
  const size_t at = text.find("%d");
  const std::string line = at == std::string::npos ? text : text.substr(0, at) + std::to_string(number) + text.substr(at + 2);
  base::WriteLog(1, "%s", line.c_str());
}

}  // namespace

std::string HelperProgramPath(const std::string& program_folder, const std::string& file_name) {
  if (program_folder.empty() || program_folder[0] != '/') return {};
  if (file_name.empty() || file_name.find_first_of("/\\") != std::string::npos || file_name == "." ||
      file_name == "..")
    return {};
  std::string folder = program_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + file_name;
}

HelperStartResult StartHelperProgram(const HelperStart& start) {
  HelperStartResult result;
  LogWithNumber(start.console_log, platform::process::ActiveConsoleSessionId());
  LogWithNumber(start.no_token_log, 0);
  const std::string path = HelperProgramPath(start.program_folder, start.file_name);
  if (path.empty()) {
    base::WriteLog(1, "LAUNCH : no helper path for [%s] in [%s]", start.file_name.c_str(), start.program_folder.c_str());
    result.error = EINVAL;
    return result;
  }
  platform::process::StartOptions options;
  options.hidden = start.hidden;
  options.wait = start.wait;
  options.wait_timeout_ms = start.wait_timeout_ms;
  options.secrets = start.secrets;
  errno = 0;
  const platform::process::StartResult r = platform::process::GetProcesses().Start(path, start.words, options);
  result.started = r.started;
  result.pid = r.pid;
  result.exit = r.exit;
  result.error = r.started ? 0 : (errno ? errno : ENOENT);
  if (r.started && start.raise_window) platform::system::GetDesktopShell().RaiseWindowOfProcess(r.pid, false);
  return result;
}

std::string HelperCommandLineForLog(const std::string& file_name, const std::vector<std::string>& words,
                                    const std::vector<size_t>& secret_words) {
  std::string line = file_name;
  for (size_t i = 0; i < words.size(); ++i) {
    line += ' ';
    const bool secret = std::find(secret_words.begin(), secret_words.end(), i) != secret_words.end();
    line += secret ? std::string("***") : words[i];
  }
  return line;
}

}  // namespace viewer
