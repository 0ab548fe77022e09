#pragma once
// The relay session's sound channel: opened on demand, retried 5 s apart with the host asked (message
// 66) to open its side again, given up after the eleventh refusal, handed to the message handler's
// sound listener once the relay has joined both sides.
#include <cstdint>
#include <functional>
#include <string>

namespace viewer {

// One attempt's channel as the relay answered it.
struct SoundChannelAttempt {
  std::string reply;                 // the relay's first answer
  std::function<void()> hand_over;   // to the handler's sound listener (joined)
  std::function<void()> close;       // closed and forgotten (refused)
};

struct RemoteSoundContext {
  int32_t host_os = 1, host_build = 0;
  std::string reconnect_text;
  std::function<SoundChannelAttempt(const std::string& unique_host_id)> open;
  std::function<int()> send_restart;       // message 66 with body "1"; negative when the write failed
  std::function<void()> on_write_failed;   // the session's lost-connection handling
  std::function<bool(int64_t ms)> sleep;   // true when the session stops
};

// " ", or the reconnect text for Windows hosts of build 7680 to 7684.
std::string SoundUniqueHostId(int32_t host_os, int32_t host_build, const std::string& reconnect_text);

// True when the channel was handed over.
bool RunRemoteSoundChannel(const RemoteSoundContext& context);

}  // namespace viewer
