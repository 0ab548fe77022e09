#pragma once
// The path file beside the program ("Path.ini", or "LMAPath.ini" for the Rodiru host) checked before
// its [Path] path is trusted as the data folder. A damaged file must not leave a program running with
// its log and settings in whatever folder it was started from, so a file that is there but unusable is
// named with what is wrong and the product folder is used instead. A path file that is not there at all
// keeps the product's behaviour (the bare file names).
#include <string>
#include <string_view>
#include <vector>

namespace base {

// A path file larger than this is refused unread: it holds one short section.
inline constexpr size_t kMaxPathFileBytes = 64 * 1024;

struct DataFolderRead {
  std::string folder;   // the [Path] path value; empty when the file is missing or has a problem
  std::string problem;  // empty when the value can be used, else what is wrong, naming the file
};

// Reads and checks [Path] path of `path_file` in `exe_dir`.
DataFolderRead CheckDataFolder(const std::string& exe_dir, std::string_view path_file);

// The folder used when the path file is damaged: the product folder with its trailing "/".
std::string FallbackDataFolder();

// Says `problem` on the standard error and in the log, once per distinct text; before the log exists
// the line waits and the logger writes it first.
void ReportPathFileProblem(const std::string& problem);
// The waiting lines, taken (the logger calls this when it starts).
std::vector<std::string> TakePendingPathFileProblems();

}  // namespace base
