#pragma once
// Where recordings go and what they are called, and the free-space watch that ends a recording before
// the disk is full. Decisions only: the file system is reached through the functions given.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "base/clock.h"

namespace viewer {

// The host description with \ / : ? " < > | * replaced by '_', over its whole length.
std::string CleanHostDescription(const std::string& description);

// The local time as "%H%M%S" and the local date as "%m%d%y".
std::string FormatTimeHMS(const std::tm& local);
std::string FormatDateMDY(const std::tm& local);

// "Recording_" + cleaned description + monitor part + MMDDYY + "_" + HHMMSS + ".mp4". The monitor part
// is " - Monitor N -" + the monitor's name (cleaned the same way: it is part of a path) in split view
// with several monitors, else " -".
// A `copy` above 1 is added as " (copy)" before the extension, for a name already taken.
std::string RecordingFileName(const std::string& description, int monitor, const std::string& monitor_name,
                              const std::tm& local, int copy = 0);

struct FolderChoice {
  std::string folder;      // with its trailing '/'
  bool fell_back = false;  // Documents/Zovizuvo was taken instead of the configured folder
  bool show_box = false;   // the one-time "path changed" box is due: a chosen folder failed
};

struct FolderFacts {
  std::function<bool(const std::string&)> is_directory;
  std::function<bool(const std::string&)> create_directories;  // with all missing parents
  std::function<bool(const std::string&)> exists;              // any file of that name
  std::string documents;                                        // the user's Documents folder
  bool web_launch = false;
  bool box_shown_before = false;
};

// True for folders a recording must never go to: the root and the system's program folders.
bool IsRefusedRecordingFolder(const std::string& folder);

// The configured folder when it exists or can be created (and is not refused, and the viewer was not
// started from the web), else Documents/Zovizuvo/.
FolderChoice ChooseRecordingFolder(const std::string& configured, const FolderFacts& facts);

// The free-space check of a running recording: every 10 s while `recording` holds, ends it (calling
// `on_disk_full` once) when the folder's volume has 40 MiB or less free. Returns when recording ends,
// the folder is gone, or the disk is full.
struct DiskSpaceWatch {
  static constexpr int64_t kMinFreeMiB = 40;
  static constexpr int64_t kIntervalMs = 10'000;
  static constexpr int64_t kSliceMs = 200;
  std::function<bool()> recording;
  std::function<int64_t(const std::string&)> free_bytes;  // -1 when unreadable
  std::function<bool(const std::string&)> is_directory;
  std::function<void()> on_disk_full;
  base::Clock* clock = nullptr;

  // True when it stopped the recording for lack of space.
  bool CheckDiskSpaceForRec(const std::string& folder) const;
};

}  // namespace viewer
