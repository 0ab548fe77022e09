#pragma once
// The host's session recording: the picture the software encoder is about to encode is encoded a
// second time (libx264 baseline), cut into segments that each begin with a key frame, wrapped as
// fragmented MP4 and written into the byte-mode pipe "KVTAQRecordS3", whose reader (outside the
// system) stores the recording. Message 240 from the service toggles it; the named stop event ends it
// from outside. The service hears the recording size (13 bytes) and the decode time after every
// segment (5 bytes).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "common/ffmpeg/ffmpeg_handles.h"
#include "host/services/recording/mp4_fragment_writer.h"
#include "host/services/recording/nal_unit_scanner.h"
#include "platform/ipc/ipc.h"

namespace host {

struct HostRecordingDeps {
  base::Clock* clock = nullptr;             // null: the process clock
  platform::ipc::IpcSystem* ipc = nullptr;  // null: the process backend
  std::string stop_event_name;              // "Global\" + EventPrefix + "RecordingStop"
  std::string pipe_name = "\\\\.\\pipe\\KVTAQRecordS3";
  // Size of the software encoder's picture; false when the software path is not set up.
  std::function<bool(int& width, int& height)> picture_size;
  // Copies that picture (YUV 4:2:0) into `dst`, allocated at the picture size, under the encoder's
  // lock; false when there is none of that size.
  std::function<bool(AVFrame* dst)> copy_picture;
  // One whole message to the service (type byte first), under the service socket's lock.
  std::function<void(const std::string& message)> send_to_service;
};

class HostSessionRecording {
 public:
  static constexpr uint8_t kMsgRecording = 240;
  static constexpr int kKeyFrameInterval = 60;
  static constexpr int kPaceMs = 35;
  static constexpr int kPipeAttempts = 300;
  static constexpr int kPipeRetryMs = 2000;
  static constexpr uint32_t kLastSegmentDuration = 150;

  struct Letterbox {
    int left = 0, top = 0, width = 0, height = 0;
  };
  // Where a capture of another shape sits, centred, inside the recording picture.
  static Letterbox LetterboxGeometry(int capture_w, int capture_h, int record_w, int record_h);
  // Sample duration in 1/2500 s of a segment of `frames` frames that lasted `ms` milliseconds.
  static uint32_t SampleDuration(size_t frames, int64_t ms);

  explicit HostSessionRecording(HostRecordingDeps deps);
  ~HostSessionRecording();
  HostSessionRecording(const HostSessionRecording&) = delete;
  HostSessionRecording& operator=(const HostSessionRecording&) = delete;

  // Message 240 (start time in 1/2500 s, size when the start time is not 0); the other callers pass
  // zeros. Stops a running recording (its open segment is written), otherwise starts one.
  void ProcessRecording(uint32_t start_time, int width, int height);
  // The monitor switch pauses a stopped recording's encode thread; a frame of the software path wakes it.
  void SetPaused() { paused_ = true; }
  void WakeFromPause() { wake_.Set(); }
  // Around a monitor switch: a running recording is stopped and paused, and once a frame of the new
  // monitor larger than kSwitchResumeBytes has been sent, a new one starts at the capture size.
  static constexpr size_t kSwitchResumeBytes = 10000;
  void OnMonitorSwitch();
  // True when it started the recording again.
  bool OnFrameSent(size_t bytes);
  // The host is closing: a running recording ends without its open segment.
  void Shutdown();

  bool recording() const { return recording_.load(); }
  int record_width() const { return record_w_; }
  int record_height() const { return record_h_; }

 private:
  struct Segment {
    std::string bytes;
    std::vector<uint32_t> sizes;
  };
  struct PendingSegment {
    Segment segment;
    Mp4Track track;
    uint32_t duration;
  };

  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }
  platform::ipc::IpcSystem& ipc() const { return deps_.ipc ? *deps_.ipc : platform::ipc::GetIpc(); }

  void Start(uint32_t start_time, int width, int height);
  void Stop(bool write_open_segment);
  void EndStopThread();
  bool InitRecordingEncoder();
  void RecordingCleanup();
  void RecordingEncodeThread();
  void RecordingStopThread(std::shared_ptr<std::atomic<bool>> quit);
  void WriterThread();
  bool ScaleIntoRecordingFrame();
  bool DrawLetterboxed();
  bool EncodeRecordingFrame();
  void processVideoData(const uint8_t* data, size_t size);
  void QueueSegment(uint32_t duration);
  bool WriteRecordPipe(const std::string& bytes);
  void SendProgress(uint32_t decode_time);

  HostRecordingDeps deps_;
  std::mutex control_mu_;  // one start or stop at a time
  std::atomic<bool> recording_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> resume_after_switch_{false};
  std::atomic<bool> pipe_connected_{false};
  base::Event wake_{base::ResetKind::kAuto};
  base::Event stop_wait_{base::ResetKind::kManual};

  int record_w_ = 0, record_h_ = 0, capture_w_ = 0, capture_h_ = 0;
  zvff::CodecContextPtr encoder_;
  zvff::FramePtr record_frame_;
  zvff::FramePtr capture_copy_;
  zvff::PacketPtr packet_;
  zvff::SwsPtr equal_scaler_;
  // Letterbox path: capture -> fitted BGRA, fitted BGRA placed on a black canvas, canvas -> YUV.
  Letterbox box_;
  zvff::FramePtr fitted_;
  std::vector<uint8_t> canvas_;
  zvff::SwsPtr fit_scaler_;
  zvff::SwsPtr canvas_scaler_;
  int key_counter_ = 0;
  int64_t last_frame_ms_ = 0;

  NalUnitScanner scanner_;
  Mp4Track track_;
  Segment building_;
  uint32_t segment_counter_ = 0;
  int64_t segment_start_ms_ = 0;

  std::mutex pipe_mu_;
  std::unique_ptr<platform::ipc::PipeConnection> pipe_;

  // One writer takes the segments in order, so pipe writes, sequence numbers and progress messages
  // never interleave.
  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::deque<PendingSegment> queue_;
  bool writer_quit_ = false;
  Mp4FragmentWriter writer_;

  std::thread encode_thread_;
  std::thread writer_thread_;
  std::thread stop_thread_;
  std::shared_ptr<std::atomic<bool>> stop_thread_quit_;
};

}  // namespace host
