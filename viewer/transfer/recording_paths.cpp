#include "viewer/transfer/recording_paths.h"

#include <cstdio>

#include "base/logger.h"

namespace viewer {

using base::WriteLog;

std::string CleanHostDescription(const std::string& description) {
  std::string out = description;
  for (char& c : out)
    if (std::string_view("\\/:?\"<>|*").find(c) != std::string_view::npos) c = '_';
  return out;
}

std::string FormatTimeHMS(const std::tm& local) {
  char text[80];
  return std::strftime(text, sizeof text, "%H%M%S", &local) ? text : "";
}

std::string FormatDateMDY(const std::tm& local) {
  char text[80];
  return std::strftime(text, sizeof text, "%m%d%y", &local) ? text : "";
}

std::string RecordingFileName(const std::string& description, int monitor, const std::string& monitor_name,
                              const std::tm& local, int copy) {
  const std::string part = monitor > 0 ? " - Monitor " + std::to_string(monitor) + " -" + CleanHostDescription(monitor_name) : " -";
  const std::string suffix = copy > 1 ? " (" + std::to_string(copy) + ")" : "";
  return "Recording_" + CleanHostDescription(description) + part + FormatDateMDY(local) + "_" + FormatTimeHMS(local) + suffix + ".mp4";
}

bool IsRefusedRecordingFolder(const std::string& folder) {
  std::string f = folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty() || f == "/") return true;
  for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/opt", "/boot", "/etc"}) {
    const std::string s = system;
    if (f == s || f.rfind(s + "/", 0) == 0) return true;
  }
  return false;
}

FolderChoice ChooseRecordingFolder(const std::string& configured, const FolderFacts& facts) {
  FolderChoice c;
  const bool usable = !configured.empty() && !facts.web_launch && !IsRefusedRecordingFolder(configured);
  const std::string candidate = usable ? configured : std::string();
  const auto with_slash = [](std::string s) { return s.empty() || s.back() == '/' ? s : s + "/"; };
  if (!candidate.empty() && facts.is_directory(candidate)) {
    c.folder = with_slash(candidate);
    return c;
  }
  WriteLog(1, "ERROR(RECORDING) :  m_strRecFilePath = %s doesnt exist so creating", configured.c_str());
  if (!candidate.empty() && facts.create_directories(candidate)) {
    WriteLog(1, "ERROR(RECORDING) : m_strRecFilePath = %s created succesfully", candidate.c_str());
    c.folder = with_slash(candidate);
    return c;
  }
  c.fell_back = true;
  c.folder = with_slash(facts.documents) + "Zovizuvo/";
  if (!facts.create_directories(c.folder)) {
    // As the system names them: a file already holds the name, or a folder on the way is missing.
    const int error = facts.exists && facts.exists(c.folder) ? 183 : 3;
    WriteLog(1, error == 183 ? "ZAV::ERROR_ALREADY_EXISTS for recording save" : "ZAV::ERROR_PATH_NOT_FOUND for recording save");
    WriteLog(1, "Unable to create directory to create  error code %d ", error);
  }
  // Only a folder the user chose is worth a word; with none chosen Documents/Zovizuvo is the place.
  c.show_box = !configured.empty() && !facts.web_launch && !facts.box_shown_before;
  return c;
}

bool DiskSpaceWatch::CheckDiskSpaceForRec(const std::string& folder) const {
  base::Clock& clk = clock ? *clock : base::GetClock();
  while (recording()) {
    if (!is_directory(folder)) {
      WriteLog(1, "RECORDING: Path does not exist or is not a directory: %s", folder.c_str());
      return false;
    }
    const int64_t bytes = free_bytes(folder);
    const int64_t mib = bytes < 0 ? 0 : bytes / (1024 * 1024);
    if (mib <= kMinFreeMiB) {
      WriteLog(1, "RECORDING: Recording stopped, as space is less than or equal to 40MB");
      on_disk_full();
      return true;
    }
    // In slices, so a stopped recording does not wait out the interval.
    for (int64_t waited = 0; waited < kIntervalMs && recording(); waited += kSliceMs) clk.SleepMs(kSliceMs);
  }
  WriteLog(1, "RECORDING: Recording stopped, exiting CheckDiskSpaceForRec thread.");
  return false;
}

}  // namespace viewer
