#pragma once
// Sound devices as the product uses them: capture of a source (the system sound is the default
// output's monitor), playback to a sink, and the loading of the small modules the virtual microphone
// is built from. Samples are always signed 16-bit little-endian, interleaved; the device converts
// its own sample format. Product code reaches the devices through GetAudioSystem(); the program's main
// installs the backend (PulseAudio, or the in-process fake in tests).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform::audio {

struct StreamFormat {
  int sample_rate = 44100;
  int channels = 2;
  int frame_bytes() const { return channels * 2; }
  bool operator==(const StreamFormat&) const = default;
};

// The name OpenCapture takes for the default sink's monitor: what the computer plays.
inline constexpr const char* kSystemSoundSource = "";

// The failure text of a backend that has no words of its own for it.
inline constexpr const char* kCaptureFailedText = "the capture stream failed";

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // The source's own rate and channel count, in which Read delivers.
  virtual StreamFormat format() const = 0;
  // The source recorded, as the server names it; "" when the backend cannot say.
  virtual std::string source_name() const { return {}; }
  // Capture starts corked: Start drops what is stale and lets sound in; Stop corks it again.
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  // Up to buffer.size() bytes (whole sample frames) of captured sound; waits at most timeout_ms for
  // the first byte. The count, 0 when nothing came in time, -1 when the stream has failed (the device
  // went away or the sound server was lost); a failed stream never delivers again.
  virtual long Read(std::span<uint8_t> buffer, int64_t timeout_ms) = 0;
  // Once Read has failed: the backend's code for the failure and its text, as the server gives them.
  virtual int FailureCode() const { return -1; }
  virtual std::string FailureText() const { return kCaptureFailedText; }
};

class PlaybackStream {
 public:
  virtual ~PlaybackStream() = default;
  virtual StreamFormat format() const = 0;
  // Queues all of `data` (whole sample frames), waiting for room; false when the stream has failed.
  virtual bool Write(std::span<const uint8_t> data) = 0;
  // Waits until what was queued has been played; false when the stream has failed.
  virtual bool Drain() = 0;
  // The frames the device had taken from the stream by the time it was asked (it asks the device, a
  // round trip); -1 when the device cannot say. Taken together with the time of the answer, these show
  // the device's own clock.
  virtual int64_t TakenFrames() { return -1; }
};

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  // `source` "" (kSystemSoundSource) is the default sink's monitor. Null when the source does not
  // exist or the server cannot be reached; the reason is logged. The stream stays on the source it
  // opened whatever becomes the default later (it fails when that source goes away); only
  // "@DEFAULT_SOURCE@" follows the default source.
  virtual std::unique_ptr<CaptureStream> OpenCapture(const std::string& source) = 0;
  // `sink` "" is the default sink; `format` is what the caller writes.
  virtual std::unique_ptr<PlaybackStream> OpenPlayback(const std::string& sink, StreamFormat format) = 0;
  // Loads a server module ("module-null-sink", "sink_name=..."); its index, or -1.
  virtual int LoadModule(const std::string& name, const std::string& arguments) = 0;
  virtual bool UnloadModule(int index) = 0;
  // Whether a source of that name exists now.
  virtual bool HasSource(const std::string& name) = 0;
  // Mutes or unmutes a source: what programs recording from it hear; false when it failed.
  virtual bool SetSourceMute(const std::string& name, bool mute) = 0;
};

// The process's audio system; null until the program's main installs one.
AudioSystem* GetAudioSystem();
void SetAudioSystem(AudioSystem* system);

// The PulseAudio backend; connects to the server the environment names (PULSE_SERVER, or the user's
// own). Null when no server answers.
std::unique_ptr<AudioSystem> CreatePulseAudioSystem(const std::string& application_name);

}  // namespace platform::audio
