#pragma once
// The microphone: captures a source (the default one unless named), converts it to 44,100 Hz stereo
// 16-bit where it is anything else, and feeds every captured piece to its sink. Waits for its enable
// event; captures while the sink says capture is enabled; stops the device and waits again when not.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/event.h"
#include "common/audio/clock_match.h"
#include "common/audio/wire_resampler.h"
#include "platform/audio/audio.h"

namespace viewer {

class MyAudioSink;

class VistaSoundCapture {
 public:
  static constexpr int kConversionFrames = zvaudio::WireResampler::kConversionFrames;
  static constexpr int kWireRate = zvaudio::WireResampler::kWireRate;
  static constexpr int kWireChannels = zvaudio::WireResampler::kWireChannels;
  // PulseAudio's name for the default source.
  static constexpr const char* kDefaultSource = "@DEFAULT_SOURCE@";

  // With a null sink nothing but the enable event is set up.
  VistaSoundCapture(MyAudioSink* sink, platform::audio::AudioSystem* audio, const std::string& source = kDefaultSource);
  ~VistaSoundCapture();
  VistaSoundCapture(const VistaSoundCapture&) = delete;
  VistaSoundCapture& operator=(const VistaSoundCapture&) = delete;

  // The loop while initialised (returns -1 on a capture error, -2 once shut down); otherwise opens the
  // sink's encoder with the default format and returns 0.
  int Run();
  void SetEnableEvent() { enable_event_.Set(); }
  // Lets the device go, once initialised; the destructor calls it.
  void Release();
  // Ends a waiting or running loop for good.
  void Shutdown();

  bool initialized() const { return initialized_; }
  bool resampling() const { return resampling_; }
  bool capturing() const { return capturing_; }
  const platform::audio::StreamFormat& source_format() const { return source_format_; }
  // What the sink encodes: 44,100 Hz stereo unless the conversion could not be set up.
  const platform::audio::StreamFormat& format() const { return format_; }
  // Source frames read at once: at most one block, and never more than converts into the buffers.
  int ReadFrames() const;
  std::optional<std::span<const uint8_t>> Resample(int frames, const uint8_t* data, size_t bytes);

 private:
  int Initialize(const std::string& source);
  int InitResampler();
  int StartCaptureLoop();
  void StartWithDefaultFormat();

  MyAudioSink* sink_;
  platform::audio::AudioSystem* audio_;
  std::unique_ptr<platform::audio::CaptureStream> capture_;
  platform::audio::StreamFormat source_format_;
  platform::audio::StreamFormat format_;
  bool resampling_ = false;
  zvaudio::WireResampler resampler_{"VistaSoundCapturer", 1};
  base::Event enable_event_{base::ResetKind::kAuto};
  std::atomic<bool> shutdown_{false};
  std::atomic<bool> initialized_{false};
  std::atomic<bool> capturing_{false};
  // The source's clock taken out of what is sent (a frame or two a piece left out or repeated): the
  // host's microphone sink is matched to the steady clock, so a source off its rate by the usual
  // hundred ppm would move the microphone's delay by that much for as long as the session lasts.
  // Rates further off than a clock can be (a stall) are left alone (clock_match.h).
  zvaudio::CaptureMatch clock_match_{0, 1};
};

}  // namespace viewer
