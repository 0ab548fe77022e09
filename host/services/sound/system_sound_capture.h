#pragma once
// Records what the computer plays (the default output's monitor), converts it to 44,100 Hz stereo
// 16-bit where it is anything else, and feeds every captured piece to its sink. Starts when its start
// event is set, goes back to waiting when its stop flag is set.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/event.h"
#include "common/audio/clock_match.h"
#include "common/audio/wire_resampler.h"
#include "platform/audio/audio.h"

namespace host {

class MySystemAudioSink;

class SystemSoundCapture {
 public:
  // The conversion frames' size in sample frames; a read never converts to more.
  static constexpr int kConversionFrames = zvaudio::WireResampler::kConversionFrames;
  // What the viewer decodes every frame as.
  static constexpr int kWireRate = zvaudio::WireResampler::kWireRate;
  static constexpr int kWireChannels = zvaudio::WireResampler::kWireChannels;

  // With a null sink nothing but the start event is set up.
  SystemSoundCapture(MySystemAudioSink* sink, platform::audio::AudioSystem* audio);
  ~SystemSoundCapture();
  SystemSoundCapture(const SystemSoundCapture&) = delete;
  SystemSoundCapture& operator=(const SystemSoundCapture&) = delete;

  int InitializeCapturer();
  int InitializeResampler();
  // Converted bytes for one captured piece (in the internal conversion frame), or nothing on failure.
  std::optional<std::span<const uint8_t>> Resample(int frames, const uint8_t* data, size_t bytes);
  // -1 when the capture fails; -2 when the module is shutting down; otherwise it does not return.
  int StartCaptureLoop();
  // Runs the loop when initialised; otherwise opens the sink's encoder at 44,100 Hz stereo and returns 0.
  int Run();

  // Control points for the module (any thread).
  void SetStartEvent() { start_event_.Set(); }
  void SetStopFlag() { stop_flag_ = true; }
  // The older release's loop: its log texts, and a failed read returns -1 without stopping the
  // capture or clearing the stop flag (the capture stops when the object goes).
  void SetOlderCaptureLoop(bool older) { older_loop_ = older; }
  // Ends a waiting or running loop for good (module shutdown).
  void Shutdown();
  bool initialized() const { return initialized_; }
  bool resampling() const { return resampling_; }
  // The format the sink encodes: the source's, or 44,100 Hz stereo when converted.
  const platform::audio::StreamFormat& format() const { return format_; }
  // Source frames read at once: at most one block, and never more than converts into the buffers.
  int ReadFrames() const;

 private:
  MySystemAudioSink* sink_;
  platform::audio::AudioSystem* audio_;
  std::unique_ptr<platform::audio::CaptureStream> capture_;
  platform::audio::StreamFormat source_format_;
  platform::audio::StreamFormat format_;
  bool resampling_ = false;
  zvaudio::WireResampler resampler_{"SystemSoundCapturer", 0};
  // The capture loop's: the device's clock error taken out of what it hands on.
  zvaudio::CaptureMatch clock_match_{0, 1};
  base::Event start_event_{base::ResetKind::kAuto};
  std::atomic<bool> stop_flag_{false};
  bool older_loop_ = false;
  std::atomic<bool> shutdown_{false};
  std::atomic<bool> initialized_{false};
};

}  // namespace host
