#include "base/path_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"

namespace base {

namespace {

bool LooksBinary(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return false;  // UTF-16LE with its byte-order mark: zero bytes are expected
  for (unsigned char c : bytes)
    if (c < 0x20 && c != '\t' && c != '\r' && c != '\n') return true;
  return false;
}

std::string ReadSmallFile(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= kMaxPathFileBytes) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

std::mutex g_path_mu;
std::set<std::string> g_reported;
std::vector<std::string> g_pending;

}  // namespace

DataFolderRead CheckDataFolder(const std::string& exe_dir, std::string_view path_file) {
  DataFolderRead r;
  if (exe_dir.empty()) {
    r.unset = true;
    r.problem = "Path file " + std::string(path_file) + " cannot be found: the program's own folder is unknown";
    return r;
  }
  const std::string file = exe_dir + "/" + std::string(path_file);
  auto bad = [&](const std::string& what) {
    r.folder.clear();
    r.problem = "Path file " + file + " " + what;
    return r;
  };
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // The product would fall back on bare names, that is the folder it happens to be started in.
    r.unset = true;
    return bad(errno == ENOENT ? std::string("is missing") : "cannot be read (error " + std::to_string(errno) + ")");
  }
  if (!S_ISREG(st.st_mode)) return bad("is not a regular file");
  if (static_cast<unsigned long long>(st.st_size) > kMaxPathFileBytes)
    return bad("is " + std::to_string(st.st_size) + " bytes long (at most " + std::to_string(kMaxPathFileBytes) +
               ")");
  const std::string bytes = ReadSmallFile(file);
  if (bytes.size() > kMaxPathFileBytes) return bad("grew beyond " + std::to_string(kMaxPathFileBytes) + " bytes");
  if (LooksBinary(bytes)) return bad("is not a text file");
  bool has_section = false;
  for (const std::string& name : IniSectionNames(file))
    if (EqualsIgnoreCase(name, "Path")) has_section = true;
  if (!has_section) return bad("has no [Path] section");
  r.folder = ReadIniString(file, "Path", "path", "", 256);
  if (r.folder.empty()) {
    r.unset = true;
    return bad("names no data folder in [Path] path");
  }
  if (r.folder.front() != '/') return bad("names a relative data folder \"" + r.folder + "\"");
  struct stat folder {};
  const std::string named = r.folder;
  if (::stat(named.c_str(), &folder) != 0) return bad("names a data folder that does not exist: " + named);
  if (!S_ISDIR(folder.st_mode)) return bad("names a data folder that is not a folder: " + named);
  return r;
}

std::string FallbackDataFolder() {
  // Only when not even a private folder could be made: the bare names, never the file-system root.
  const std::string folder = GetProductDataFolder();
  return folder.empty() ? std::string() : folder + "/";
}

void ReportPathFileProblem(const std::string& problem) {
  {
    std::lock_guard<std::mutex> g(g_path_mu);
    if (!g_reported.insert(problem).second) return;
    if (!GetLogger()) g_pending.push_back(problem);
  }
  std::fprintf(stderr, "%s\n", problem.c_str());
  if (GetLogger()) WriteLog(0, "%s", problem.c_str());
}

std::vector<std::string> TakePendingPathFileProblems() {
  std::lock_guard<std::mutex> g(g_path_mu);
  return std::exchange(g_pending, {});
}

}  // namespace base
