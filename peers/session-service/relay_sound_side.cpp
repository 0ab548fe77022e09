#include "peers/session-service/relay_sound_side.h"

#include "peers/session-service/relay_file_transfer_side.h"

#include <vector>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/logger.h"
#include "common/protocol/framing.h"
#include "common/protocol/protocol_limits.h"
#include "common/protocol/records.h"

namespace session_service {

namespace {
constexpr uint8_t kSoundFrame = 'A';
constexpr uint8_t kKeepAlive = '<';
constexpr int64_t kReopenPauseMs = 200;
}  // namespace

std::string SoundChannelUrl(const std::string& main_url) { return SideChannelUrl(main_url, "_rs"); }

RelaySoundSide::RelaySoundSide(RelaySide sound_side, protocol::SocketStream& local)
    : side_(std::move(sound_side)), local_(local) {}

RelaySoundSide::~RelaySoundSide() { Stop(); }

void RelaySoundSide::Start() {
  channel_thread_ = std::thread([this] { ChannelLoop(); });
  host_sound_thread_ = std::thread([this] { HostSoundLoop(); });
}

void RelaySoundSide::Stop() {
  stop_ = true;
  {
    std::lock_guard lock(mu_);
    if (current_) current_->Close();
  }
  local_.Shutdown();
  if (channel_thread_.joinable()) channel_thread_.join();
  if (host_sound_thread_.joinable()) host_sound_thread_.join();
}

bool RelaySoundSide::SendToViewer(std::initializer_list<protocol::ByteView> pieces) {
  // One frame's messages go to one channel, in order.
  std::lock_guard lock(mu_);
  if (!current_) return false;
  for (const auto& piece : pieces)
    if (!piece.empty() && !current_->Send(piece)) return false;
  return true;
}

// One channel at a time: waits at the relay for the viewer's side, then joins what the viewer sends
// (its microphone packets) into the local stream until either side leaves.
void RelaySoundSide::ChannelLoop() {
  while (!stop_) {
    auto channel = RelayHostChannel::Open(side_, stop_);
    if (!channel) {
      base::GetClock().SleepMs(kReopenPauseMs);
      continue;
    }
    WriteLog(0, "SERVICE : relay : sound channel joined");
    {
      std::lock_guard lock(mu_);
      if (stop_) break;
      current_ = channel.get();
    }
    while (auto m = channel->Next(INT64_MAX / 4)) {
      if (!m->empty() && protocol::WriteExact(local_, *m) < 0) break;
    }
    {
      std::lock_guard lock(mu_);
      current_ = nullptr;
    }
    channel->Close();
    WriteLog(0, "SERVICE : relay : sound channel ended");
  }
}

// The host's sound stream cut into the viewer reader's messages. A frame that cannot be read whole,
// or a type this stream never carries, ends the reading: the stream would be out of step.
void RelaySoundSide::HostSoundLoop() {
  std::vector<uint8_t> data;
  for (;;) {
    uint8_t type = 0;
    if (protocol::ReadExact(local_, std::span<uint8_t>(&type, 1)) <= 0) break;
    if (type == kKeepAlive) continue;  // the relay keeps the channel; the viewer skips it anyway
    if (type != kSoundFrame) {
      WriteLog(1, "SERVICE : relay : sound stream type %d unknown; the sound side ends", type);
      break;
    }
    uint8_t header[protocol::DataLengthAndTimeStampStruct::kSize];
    if (protocol::ReadExact(local_, header) <= 0) break;
    const uint32_t length = base::ReadLE32(header);
    if (length > protocol::kMaxSoundFrame) {
      WriteLog(1, "SERVICE : relay : sound frame of %u bytes refused", length);
      break;
    }
    data.resize(length);
    if (length > 0 && protocol::ReadExact(local_, data) <= 0) break;
    // While no viewer is joined the frame is dropped: sound is only worth playing now.
    SendToViewer({protocol::ByteView(&type, 1), protocol::ByteView(header), protocol::ByteView(data.data(), length)});
  }
}

}  // namespace session_service
