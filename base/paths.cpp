#include "base/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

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

std::string GetIniFilePath(const std::string& exe_dir, std::string_view path_file) {
  return ResolveSettingsIniPath(exe_dir, path_file, true);
}

std::string MakeGlobalEventName(const std::string& settings_path, std::string_view name) {
  return "Global\\" + ReadIniString(settings_path, "General Settings", "EventPrefix", "", 10) + std::string(name);
}

std::string GetDataFolderWithRetry(const std::string& exe_dir, std::string_view path_file, Clock& clock) {
  // Only what a late installer fills in is waited for; a damaged file is not mended by waiting.
  bool unset = CheckDataFolder(exe_dir, path_file).unset;
  for (int retry = 0; unset && retry < 5; ++retry) {
    clock.SleepMs(retry == 0 ? 1000 : 2000);
    unset = CheckDataFolder(exe_dir, path_file).unset;
  }
  return ReadDataFolder(exe_dir, path_file);
}

void GetIniAndPrintPaths(const std::string& exe_dir, std::string_view path_file, std::string& settings_path,
                         std::string& print_folder) {
  std::string value = ReadDataFolder(exe_dir, path_file);
  settings_path = value + "ZAVSettings.ini";
  // Without a data folder both are bare names beside the program's working folder; appended to
  // nothing, "/Print/" would be a folder at the file-system root.
  print_folder = value.empty() ? "Print/" : value + "/Print/";
}

namespace {

// The running user's home: $HOME when it is absolute, else the account's own entry. Never the
// program's folder, which every user of the computer shares and which root owns.
std::string UserHome() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

// A folder this user owns and no one else may enter or change: created 0700, and one found with wider
// rights is narrowed. False for a link, a non-folder or a folder of another user's.
bool MakePrivateFolder(const std::string& folder, std::string* why) {
  for (size_t pos = folder.find('/', 1);; pos = folder.find('/', pos + 1)) {
    ::mkdir(folder.substr(0, pos).c_str(), 0700);
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    *why = "cannot be made (error " + std::to_string(errno) + ")";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = S_ISLNK(st.st_mode) ? "is a link" : "is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *why = "belongs to user " + std::to_string(st.st_uid);
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0) {
    *why = "is open to others and cannot be narrowed (error " + std::to_string(errno) + ")";
    return false;
  }
  return true;
}

}  // namespace

std::string GetProductDataFolder() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    base = state;
  else if (const std::string home = UserHome(); !home.empty())
    base = home + "/.local/state";
  std::string folder = base.empty() ? std::string() : base + "/Zovizuvo";
  std::string why = "has no home folder";
  if (!folder.empty() && MakePrivateFolder(folder, &why)) return folder;
  // Somewhere still this user's alone: one fresh folder for the rest of this run.
  static std::once_flag made_once;
  static std::string fresh;
  std::call_once(made_once, [&] {
    std::string pattern = "/tmp/Zovizuvo-" + std::to_string(::geteuid()) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data())) fresh = name.data();
    const std::string line = "Product folder " + (folder.empty() ? std::string("(none)") : folder) + " " + why +
                             "; using " + (fresh.empty() ? std::string("none (mkdtemp failed)") : fresh);
    std::fprintf(stderr, "%s\n", line.c_str());
    WriteLog(0, "%s", line.c_str());
  });
  return fresh;
}

}  // namespace base
