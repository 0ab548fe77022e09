#pragma once
// The values start-up works out before the session exists: the data-folder paths, the host
// description that names the log files, the banner lines and the start-up settings. Each takes values
// and returns values, so the table tests need no process around them.
#include <string>
#include <string_view>
#include <vector>

#include "viewer/app/command_line.h"

namespace viewer {

// The data folder named by "Path.ini" beside the program ([Path] path, which carries its own trailing
// separator) and the two files in it. All empty when the program path has no folder.
struct StartupPaths {
  std::string data_folder;
  std::string settings_path;       // data folder + "ZAVSettings.ini"
  std::string host_desc_ini_path;  // data folder + "HostDesc.ini"
  std::string program_folder{};    // the program path up to its last separator, whose Path.ini was read
};
StartupPaths ResolveStartupPaths(std::string_view program_path);

// Bounds of the host-description buffers.
inline constexpr size_t kMaxHostDescUnits = 511;
inline constexpr size_t kMaxHostMacIDUnits = 255;

// The host description twice: as the windows show it (`UnicodeHostDesc`), and cleaned for file names.
struct HostDescription {
  std::u16string unicode;
  std::u16string for_file_names;
};

// Each of \ / : ? " < > | * becomes a blank, over the whole text.
std::u16string CleanForFileName(std::u16string text);

// With HOSTDESC_UNICODE the description is [HostMacID] HostDesc of HostDesc.ini, or, when
// [General Settings] zip_launch is "1", the command line's base64 HostDesc field; otherwise the
// command line's field as it is.
HostDescription HostDescForLogNames(const LaunchLine& launch, const ViewerCommandLine& fields,
                                    const StartupPaths& paths);

// "ZovizuvoUSBViewer_" + description + ".txt" and "ZovizuvoViewer_" + description + ".txt".
std::string UsbLogFileName(std::u16string_view description);
std::string MainLogFileName(std::u16string_view description);

// The banner and the command-line lines logged once the mutex is held; secrets redacted.
std::vector<std::string> StartupLogLines(const std::string& mutex_name, const LaunchLine& launch,
                                         const ViewerCommandLine& fields);

struct StartupSettings {
  bool debug = false;        // [General Settings] debug_viewer is "1"
  bool crash_dumps = false;  // [General Settings] crashdump_viewer is "1"
};
StartupSettings ReadStartupSettings(const std::string& settings_path);

// The USB helper program whose absence turns USB redirection off in the settings file.
inline constexpr std::string_view kUsbHelperProgram = "ZovizuvoUSB.exe";

// The process-wide host description for window titles, dialogs and recordings (at most 1,023 units);
// start-up fills it when HOSTDESC_UNICODE is given.
std::u16string GetUnicodeHostDesc();
void SetUnicodeHostDesc(std::u16string text);

}  // namespace viewer
