#include "viewer/connection/remote_sound_channel.h"

#include "base/logger.h"
#include "viewer/connection/relay_route.h"
#include "viewer/connection/zav_web_socket.h"

namespace viewer {
namespace {

constexpr int kMaxAttempts = 11;
constexpr int64_t kRetryMs = 5'000;

}  // namespace

std::string SoundUniqueHostId(int32_t host_os, int32_t host_build, const std::string& reconnect_text) {
  return host_os == 1 && host_build >= 7680 && host_build <= 7684 ? reconnect_text : " ";
}

bool RemoteSoundChannel(const RemoteSoundContext& c) {
  base::WriteLog(1, "ZAV SOUND: RemoteSoundChannel thread  Started..");
  base::WriteLog(1, "ZAV : SOUND LaunchRemoteSoundChannel before Started pairing");
  const std::string unique = SoundUniqueHostId(c.host_os, c.host_build, c.reconnect_text);
  for (int n = 1;; ++n) {
    base::WriteLog(1, "ZAV : SOUND LaunchRemoteSoundChannel Started pairing");
    SoundChannelAttempt attempt = c.open(unique);
    base::WriteLog(1, "REMOTE SOUND : Success Message %s", attempt.reply.c_str());
    if (attempt.reply.find(kJoinedMarker) != std::string::npos) {
      base::WriteLog(1, "ZAV : SOUND LaunchRemoteSoundChannel : Connected ");
      if (attempt.hand_over) attempt.hand_over();
      return true;
    }
    if (attempt.close) attempt.close();
    if (c.sleep(kRetryMs)) return false;
    if (n >= kMaxAttempts) {
      base::WriteLog(1, "SOUND websocket channel couldnot connect even after %d retries", n);
      return false;
    }
    if (c.send_restart() < 0 && c.on_write_failed) c.on_write_failed();
    base::WriteLog(1, "SOUND WEBSOCKET CHANNEL IS NOT CONNECTED...going for retry..count=%d", n);
  }
}

RelaySoundChannel::~RelaySoundChannel() {
  StopReceivingData();
  if (thread_.joinable()) thread_.join();
  CloseWebSocket();
}

bool RelaySoundChannel::Start(RemoteSoundContext context) {
  std::lock_guard lock(mu_);
  if (stopped_ || started_.exchange(true)) return false;
  thread_ = std::thread([context = std::move(context)] { RemoteSoundChannel(context); });
  return true;
}

bool RelaySoundChannel::Adopt(std::shared_ptr<ZAVWebSocket> channel) {
  std::lock_guard lock(mu_);
  if (stopped_) {
    if (channel) channel->CloseWebSocket();
    return false;
  }
  channel_ = std::move(channel);
  return true;
}

void RelaySoundChannel::Forget() {
  std::lock_guard lock(mu_);
  channel_.reset();
}

bool RelaySoundChannel::Sleep(int64_t ms) { return stop_event_.Wait(ms); }

void RelaySoundChannel::StopReceivingData() {
  std::shared_ptr<ZAVWebSocket> channel;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    channel = channel_;
  }
  stop_event_.Set();
  if (channel) channel->StopReceivingData();
}

void RelaySoundChannel::CloseWebSocket() {
  std::shared_ptr<ZAVWebSocket> channel;
  {
    std::lock_guard lock(mu_);
    channel = channel_;
  }
  if (channel) channel->CloseWebSocket();
}

}  // namespace viewer
