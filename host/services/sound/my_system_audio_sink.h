#pragma once
// Gathers captured sound into blocks of 1024 stereo sample frames, encodes each as AAC at 64 kbit/s and
// hands every packet to the module as one 'A' frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/audio/aac_encoder.h"
#include "common/audio/audio_ring_buffer.h"
#include "platform/audio/audio.h"

namespace host {

class AudioRenderModule;

class MySystemAudioSink {
 public:
  static constexpr size_t kRingBytes = 262144;
  static constexpr size_t kBlockBytes = 4096;
  static constexpr size_t kSilenceBytes = 705600;  // four seconds of 44,100 Hz stereo 16-bit
  static constexpr int64_t kBitRate = 64000;

  explicit MySystemAudioSink(AudioRenderModule* owner);
  virtual ~MySystemAudioSink();
  MySystemAudioSink(const MySystemAudioSink&) = delete;
  MySystemAudioSink& operator=(const MySystemAudioSink&) = delete;

  // Copies the format; opens the encoder the first time only. 0 or -1 (also for a null format).
  int StartAudioCodecSession(const platform::audio::StreamFormat* format);
  // One captured packet: `data` may be null (with `silent` it stands for silence). Always 0.
  int CopyData(const uint8_t* data, int frames, size_t bytes, bool silent);

  // The byte count a silent packet contributes at `rate`, or `given` for rates without a fixed one.
  static size_t SilenceBytesFor(int rate, size_t given);
  // The lines the encoder's opening logs, in order, up to the step that failed (`error` is the open's
  // code).
  static std::vector<std::string> OpenEncoderLog(zvaudio::AacEncoder::Status status, int error);
  size_t ring_used() const { return ring_.GetUsed(); }
  const std::optional<platform::audio::StreamFormat>& format() const { return format_; }

 private:
  bool OpenEncoder();
  int EncodeFrame(const uint8_t* block);
  int SendPacket(const zvaudio::AacPacket& packet);
  size_t WriteRingBuffer(const uint8_t* data, size_t bytes);

  AudioRenderModule* owner_;
  std::optional<platform::audio::StreamFormat> format_;
  bool encoder_opened_ = false;
  zvaudio::AacEncoder encoder_;
  zvaudio::AudioRingBuffer ring_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> silence_;
};

}  // namespace host
