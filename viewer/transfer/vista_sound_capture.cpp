#include "viewer/transfer/vista_sound_capture.h"

#include <algorithm>
#include <cstdio>

#include "base/logger.h"
#include "viewer/transfer/my_audio_sink.h"

namespace viewer {

namespace {
// How long one read waits for sound before the enable flag is looked at again.
constexpr int64_t kReadWaitMs = 20;
constexpr int kBlockFrames = 1024;
}  // namespace

VistaSoundCapture::VistaSoundCapture(MyAudioSink* sink, platform::audio::AudioSystem* audio, const std::string& source)
    : sink_(sink), audio_(audio) {
  if (!sink_) return;
  if (Initialize(source) != 0) {
    base::WriteLog(1, "VistaSoundCapture: Could not initialize Audio Capturer");
    return;
  }
  // The host decodes every packet as 44,100 Hz stereo with no configuration on the wire: anything else
  // is converted, lower rates included.
  if (source_format_.sample_rate != kWireRate || source_format_.channels != kWireChannels) {
    base::WriteLog(1, "VistaSoundCapture: Audio Resampling As Selected Sampling Rate is not supported");
    resampling_ = true;
    if (InitResampler() != 0) {
      resampling_ = false;
      base::WriteLog(1, "VistaSoundCapture: Could not initialize Audio Resampler Context");
    }
  }
  if (sink_->Start(&format_) != 0) base::WriteLog(1, "VistaSoundCapture: Could not set Audio Format");
}

VistaSoundCapture::~VistaSoundCapture() { Release(); }

void VistaSoundCapture::Release() {
  if (!initialized_) return;
  capture_.reset();
  initialized_ = false;
}

int VistaSoundCapture::Initialize(const std::string& source) {
  // The sound server's one open does what the device's steps do one by one; each step's line follows
  // the part of the open that does it, so a log reads the same on either system.
  base::WriteLog(1, "VistaSoundCapture: CoCreateInstance");
  if (!audio_) return -1;
  // The server converts the device's sample format to 16-bit; rate and channels stay the source's.
  capture_ = audio_->OpenCapture(source);
  base::WriteLog(1, "VistaSoundCapture: GetDefaultAudioEndpoint");
  if (!capture_) return -1;
  base::WriteLog(1, "VistaSoundCapture: Activate");
  source_format_ = capture_->format();
  base::WriteLog(1, "VistaSoundCapture: GetMixFormat");
  if (source_format_.channels < 1 || source_format_.sample_rate < 1) return -1;
  format_ = source_format_;
  base::WriteLog(1, "VistaSoundCapture: Initialize");
  base::WriteLog(1, "VistaSoundCapture: GetBufferSize");
  base::WriteLog(1, "VistaSoundCapture: GetService");
  base::WriteLog(1, "VistaSoundCapture: after GetService");
  initialized_ = true;
  return 0;
}

int VistaSoundCapture::InitResampler() {
  if (resampler_.Init(source_format_.sample_rate, source_format_.channels) != 0) return -1;
  format_ = {kWireRate, kWireChannels};
  return 0;
}

int VistaSoundCapture::ReadFrames() const {
  return resampling_ ? resampler_.ReadFrames(kBlockFrames) : kBlockFrames;
}

std::optional<std::span<const uint8_t>> VistaSoundCapture::Resample(int frames, const uint8_t* data, size_t bytes) {
  return resampler_.Resample(frames, data, bytes);
}

int VistaSoundCapture::Run() {
  if (initialized_ && capture_) return StartCaptureLoop();
  StartWithDefaultFormat();
  return 0;
}

void VistaSoundCapture::StartWithDefaultFormat() {
  const platform::audio::StreamFormat fixed{kWireRate, kWireChannels};
  if (sink_) sink_->Start(&fixed);
}

void VistaSoundCapture::Shutdown() {
  shutdown_ = true;
  enable_event_.Set();
}

int VistaSoundCapture::StartCaptureLoop() {
  base::WriteLog(1, "Starting Capture Thread..");
  std::vector<uint8_t> buffer(static_cast<size_t>(ReadFrames()) * source_format_.frame_bytes());
  const auto frame_bytes = static_cast<size_t>(source_format_.frame_bytes());
  clock_match_ = zvaudio::CaptureMatch(source_format_.sample_rate / 1000.0, frame_bytes);
  for (;;) {
    base::WriteLog(1, "Waiting for audio enebled signal...");
    enable_event_.Wait();
    if (shutdown_) return -2;
    capture_->Start();
    // Counted afresh from each start: the source stood still while stopped.
    clock_match_.Restart();
    capturing_ = true;
    base::WriteLog(1, "Capture Client Started...");
    while (sink_->IsCaptureEnabled() && !shutdown_) {
      // Reads wait for sound instead of polling every millisecond; at most one block each.
      const long n = capture_->Read(buffer, kReadWaitMs);
      if (n < 0) {
        capture_->Stop();
        capturing_ = false;
        base::WriteLog(1, "Error in GetNextPacketSize(second while loop) %d %d %s", capture_->FailureCode(), 0,
                       capture_->FailureText().c_str());
        return -1;
      }
      if (n == 0) continue;
      const auto piece = clock_match_.Next({buffer.data(), static_cast<size_t>(n)});
      if (const auto ppm = clock_match_.NewlyKnownPpm())
        base::WriteLog(1, "VistaSoundCapture: source clock %+.1f ppm against the steady clock", *ppm);
      const int frames = static_cast<int>(piece.size() / frame_bytes);
      const uint8_t* data = piece.data();
      size_t bytes = piece.size();
      if (resampling_) {
        auto converted = Resample(frames, data, bytes);
        if (!converted) continue;
        data = converted->data();
        bytes = converted->size();
      }
      sink_->OnCapturedData(data, frames, bytes, false);
    }
    capture_->Stop();
    capturing_ = false;
    if (shutdown_) return -2;
    base::WriteLog(1, "Out of while loop in StartCaptureLoop");
  }
}

}  // namespace viewer
