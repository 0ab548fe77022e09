#pragma once
// The microphone packets from the session service on the redirect port: waits until the viewer
// switches the microphone on, then reads 60 (keep-alive), 99 (16-byte record, packet) and skips other
// bytes, queueing each packet for the player. The viewer's switch reaches the player through it. Ends
// when its socket closes or Stop is called (which closes the socket and sets the event).
#include <atomic>
#include <functional>
#include <thread>

#include "base/event.h"
#include "common/protocol/channel.h"
#include "host/app/host_interfaces.h"
#include "host/services/microphone/mic_to_mic_audio_decoder_and_player.h"

namespace host {

class RedirectMicReceiver final : public IMicrophonePlayer {
 public:
  static constexpr uint8_t kKeepAlive = 60;
  static constexpr uint8_t kMicPacket = 99;
  static constexpr uint32_t kMaxPacket = 3000000;

  // `close_socket` releases a blocked read (the socket's shutdown). `open_socket` connects the stream's
  // socket on the receiver's thread, first of all; false when no socket could be made, which ends it.
  RedirectMicReceiver(protocol::ByteStream* stream, MicToMicAudioDecoderAndPlayer* player,
                      std::function<void()> close_socket = {}, std::function<bool()> open_socket = {});
  ~RedirectMicReceiver() override;

  void Start();
  void Stop();
  // The viewer's message 97: '1' on, '0' off.
  void SetVirtualMicState(int on) override;
  // The player alone: hiding it leaves the viewer's switch, and so the reading of packets, as it was.
  IMicrophonePlayer* Device() override { return player_; }
  // The loop; returns when stopped or the socket has closed.
  void Run();
  int packets_queued() const { return packets_queued_; }

 private:
  protocol::ByteStream* stream_;
  MicToMicAudioDecoderAndPlayer* player_;
  std::function<void()> close_socket_;
  std::function<bool()> open_socket_;
  std::atomic<bool> running_{true};
  std::atomic<bool> enabled_{false};
  std::atomic<char> last_state_{'0'};  // the viewer's last switch, as its message carries it
  std::atomic<int> packets_queued_{0};
  base::Event event_{base::ResetKind::kAuto, true};
  std::thread thread_;
};

}  // namespace host
