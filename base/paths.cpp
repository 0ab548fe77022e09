#include "base/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/ini.h"
#include "base/logger.h"
#include "base/path_file.h"

namespace base {

std::string GetProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExeDirectoryOf(std::string_view program_path) {
  size_t slash = program_path.find_last_of("/\\");
  if (slash == std::string_view::npos) return std::string(program_path);
  std::string dir(program_path.substr(0, slash));
  constexpr std::string_view kLegacy = "/legacy";
  if (dir.size() > kLegacy.size() && dir.compare(dir.size() - kLegacy.size(), kLegacy.size(), kLegacy) == 0)
    dir.resize(dir.size() - kLegacy.size());
  return dir;
}

std::string GetExeDirectory() {
  std::string path = GetProgramPath();
  return path.empty() ? std::string() : ExeDirectoryOf(path);
}

std::string ReadDataFolder(const std::string& exe_dir, std::string_view path_file) {
  DataFolderRead read = CheckDataFolder(exe_dir, path_file);
  if (read.problem.empty()) return read.folder;
  const std::string fallback = FallbackDataFolder();
  ReportPathFileProblem(read.problem + "; using " + fallback);
  return fallback;
}

std::string ResolveSettingsIniPath(const std::string& exe_dir, std::string_view path_file, bool log) {
  std::string path = ReadDataFolder(exe_dir, path_file) + "ZAVSettings.ini";
  if (log) WriteLog(0, "IniFilePath is %s", path.c_str());
  return path;
}

std::string ResolveSettingsIniPath() { return ResolveSettingsIniPath(GetExeDirectory()); }

std::string MakeGlobalEventName(const std::string& settings_path, std::string_view name) {
  return "Global\\" + ReadIniString(settings_path, "General Settings", "EventPrefix", "", 10) + std::string(name);
}

std::string GetDataFolderWithRetry(const std::string& exe_dir, std::string_view path_file, Clock& clock) {
  std::string value = ReadDataFolder(exe_dir, path_file);
  for (int retry = 0; value.empty() && retry < 5; ++retry) {
    clock.SleepMs(retry == 0 ? 1000 : 2000);
    value = ReadDataFolder(exe_dir, path_file);
  }
  return value;
}

void GetIniAndPrintPaths(const std::string& exe_dir, std::string_view path_file, std::string& settings_path,
                         std::string& print_folder) {
  std::string value = ReadDataFolder(exe_dir, path_file);
  settings_path = value + "ZAVSettings.ini";
  // Without a data folder both are bare names beside the program's working folder; appended to
  // nothing, "/Print/" would be a folder at the file-system root.
  print_folder = value.empty() ? "Print/" : value + "/Print/";
}

std::string GetProductDataFolder() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    base = state;
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    base = std::string(home) + "/.local/state";
  else
    base = GetExeDirectory();
  std::string folder = base + "/Zovizuvo";
  // Create each missing level; a failure shows at the caller's first file operation.
  for (size_t pos = folder.find('/', 1);; pos = folder.find('/', pos + 1)) {
    ::mkdir(folder.substr(0, pos).c_str(), 0700);
    if (pos == std::string::npos) break;
  }
  return folder;
}

}  // namespace base
