#pragma once
// The viewer's crash dumps: with crash dumps on, a fault writes a report named after the app type, the
// local time and the process and thread ids into the product folder's "CrashDump" folder, and every
// start-up deletes all but the newest five reports of the app type.
#include <string>
#include <string_view>

namespace viewer {

// "crash_dump" until start-up sets it; empty texts are ignored.
void SetCrashDumpAppType(std::string_view text);
std::string CrashDumpAppType();

// Turns crash dumps on for the life of the process (start-up passes "viewer_dump" and normal).
class CrashDumpSettings {
 public:
  CrashDumpSettings(std::string_view app_type, bool normal_dump);

  std::string m_DumpBaseFolder;
  std::u16string m_Unused;  // kept empty
};

// Deletes old reports in `base_folder` + "/CrashDump" (created when missing).
void PruneCrashDumps(const std::string& base_folder);

// Waits for the start-up's pruning to finish (tests, and the exit path so it never races teardown).
void WaitForCrashDumpPruning();

}  // namespace viewer
