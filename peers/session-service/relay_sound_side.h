#pragma once
// The service's side of the relay's sound channel for one relay session. The session relay speaks
// to a local byte stream as it does to a LAN viewer's sound socket (the host's 'A' frames and
// keep-alives out, the viewer's microphone packets in); this carries that stream over the sound
// channel (the session's machine id with "_rs"): each host frame is cut into the messages the viewer's
// sound reader takes (type byte, 16-byte record, data) and the viewer's messages are joined back into
// the stream. The channel is opened again whenever the viewer's side leaves, until the session ends;
// sound that comes while no viewer is joined is dropped.
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/protocol/socket_stream.h"
#include "peers/session-service/relay_host_channel.h"

namespace session_service {

// The sound channel's URL for the main channel's: "_rs" after the machine id.
std::string SoundChannelUrl(const std::string& main_url);

class RelaySoundSide {
 public:
  // `local` is the service's end of the stream the session relay uses as the viewer's sound socket.
  RelaySoundSide(RelaySide sound_side, protocol::SocketStream& local);
  ~RelaySoundSide();
  RelaySoundSide(const RelaySoundSide&) = delete;
  RelaySoundSide& operator=(const RelaySoundSide&) = delete;

  void Start();
  // Ends both threads; the local stream is shut down.
  void Stop();

 private:
  void ChannelLoop();
  void HostSoundLoop();
  bool SendToViewer(std::initializer_list<protocol::ByteView> pieces);

  RelaySide side_;
  protocol::SocketStream& local_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  RelayHostChannel* current_ = nullptr;  // under mu_
  std::thread channel_thread_, host_sound_thread_;
};

}  // namespace session_service
