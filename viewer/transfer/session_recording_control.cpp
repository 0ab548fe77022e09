#include "viewer/transfer/session_recording_control.h"

#include <unistd.h>

#include <algorithm>

#include "base/logger.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {

using base::WriteLog;

SessionRecordingControl::SessionRecordingControl(RecordingControlDeps deps) : deps_(std::move(deps)) {}

SessionRecordingControl::~SessionRecordingControl() { Stop(); }

std::string SessionRecordingControl::saved_folder() const {
  std::lock_guard<std::mutex> g(mu_);
  return folder_;
}

bool SessionRecordingControl::Start(int width, int height) {
  RecordedMonitor whole;
  whole.width = width;
  whole.height = height;
  return OpenWriters({whole}, false);
}

bool SessionRecordingControl::StartSplit(const std::vector<RecordedMonitor>& monitors) {
  return OpenWriters(monitors, true);
}

bool SessionRecordingControl::OpenWriters(const std::vector<RecordedMonitor>& pictures, bool split) {
  Stop();
  if (pictures.empty()) return false;
  std::lock_guard<std::mutex> g(mu_);
  FolderFacts facts = deps_.folder_facts;
  facts.documents = deps_.documents;
  facts.web_launch = deps_.web_launch;
  facts.box_shown_before = box_shown_;
  const FolderChoice choice =
      ChooseRecordingFolder(deps_.configured_folder ? deps_.configured_folder() : std::string(), facts);
  if (choice.show_box && deps_.show_path_box) {
    box_shown_ = true;
    deps_.show_path_box("Session Recording path changed to default path: " + choice.folder +
                        " as the directory chosen is not accessible");
  }
  folder_ = choice.folder;
  disk_full_ = false;
  encode_failed_ = false;
  must_stop_asked_ = false;
  // Below the limit nothing is started, so nothing is created that the disk could not hold.
  const int64_t bytes = deps_.free_bytes ? deps_.free_bytes(folder_) : -1;
  if ((bytes < 0 ? 0 : bytes / (1024 * 1024)) <= DiskSpaceWatch::kMinFreeMiB) {
    WriteLog(1, "RECORDING: Recording stopped, as space is less than or equal to 40MB");
    disk_full_ = true;
    return false;
  }
  split_ = split;
  const std::tm now = deps_.now();
  if (split) WriteLog(1, "RECORDING: m_zavMsgHandler->m_monitor_number: %d", static_cast<int>(pictures.size()));
  const size_t count = pictures.size();
  auto running = std::make_shared<std::atomic<int>>(static_cast<int>(count));
  // Each writer takes the next index as it opens; one beyond the fifth is not recorded.
  auto writer_index = std::make_shared<std::atomic<int>>(0);
  for (size_t k = 0; k < count; ++k) {
    const RecordedMonitor& m = pictures[k];
    const int monitor = split ? static_cast<int>(k) + 1 : 0;
    std::string file = folder_ + RecordingFileName(deps_.host_description, monitor, m.name, now);
    // A recording started within the second of the last one (a quick change of view) keeps that file.
    for (int n = 2; deps_.folder_facts.exists && deps_.folder_facts.exists(file); ++n)
      file = folder_ + RecordingFileName(deps_.host_description, monitor, m.name, now, n);
    WriteLog(1, "RECORDING : file path : %s", file.c_str());
    WriteLog(1, "RECORDING : width = %d,  height = %d", m.width, m.height);
    if (!split) WriteLog(1, "RECORDING : ALL_MONITOR_SINGLE _WINDOW  width = %d,  height = %d", m.width, m.height);
    auto writer = std::make_unique<ZAVSessionRecording>(file, m.width, m.height, deps_.clock);
    writer->SetRecMonitorNum(running);
    writer->SetWriterIndex(writer_index);
    writer->SetOnGiveUp([this](bool no_space) {
      (no_space ? disk_full_ : encode_failed_) = true;
      AskToStop();
    });
    if (!writer->Open()) {
      if (k == 0) {
        WriteLog(1, "ERROR(RECORDING : Intialization failed");
        for (auto& w : writers_) w->Stop();
        writers_.clear();
        areas_.clear();
        numbers_.clear();
        missing_.clear();
        return false;
      }
      WriteLog(1, "RECORDING : monitor %d is not recorded", monitor);
      --*running;
      continue;
    }
    writers_.push_back(std::move(writer));
    areas_.push_back(m);
    numbers_.push_back(monitor);
    missing_.push_back(false);
  }
  recording_ = true;
  // The check and the finish use the folder actually written to, also after a fallback.
  DiskSpaceWatch watch;
  watch.recording = [this] { return recording_.load(); };
  watch.free_bytes = deps_.free_bytes;
  watch.is_directory = deps_.folder_facts.is_directory;
  watch.clock = deps_.clock;
  watch.on_disk_full = [this] {
    disk_full_ = true;
    AskToStop();
  };
  disk_watch_ = std::thread([watch, folder = folder_] { watch.CheckDiskSpaceForRec(folder); });
  WriteLog(1, "RECORDING : started!");
  return true;
}

void SessionRecordingControl::AskToStop() {
  // Once per recording, however many writers give up or the watch sees the disk full.
  if (!must_stop_asked_.exchange(true) && deps_.on_must_stop) deps_.on_must_stop();
}

void SessionRecordingControl::SubmitFrame(const AVFrame& frame, RecordingPath path) {
  if (!recording_.load()) return;
  std::lock_guard<std::mutex> g(mu_);
  if (!split_) {
    if (!writers_.empty()) writers_[0]->SubmitFrame(frame, path);
    return;
  }
  // Each monitor's area, referenced in place: the writer copies it.
  for (size_t k = 0; k < writers_.size(); ++k) {
    const RecordedMonitor& a = areas_[k];
    const bool missing = a.x < 0 || a.y < 0 || a.x + a.width > frame.width || a.y + a.height > frame.height;
    // Said as the monitor's picture goes missing, not for every decoded picture while it stays away.
    if (missing && !missing_[k]) WriteLog(1, "ERROR(RECORDING) : RecordingDataf%d is NULL", numbers_[k]);
    missing_[k] = missing;
    if (missing) continue;
    zvff::FramePtr area(av_frame_alloc());
    if (!area || av_frame_ref(area.get(), &frame) < 0) continue;
    area->crop_left = static_cast<size_t>(a.x);
    area->crop_top = static_cast<size_t>(a.y);
    area->crop_right = static_cast<size_t>(frame.width - a.x - a.width);
    area->crop_bottom = static_cast<size_t>(frame.height - a.y - a.height);
    if (av_frame_apply_cropping(area.get(), AV_FRAME_CROP_UNALIGNED) < 0) continue;
    writers_[k]->SubmitFrame(*area, path);
  }
}

std::vector<int64_t> SessionRecordingControl::frames_encoded() const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<int64_t> out;
  for (const auto& w : writers_) out.push_back(w->frames_encoded());
  return out;
}

void SessionRecordingControl::SetPaused(bool paused) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto& w : writers_) w->SetPaused(paused);
}

std::vector<std::string> SessionRecordingControl::Stop(RecordingStopReason reason) {
  recording_ = false;
  // The watch may be the caller (disk full): it ends by itself once the flag is clear.
  if (disk_watch_.joinable()) {
    if (disk_watch_.get_id() == std::this_thread::get_id())
      disk_watch_.detach();
    else
      disk_watch_.join();
  }
  std::vector<std::unique_ptr<ZAVSessionRecording>> writers;
  std::vector<int> numbers;
  std::string folder;
  {
    std::lock_guard<std::mutex> g(mu_);
    writers.swap(writers_);
    numbers.swap(numbers_);
    areas_.clear();
    missing_.clear();
    folder = folder_;
  }
  if (writers.empty()) return {};
  const bool split = numbers.front() > 0;
  // Every writer ends first: their files close together.
  for (auto& w : writers) {
    if (reason == RecordingStopReason::kMonitorSwitch) w->m_isMonitorSwitching = true;
    w->Stop();
  }
  if (reason == RecordingStopReason::kMonitorSwitch) {
    WriteLog(1, "RECORDING : Stopped m_isMonitorSwitching!");
    WriteLog(1, "RECORDING :m_data_present %d,splitview %d", writers.front()->data_present() ? 1 : 0, split ? 1 : 0);
  } else {
    WriteLog(1, "RECORDING : Stopped!");
  }
  std::vector<std::string> files;
  std::vector<int> kept;
  for (size_t k = 0; k < writers.size(); ++k) {
    const std::string file = writers[k]->file_name();
    const bool data = writers[k]->data_present();
    writers[k].reset();
    if (!data) {
      if (::unlink(file.c_str()) == 0) WriteLog(1, "RECORDING : Packet is empty(no frame change), file deleted!");
      continue;
    }
    files.push_back(file);
    kept.push_back(numbers[k]);
  }
  WriteLog(1, split ? "RECORDING: Calling Seek() for multi monitor!" : "RECORDING: Calling Seek() for single monitor!");
  for (size_t k = 0; k < files.size(); ++k) RemuxRecordingFile(files[k], folder, FinishNamesFor(kept[k]), deps_.finish);
  if (reason == RecordingStopReason::kClosing)
    WriteLog(1, split ? "ND: RECORDING: SetEvent m_RecordingDuringCloseConnection for splitview!"
                      : "ND: RECORDING: SetEvent m_RecordingDuringCloseConnection!");
  return files;
}

}  // namespace viewer
