#pragma once
// The relay session's sound channel: opened on demand, retried 5 s apart with the host asked (message
// 66) to open its side again, given up after the eleventh refusal, handed to the message handler's
// sound listener once the relay has joined both sides.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/event.h"
#include "viewer/ports/session_services.h"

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
bool RemoteSoundChannel(const RemoteSoundContext& context);

class ZAVWebSocket;

// The relay connection's sound channel as the session holds it: the thread that connects it, started
// once by the first command that wants sound or the microphone, and the attempt's channel, which the
// session's clean-up closes. Destruction stops the thread's waits and joins it.
class RelaySoundChannel final : public ISessionWebSocket {
 public:
  RelaySoundChannel() = default;
  ~RelaySoundChannel() override;
  RelaySoundChannel(const RelaySoundChannel&) = delete;
  RelaySoundChannel& operator=(const RelaySoundChannel&) = delete;

  // Starts the thread; false when it was started before or the holder is stopped.
  bool Start(RemoteSoundContext context);
  bool started() const { return started_; }
  // The attempt's channel; false (and closed here) when the holder was stopped meanwhile.
  bool Adopt(std::shared_ptr<ZAVWebSocket> channel);
  void Forget();
  // Waits `ms`; true when the holder was stopped first.
  bool Sleep(int64_t ms);
  void StopReceivingData() override;
  void CloseWebSocket() override;

 private:
  std::mutex mu_;
  bool stopped_ = false;
  std::shared_ptr<ZAVWebSocket> channel_;
  std::atomic<bool> started_{false};
  base::Event stop_event_{base::ResetKind::kManual};
  std::thread thread_;
};

}  // namespace viewer
