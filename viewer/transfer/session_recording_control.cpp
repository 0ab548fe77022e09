#include "viewer/transfer/session_recording_control.h"

#include <unistd.h>

#include "base/logger.h"

namespace viewer {

using base::WriteLog;

SessionRecordingControl::SessionRecordingControl(RecordingControlDeps deps) : deps_(std::move(deps)) {}

SessionRecordingControl::~SessionRecordingControl() { Stop(); }

std::string SessionRecordingControl::saved_folder() const {
  std::lock_guard<std::mutex> g(mu_);
  return folder_;
}

bool SessionRecordingControl::Start(int width, int height) {
  Stop();
  std::lock_guard<std::mutex> g(mu_);
  FolderFacts facts = deps_.folder_facts;
  facts.documents = deps_.documents;
  facts.web_launch = deps_.web_launch;
  facts.box_shown_before = box_shown_;
  const FolderChoice choice = ChooseRecordingFolder(deps_.configured_folder, facts);
  if (choice.show_box && deps_.show_path_box) {
    box_shown_ = true;
    deps_.show_path_box("Session Recording path changed to default path: " + choice.folder +
                        " as the directory chosen is not accessible");
  }
  folder_ = choice.folder;
  const std::string file = folder_ + RecordingFileName(deps_.host_description, 0, "", deps_.now());
  WriteLog(1, "RECORDING : file path : %s", file.c_str());
  WriteLog(1, "RECORDING : width = %d,  height = %d", width, height);
  disk_full_ = false;
  encode_failed_ = false;
  writer_ = std::make_unique<ZAVSessionRecording>(file, width, height, deps_.clock);
  writer_->SetOnGiveUp([this] {
    encode_failed_ = true;
    if (deps_.on_must_stop) deps_.on_must_stop();
  });
  if (!writer_->Open()) {
    WriteLog(1, "ERROR(RECORDING : Intialization failed");
    writer_.reset();
    return false;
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
    if (deps_.on_must_stop) deps_.on_must_stop();
  };
  disk_watch_ = std::thread([watch, folder = folder_] { watch.Run(folder); });
  WriteLog(1, "RECORDING : started!");
  return true;
}

void SessionRecordingControl::SubmitFrame(const AVFrame& frame) {
  if (!recording_.load()) return;
  std::lock_guard<std::mutex> g(mu_);
  if (writer_) writer_->SubmitFrame(frame);
}

void SessionRecordingControl::SetPaused(bool paused) {
  std::lock_guard<std::mutex> g(mu_);
  if (writer_) writer_->SetPaused(paused);
}

std::string SessionRecordingControl::Stop() {
  recording_ = false;
  // The watch may be the caller (disk full): it ends by itself once the flag is clear.
  if (disk_watch_.joinable()) {
    if (disk_watch_.get_id() == std::this_thread::get_id())
      disk_watch_.detach();
    else
      disk_watch_.join();
  }
  std::unique_ptr<ZAVSessionRecording> writer;
  std::string folder;
  {
    std::lock_guard<std::mutex> g(mu_);
    writer = std::move(writer_);
    folder = folder_;
  }
  if (!writer) return "";
  writer->Stop();
  const std::string file = writer->file_name();
  const bool data = writer->data_present();
  writer.reset();
  WriteLog(1, "RECORDING : Stopped!");
  if (!data) {
    if (::unlink(file.c_str()) == 0) WriteLog(1, "RECORDING : Packet is empty(no frame change), file deleted!");
    return "";
  }
  WriteLog(1, "RECORDING: Calling Seek() for single monitor!");
  RemuxRecordingFile(file, folder, FinishNamesFor(0), deps_.finish);
  return file;
}

}  // namespace viewer
