#pragma once
// One recording of the session, single view: chooses the folder and the file name, runs the writer
// and the free-space watch, and on stop removes a file that got no frame or finishes it with ffmpeg.
// The record command drives it (start, stop) and the frame producer feeds it.
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "common/ffmpeg/ffmpeg_handles.h"
#include "viewer/transfer/recording_finish.h"
#include "viewer/transfer/recording_paths.h"
#include "viewer/transfer/zav_session_recording.h"

namespace viewer {

struct RecordingControlDeps {
  std::string configured_folder;  // RecFilePath
  bool web_launch = false;
  std::string documents;          // the user's Documents folder
  std::string host_description;
  std::function<std::tm()> now;   // local time
  FolderFacts folder_facts;       // is_directory / create_directories; documents and web_launch are set here
  std::function<int64_t(const std::string&)> free_bytes;
  // The one-time box when the folder fell back to Documents/Zovizuvo.
  std::function<void(const std::string& text)> show_path_box;
  // Recording must be switched off: disk full, or the writer gave up (the record command then shows
  // its box). Runs on the watch or writer thread, so it must hand the stop to another thread (the record
  // command runs on the window thread) rather than call Stop itself.
  std::function<void()> on_must_stop;
  FinishOptions finish;
  base::Clock* clock = nullptr;
};

class SessionRecordingControl {
 public:
  explicit SessionRecordingControl(RecordingControlDeps deps);
  ~SessionRecordingControl();

  // A new recording of a `width` x `height` picture; false (and nothing runs) when the writer cannot
  // open its file.
  bool Start(int width, int height);
  void SubmitFrame(const AVFrame& frame);
  void SetPaused(bool paused);
  // Ends the recording: the file is finished, or removed when it got no frame. The saved file's path,
  // or empty.
  std::string Stop();

  bool recording() const { return recording_.load(); }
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
  bool box_shown_ = false;
  std::string folder_;
  std::unique_ptr<ZAVSessionRecording> writer_;
  std::thread disk_watch_;
};

}  // namespace viewer
