#pragma once
// Plays the remote user's microphone into the host's virtual microphone: a null sink in the session
// user's own sound server, whose monitor is remapped as a source that host programs record from. The
// AAC packets (44,100 Hz stereo, no configuration on the wire) are decoded and each decoded frame is
// written to the sink; the switch mutes or unmutes the source. Packets queue while the microphone is
// off (the oldest go past about two seconds) and play once it is on; while it is on, at most
// about 200 ms wait.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/audio/clock_match.h"
#include "common/audio/standing_backlog.h"
#include "common/ffmpeg/ffmpeg_handles.h"
#include "host/app/host_interfaces.h"
#include "host/services/microphone/virtual_microphone_names.h"
#include "platform/audio/audio.h"

namespace host {

class MicToMicAudioDecoderAndPlayer final : public IMicrophonePlayer {
 public:
  static constexpr const char* kSinkName = kVirtualMicSinkName;
  static constexpr const char* kSourceName = kVirtualMicSourceName;
  // About two seconds of 1024-sample frames at 44,100 Hz.
  static constexpr size_t kMaxQueuedPackets = 88;
  // While the microphone is on: about 200 ms; and a backlog that stays above one packet for about a
  // second (43 packets) is cut back to one.
  static constexpr size_t kMaxLivePackets = 9;
  static constexpr int kStandingLivePackets = 1;
  static constexpr int kStandingWindowPackets = 43;
  static constexpr size_t kConversionBytes = 288000;

  explicit MicToMicAudioDecoderAndPlayer(platform::audio::AudioSystem* audio);
  ~MicToMicAudioDecoderAndPlayer() override;
  MicToMicAudioDecoderAndPlayer(const MicToMicAudioDecoderAndPlayer&) = delete;
  MicToMicAudioDecoderAndPlayer& operator=(const MicToMicAudioDecoderAndPlayer&) = delete;

  // Finds or sets up the virtual microphone, opens the decoder and starts the player thread.
  void InitializeVirtualMic();
  bool decoder_ready() const { return decoder_ready_; }
  bool device_ready() const { return playback_ != nullptr; }
  void QueueAudioPacket(std::vector<uint8_t> packet);
  void SetVirtualMicState(int on) override;
  bool mic_on() const { return mic_on_; }
  size_t queued_packets();
  // Decoded bytes written to the sink so far (tests).
  uint64_t delivered_bytes() const { return delivered_; }

 private:
  // `found`: the microphone was there already.
  bool FindOrInstallDevice(bool& found);
  bool OpenDecoder();
  void PlayerThread();
  // Decodes one packet and writes every frame it gives; the bytes written, or -1.
  int DecodeAndDeliver(const std::vector<uint8_t>& packet);

  platform::audio::AudioSystem* audio_;
  std::unique_ptr<platform::audio::PlaybackStream> playback_;
  zvff::CodecContextPtr decoder_;
  zvff::FramePtr frame_;
  zvff::PacketPtr packet_;
  std::vector<uint8_t> converted_;
  // The sink's clock taken out of what it plays, so the viewer's microphone keeps its delay (clock_match.h).
  zvaudio::RateMatch rate_match_;
  std::vector<uint8_t> matched_;
  bool clock_logged_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::vector<uint8_t>> queue_;
  zvaudio::StandingBacklog live_backlog_{kStandingLivePackets, kStandingWindowPackets};  // under mu_
  std::atomic<bool> decoder_ready_{false};
  std::atomic<bool> mic_on_{false};
  std::atomic<bool> abort_{false};
  std::atomic<uint64_t> delivered_{0};
  std::thread thread_;
};

}  // namespace host
