#pragma once
// One recording of the session: chooses the folder and the file names, runs the writers (one for the
// remote picture, or one per monitor in the one-window-per-monitor view) and the free-space watch, and on
// stop removes each file that got no frame and finishes the others with ffmpeg. The record command drives
// it (start, stop) and the frame producer feeds it.
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "common/ffmpeg/ffmpeg_handles.h"
#include "viewer/transfer/recording_finish.h"
#include "viewer/transfer/recording_paths.h"
#include "viewer/transfer/zav_session_recording.h"

namespace viewer {

struct RecordingControlDeps {
  // RecFilePath, read afresh for every recording: the launcher may change it between two.
  std::function<std::string()> configured_folder;
  bool web_launch = false;
  std::string documents;          // the user's Documents folder
  std::string host_description;
  std::function<std::tm()> now;   // local time
  FolderFacts folder_facts;       // is_directory / create_directories; documents and web_launch are set here
  std::function<int64_t(const std::string&)> free_bytes;
  // The one-time box when the folder fell back to Documents/Zovizuvo.
  std::function<void(const std::string& text)> show_path_box;
  // Recording must be switched off: disk full (the watch, or a write that found no room), or the
  // writer gave up (the record command then shows its box). Runs on the watch or writer thread, so it must hand the stop to another thread (the record
  // command runs on the window thread) rather than call Stop itself.
  std::function<void()> on_must_stop;
  FinishOptions finish;
  base::Clock* clock = nullptr;
};

// One monitor of the split view: its area in the decoded picture (the whole host screen) and its name.
struct RecordedMonitor {
  int x = 0, y = 0, width = 0, height = 0;
  std::string name;
};

// Why a recording ends: the record command, the session window closing on a dropped connection, or a
// change of view that starts a new recording afterwards.
enum class RecordingStopReason { kNormal, kClosing, kMonitorSwitch };

class SessionRecordingControl {
 public:
  explicit SessionRecordingControl(RecordingControlDeps deps);
  ~SessionRecordingControl();

  // A new recording of a `width` x `height` picture; false (and nothing runs, nothing is created) when
  // the folder's disk has 40 MiB or less free (disk_full() then holds) or the writer cannot open its file.
  bool Start(int width, int height);
  // A recording of each monitor (at most five) into a file of its own, named with its number and name;
  // false (and nothing runs) when monitor 1's file cannot be opened. A monitor whose file cannot be opened
  // is left out.
  bool StartSplit(const std::vector<RecordedMonitor>& monitors);
  // The decoded picture, in `path`'s format: the single view's writer takes it whole, each monitor's
  // writer its own area.
  void SubmitFrame(const AVFrame& frame, RecordingPath path);
  void SetPaused(bool paused);
  // Ends the recording: each file is finished, or removed when it got no frame. The saved files' paths,
  // monitor 1's first.
  std::vector<std::string> Stop(RecordingStopReason reason = RecordingStopReason::kNormal);

  bool recording() const { return recording_.load(); }
  // Pictures each running writer has encoded so far, monitor 1's first.
  std::vector<int64_t> frames_encoded() const;
  bool disk_full() const { return disk_full_.load(); }
  bool encode_failed() const { return encode_failed_.load(); }
  // The folder actually used (after a fallback, Documents/Zovizuvo): the "saved" box shows it.
  std::string saved_folder() const;

 private:
  RecordingControlDeps deps_;
  mutable std::mutex mu_;
  std::atomic<bool> recording_{false};
  std::atomic<bool> disk_full_{false};
  std::atomic<bool> encode_failed_{false};
  std::atomic<bool> must_stop_asked_{false};
  void AskToStop();
  bool box_shown_ = false;
  std::string folder_;
  bool OpenWriters(const std::vector<RecordedMonitor>& pictures, bool split);

  bool split_ = false;
  // Monitor 1 (or the single view) first; in split view each with its area of the picture.
  std::vector<std::unique_ptr<ZAVSessionRecording>> writers_;
  std::vector<RecordedMonitor> areas_;
  std::vector<int> numbers_;  // each writer's monitor number; 0 in the single view
  std::vector<bool> missing_;  // the monitor's picture lay outside the last decoded one
  std::thread disk_watch_;
};

}  // namespace viewer
