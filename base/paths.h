#pragma once
// The program folder, the data folder named by the path file beside the program, and the settings and
// event names built from them. On Linux the data folder value carries its own trailing "/", and file
// names are appended to it without a separator, as the product does with its "\".
#include <string>
#include <string_view>

#include "base/clock.h"

namespace base {

// The running program's full path (from /proc/self/exe); empty when it cannot be read.
std::string GetProgramPath();

// The program's folder. A folder named exactly ".../legacy" (case-sensitive) is the 32-bit build's
// subfolder of the installation and reports its parent.
std::string GetExeDirectory();
std::string ExeDirectoryOf(std::string_view program_path);

// [Path] path of `path_file` ("Path.ini", or "LMAPath.ini" for the Rodiru host) in `exe_dir`. A missing
// or damaged file is reported and gives the product folder (base/path_file.h).
std::string ReadDataFolder(const std::string& exe_dir, std::string_view path_file);

// Data folder + "ZAVSettings.ini" (the product folder's when the path file gives none). Logs
// "IniFilePath is %s" when `log` is set.
std::string ResolveSettingsIniPath(const std::string& exe_dir, std::string_view path_file = "Path.ini", bool log = true);
std::string ResolveSettingsIniPath();
// The host's form of the same: data folder + "ZAVSettings.ini", logged as "IniFilePath is %s"; the
// video-encoding object is made with it.
std::string GetIniFilePath(const std::string& exe_dir, std::string_view path_file);

// "Global\" + [General Settings] EventPrefix (read with a 10-byte buffer: at most 9 characters) + name.
std::string MakeGlobalEventName(const std::string& settings_path, std::string_view name);

// The host's data-folder read: while the path file is missing or [Path] path is empty, reads again up
// to five more times, waiting 1,000 ms before the second read and 2,000 ms before each later one; then
// as ReadDataFolder.
std::string GetDataFolderWithRetry(const std::string& exe_dir, std::string_view path_file, Clock& clock);

// The host's settings path and print folder: value + "ZAVSettings.ini", value + "/Print/" (bare names
// when there is no data folder).
void GetIniAndPrintPaths(const std::string& exe_dir, std::string_view path_file, std::string& settings_path,
                         std::string& print_folder);

// The product folder (crash dumps live there, and it stands in for a data folder a path file does not
// give): $XDG_STATE_HOME/Zovizuvo, else Zovizuvo in the user's ~/.local/state (the account's home when
// $HOME is unset). It is made 0700 and must be the user's own: a link, a non-folder or another user's
// folder is not used, and then a fresh /tmp/Zovizuvo-<uid>-XXXXXX serves the run (logged).
std::string GetProductDataFolder();

}  // namespace base
