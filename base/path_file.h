#pragma once
// The path file beside the program ("Path.ini", or "LMAPath.ini" for the Rodiru host) checked before
// its [Path] path is trusted as the data folder. A missing or damaged file must not leave a program
// running with its log and settings in whatever folder it was started from (or in a folder others
// share), so a file that is not there or is unusable is named with what is wrong and a folder of the
// running user's own stands in for the data folder.
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A path file larger than this is refused unread: it holds one short section.
inline constexpr size_t kMaxPathFileBytes = 64 * 1024;

struct DataFolderRead {
  std::string folder;   // the [Path] path value; empty when the file is missing or has a problem
  std::string problem;  // empty when the value can be used, else what is wrong, naming the file
  // The file is missing or names no folder: what an installer that has not finished leaves, and what a
  // later read may find filled in.
  bool unset = false;
};

// Reads and checks [Path] path of `path_file` in `exe_dir`.
DataFolderRead CheckDataFolder(const std::string& exe_dir, std::string_view path_file);

// The folder used when the path file is missing or damaged: the product folder (base/paths.h) with
// its trailing "/".
std::string FallbackDataFolder();

// Says `problem` on the standard error and in the log, once per distinct text; before the log exists
// the line waits and the logger writes it first.
void ReportPathFileProblem(const std::string& problem);
// The waiting lines, taken (the logger calls this when it starts).
std::vector<std::string> TakePendingPathFileProblems();

}  // namespace base
