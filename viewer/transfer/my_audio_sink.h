#pragma once
// The microphone's encoder and sender: captured 16-bit sound gathers in a ring, each 4096-byte block
// (1024 stereo sample frames) is encoded as AAC at 64 kbit/s and every packet goes to the host as
// message 99 on the sound channel: the type byte, the 16-byte length and time-stamp record, the packet.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/audio/aac_encoder.h"
#include "common/audio/audio_ring_buffer.h"
#include "platform/audio/audio.h"

namespace viewer {

class MicCaptureModule;

class MyAudioSink {
 public:
  static constexpr uint8_t kMicMessage = 99;
  static constexpr size_t kRingBytes = 262144;
  static constexpr size_t kBlockBytes = 4096;
  static constexpr size_t kSilenceBytes = 705600;
  static constexpr size_t kSendBufferBytes = 3000000;
  static constexpr int64_t kBitRate = 64000;
  // Sound written into a channel that does not drain waits there and is heard that much later on the
  // host. Past this many unsent bytes (about half a second at 64 kbit/s with the headers) a packet is
  // dropped instead of queued behind the rest: a gap, and the microphone stays live.
  static constexpr long kMaxUnsentBytes = 4096;

  explicit MyAudioSink(MicCaptureModule* owner);
  virtual ~MyAudioSink();
  MyAudioSink(const MyAudioSink&) = delete;
  MyAudioSink& operator=(const MyAudioSink&) = delete;

  // Copies the format and opens the encoder the first time. 0, or -1 (also for a null format).
  int Start(const platform::audio::StreamFormat* format);
  // One captured piece; `data` null with `silent` stands for silence. Encodes every whole block. Always 0.
  int OnCapturedData(const uint8_t* data, int frames, size_t bytes, bool silent);
  bool IsCaptureEnabled() const;

  static size_t SilenceBytesFor(int rate, size_t given);
  size_t ring_used() const { return ring_.GetUsed(); }
  bool opened() const { return opened_; }
  const std::optional<platform::audio::StreamFormat>& format() const { return format_; }
  // Packets dropped because the sound channel was behind.
  int64_t packets_dropped_behind() const { return dropped_behind_; }

 private:
  bool OpenEncoder();
  int EncodeFrame(const uint8_t* block);
  int SendPacket(const zvaudio::AacPacket& packet);

  MicCaptureModule* owner_;
  std::optional<platform::audio::StreamFormat> format_;
  bool opened_ = false;
  bool frames_allocated_ = false;  // the last opening got as far as its frames
  zvaudio::AacEncoder encoder_;
  zvaudio::AudioRingBuffer ring_;
  std::vector<uint8_t> block_;
  std::vector<uint8_t> silence_;
  std::vector<uint8_t> send_buffer_;
  int64_t dropped_behind_ = 0;  // under the owner's sound mutex
};

}  // namespace viewer
