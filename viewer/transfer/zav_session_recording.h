#pragma once
// One MP4 file of one recorded picture (the whole remote screen, or one monitor of the split view).
// The frame producer hands over decoded frames (BGRA on the CPU path, YUV 4:2:0 on the GPU path); the
// writer's thread encodes the newest one at the writer's size (H.264, crf 30, a time base of 1/12 s)
// into a fragmented MP4. Each picture is stamped with the time it was handed over, less the time spent
// paused, so the file plays as long as the session was recorded: pictures come as the host's screen
// changes, not at a steady rate. A source of another shape is centred with black borders.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "common/ffmpeg/ffmpeg_handles.h"

struct AVFormatContext;
struct AVStream;

namespace viewer {

struct AvFormatFunctions;

// The session's road for decoded pictures: the CPU road hands the recording BGRA, the GPU road YUV 4:2:0.
enum class RecordingPath { kCpu, kGpu };

class ZAVSessionRecording {
 public:
  static constexpr int kTimeBase = 12;
  static constexpr int kGop = 30;
  static constexpr const char* kCrf = "30";
  static constexpr int kWriteGapMs = 60;
  static constexpr int kMaxFailures = 3;
  static constexpr int kMaxWriters = 5;  // writer indices 0 to 4

  struct Letterbox {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // Where a remote picture of `remote_w` x `remote_h` sits inside the encode picture.
  static Letterbox Geometry(int remote_w, int remote_h, int encode_w, int encode_h);

  // `on_give_up` runs on the writer thread when it stops after failures, with `no_space` when the disk
  // was full (the record command switches recording off); `on_ended` when its thread has closed the file.
  ZAVSessionRecording(std::string file_name, int width, int height, base::Clock* clock = nullptr);
  ~ZAVSessionRecording();
  ZAVSessionRecording(const ZAVSessionRecording&) = delete;
  ZAVSessionRecording& operator=(const ZAVSessionRecording&) = delete;

  void SetOnGiveUp(std::function<void(bool no_space)> f) { on_give_up_ = std::move(f); }
  void SetOnEnded(std::function<void(ZAVSessionRecording&)> f) { on_ended_ = std::move(f); }
  // The writers of one recording still running, shared by them: each thread counts itself out as it
  // ends, and the last one (or one stopped for a change of view) marks it -1.
  void SetRecMonitorNum(std::shared_ptr<std::atomic<int>> count) { rec_monitor_num_ = std::move(count); }
  // The writer index of one recording, shared by its writers: each opened writer takes the next one, a
  // writer beyond the fifth is refused before it makes a file, and a destroyed writer that held an index
  // sets it back to 0.
  void SetWriterIndex(std::shared_ptr<std::atomic<int>> index) { writer_index_ = std::move(index); }
  // The index this writer took when it opened; -1 before.
  int index() const { return index_; }

  // Opens the file and the encoder and starts the writer thread; false (nothing runs) on failure.
  bool Open();
  // The producer's side: the frame is copied and the writer woken; a frame that arrives while the
  // writer is busy replaces the one before it. A frame not in `path`'s format is refused by the writer.
  void SubmitFrame(const AVFrame& frame, RecordingPath path);
  void SetPaused(bool paused);
  // Ends the writer: a wait for a frame returns at once; the file is finished and closed. Joins.
  void Stop();

  bool started() const { return started_.load(); }
  bool data_present() const { return data_present_.load(); }
  bool encode_failed() const { return encode_failed_.load(); }
  // A write found the disk full: the writer stopped at once.
  bool no_space() const { return no_space_.load(); }
  int64_t frames_encoded() const { return frames_encoded_.load(); }
  const std::string& file_name() const { return file_name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::atomic<bool> m_isMonitorSwitching{false};

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  void ZAV_StartSessionRecording_thread();
  // The H.264 stream and its encoder with the recording's settings; null on failure.
  const AVCodec* AddVideoStream();
  // 0 nothing to do or done, -1 failure, 2 the encoder refused the frame, 3 the disk is full.
  int EncodeOneFrame();
  // After the file is closed: a file cut short (a full disk) keeps only its whole fragments, or goes.
  void KeepWholeFragments();
  void HoldLastPictureToTheEnd();
  AVFrame* GetVideoFrame();
  // Builds the conversion for a source of a new size or format (under the frame lock).
  bool PrepareSource();
  // The scaler of a source of the encode picture's shape: YUV 4:2:0 (bicubic) or BGRA (bilinear).
  // The letterbox: where a source of another shape sits, and its scalers.
  bool SetupResolutionChange();
  bool ResChangeContextGPU();
  bool ResChangeContextCPU();
  bool ScaleWithResolutionChange();
  int WritePacket(AVPacket* pkt);
  void Close();

  const std::string file_name_;
  const int width_, height_;
  base::Clock* clock_;
  std::function<void(bool)> on_give_up_;
  std::function<void(ZAVSessionRecording&)> on_ended_;
  std::shared_ptr<std::atomic<int>> rec_monitor_num_;
  std::shared_ptr<std::atomic<int>> writer_index_;
  int index_ = -1;

  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> data_present_{false};
  std::atomic<bool> encode_failed_{false};
  std::atomic<bool> no_space_{false};
  bool file_created_ = false;  // this writer made the file
  std::atomic<int64_t> frames_encoded_{0};
  int failures_ = 0;
  // The file's clock: the first picture's hand-over is time 0; time spent paused does not count.
  int64_t PtsAt(int64_t ms);
  std::mutex time_mu_;
  int64_t first_ms_ = -1;
  int64_t paused_since_ms_ = -1;
  int64_t paused_total_ms_ = 0;
  int64_t last_pts_ = -1;  // writer thread only
  int64_t source_ms_ = 0;  // when the source frame was handed over (under frame_mu_)

  // Producer hand-over: the source frame under its lock, the auto-reset event announcing it.
  std::mutex frame_mu_;
  base::Event frame_event_{base::ResetKind::kAuto};
  zvff::FramePtr source_;
  bool source_fresh_ = false;
  RecordingPath source_path_ = RecordingPath::kCpu;
  int last_w_, last_h_, last_format_ = -1;  // the last size starts as the encode size
  RecordingPath last_path_ = RecordingPath::kCpu;

  const AvFormatFunctions* av_ = nullptr;  // the muxer, opened with the first recording
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  zvff::CodecContextPtr encoder_;
  zvff::FramePtr frame_;     // YUV 4:2:0, encode size
  zvff::PacketPtr packet_;
  zvff::SwsPtr direct_scaler_;  // source to encode size, same shape
  // Letterbox path on memory surfaces: source -> scaled BGRA, placed on a black canvas -> YUV.
  Letterbox box_;
  zvff::FramePtr scaled_;
  std::vector<uint8_t> canvas_;
  zvff::SwsPtr scaled_scaler_;
  zvff::SwsPtr canvas_scaler_;
  bool letterboxed_ = false;

  std::thread thread_;
};

}  // namespace viewer
