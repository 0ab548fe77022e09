#include "host/services/sound/system_sound_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/logger.h"
#include "host/services/microphone/virtual_microphone_names.h"
#include "host/services/sound/my_system_audio_sink.h"

namespace host {

namespace {
// How long one read waits for sound before the stop flag is looked at again.
constexpr int64_t kReadWaitMs = 20;
constexpr int kBlockFrames = 1024;
}  // namespace

SystemSoundCapture::SystemSoundCapture(MySystemAudioSink* sink, platform::audio::AudioSystem* audio)
    : sink_(sink), audio_(audio) {
  if (!sink_) return;
  if (InitializeCapturer() != 0) {
    WriteLog(0, "SystemSoundCapture: Could not initialize Audio Capturer");
    return;
  }
  // Raw AAC carries no configuration and the viewer decodes every frame as 44,100 Hz stereo: anything
  // else is converted, a lower rate included (it would play too fast).
  if (source_format_.sample_rate != kWireRate || source_format_.channels != kWireChannels) {
    WriteLog(0, "SystemSoundCapture: Audio Resampling As Selected Sampling Rate is not supported");
    resampling_ = true;
    if (InitializeResampler() != 0) {
      resampling_ = false;
      WriteLog(0, "SystemSoundCapture: Could not initialize Audio Resampler Context");
    }
  }
  if (sink_->StartAudioCodecSession(&format_) != 0) WriteLog(0, "SystemSoundCapture: Could not set Audio Format");
}

SystemSoundCapture::~SystemSoundCapture() {
  capture_.reset();
}

int SystemSoundCapture::InitializeCapturer() {
  if (!audio_) return -1;
  // The server converts the device's sample format to 16-bit; rate and channels stay the source's.
  capture_ = audio_->OpenCapture(platform::audio::kSystemSoundSource);
  if (!capture_) return -1;
  // With no other output the server plays everything into the virtual microphone's sink; its
  // monitor is the remote user's own voice, which must not be sent back.
  if (capture_->source_name() == kVirtualMicSinkMonitorName) {
    WriteLog(0, "SystemSoundCapture: the default output is the virtual microphone; it is not captured");
    capture_.reset();
    return -1;
  }
  source_format_ = capture_->format();
  if (source_format_.channels < 1 || source_format_.sample_rate < 1) return -1;
  format_ = source_format_;
  initialized_ = true;
  WriteLog(0, "SystemSoundCapturer: InitializeCapturer successful");
  return 0;
}

int SystemSoundCapture::InitializeResampler() {
  if (resampler_.Init(source_format_.sample_rate, source_format_.channels) != 0) return -1;
  format_ = {kWireRate, kWireChannels};
  return 0;
}

int SystemSoundCapture::ReadFrames() const {
  return resampling_ ? resampler_.ReadFrames(kBlockFrames) : kBlockFrames;
}

std::optional<std::span<const uint8_t>> SystemSoundCapture::Resample(int frames, const uint8_t* data, size_t bytes) {
  return resampler_.Resample(frames, data, bytes);
}

int SystemSoundCapture::Run() {
  if (initialized_ && capture_) return StartCaptureLoop();
  platform::audio::StreamFormat fixed{kWireRate, kWireChannels};
  if (sink_) sink_->StartAudioCodecSession(&fixed);
  return 0;
}

void SystemSoundCapture::Shutdown() {
  shutdown_ = true;
  stop_flag_ = true;
  start_event_.Set();
}

int SystemSoundCapture::StartCaptureLoop() {
  clock_match_ = zvaudio::CaptureMatch(source_format_.sample_rate / 1000.0, static_cast<size_t>(source_format_.frame_bytes()));
  WriteLog(0, older_loop_ ? "Starting Capture Thread.." : "SOUND : Starting Capture Thread..");
  std::vector<uint8_t> buffer(static_cast<size_t>(ReadFrames()) * source_format_.frame_bytes());
  for (;;) {
    WriteLog(0, older_loop_ ? "Waiting for audio enebled signal..." : "SOUND : Waiting for audio enebled signal...");
    start_event_.Wait();
    if (shutdown_) return -2;
    capture_->Start();
    // Counted afresh from each start: the stream stood still while stopped.
    clock_match_.Restart();
    if (older_loop_)
      WriteLog(0, "Capture Client Started...");
    else
      WriteLog(0, "SOUND : Capture Client Started...%d", stop_flag_ ? 1 : 0);
    while (!stop_flag_) {
      const long n = capture_->Read(buffer, kReadWaitMs);
      if (n < 0) {
        if (older_loop_) {
          WriteLog(0, "Error in GetNextPacketSize(second while loop) %d %d %s", capture_->FailureCode(), 0,
                   capture_->FailureText().c_str());
          return -1;
        }
        capture_->Stop();
        stop_flag_ = false;
        WriteLog(0, "SOUND : Error in GetNextPacketSize(second while loop) %d %d %s", capture_->FailureCode(), 0,
                 capture_->FailureText().c_str());
        return -1;
      }
      if (n == 0) continue;
      const auto piece = clock_match_.Next({buffer.data(), static_cast<size_t>(n)});
      if (const auto ppm = clock_match_.NewlyKnownPpm())
        WriteLog(0, older_loop_ ? "Capture clock %+.1f ppm against the steady clock"
                                : "SOUND : Capture clock %+.1f ppm against the steady clock",
                 *ppm);
      const int frames = static_cast<int>(piece.size() / source_format_.frame_bytes());
      const uint8_t* data = piece.data();
      size_t bytes = piece.size();
      if (resampling_) {
        auto converted = Resample(frames, data, bytes);
        if (!converted) continue;  // the piece is lost, capture goes on
        data = converted->data();
        bytes = converted->size();
      }
      if (sink_->CopyData(data, frames, bytes, false) < 0) return -1;
    }
    if (shutdown_) return -2;
    WriteLog(0, older_loop_ ? "Out of while loop in StartCaptureLoop" : "SOUND : Out of while loop in StartCaptureLoop");
    capture_->Stop();
    stop_flag_ = false;
  }
}

}  // namespace host
