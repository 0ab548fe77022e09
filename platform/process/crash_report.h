#pragma once
// Crash reports: when the process faults, a handler running on its own signal stack writes a report
// (signal, fault address, registers, backtrace) into the dump folder under the product's dump file
// name, then lets the fault end the process as it would have. A "full" report also leaves a core file
// (the core size limit is raised to its hard limit; a normal one sets it to 0).
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

// "<app type>-YYYYMMDD-HHMMSS-<pid>-<thread id>.dmp"
std::string CrashDumpFileName(std::string_view app_type, const std::tm& local, unsigned long pid, unsigned long tid);

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS. The folder is
// created when the report is written. False when the app type or folder does not fit the handler's
// fixed buffers or the handler cannot be installed.
bool InstallCrashHandler(const std::string& dump_folder, std::string_view app_type, bool full_dump);
// Changes the app type used by the installed handler (ignored when empty or too long).
void SetCrashHandlerAppType(std::string_view app_type);

struct DumpFileEntry {
  std::string path;
  bool is_directory = false;
  int64_t time_ns = 0;  // when written
};

// Which files to delete: the entries that are not folders and whose names contain `app_type`
// anywhere, oldest first (equal times by path), all but the newest `keep`.
std::vector<std::string> SelectDumpsToDelete(std::vector<DumpFileEntry> entries, std::string_view app_type,
                                             size_t keep = 5);

// Creates `dump_folder` when missing and deletes its old reports of `app_type`. A report is written once
// and never changed, so its modification time is when it was written.
void PruneCrashReports(const std::string& dump_folder, std::string_view app_type, size_t keep = 5);

}  // namespace platform::process
