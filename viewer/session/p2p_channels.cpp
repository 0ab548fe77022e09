#include "viewer/session/p2p_channels.h"

#include "base/ini.h"
#include "base/logger.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

P2PChannels::~P2PChannels() { CloseAll(); }

void P2PChannels::CloseAll() {
  for (auto& c : channels_) {
    std::shared_ptr<common::P2PSession> gone;
    {
      std::lock_guard<std::mutex> lock(mu_);
      gone = std::move(c);
    }
    if (!gone) continue;
    // A reader or writer may still share the channel past this: it must call back no more.
    gone->setP2PCallback(nullptr);
    gone->stop();
  }
}

common::P2PSession* P2PChannels::Channel(int channel) {
  if (channel < 0 || channel > 2) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  return channels_[static_cast<size_t>(channel)].get();
}

std::shared_ptr<common::P2PSession> P2PChannels::SharedChannel(int channel) {
  if (channel < 0 || channel > 2) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  return channels_[static_cast<size_t>(channel)];
}

void P2PChannels::DetachMainChannel() {
  common::P2PSession* main = Channel(common::kP2PMain);
  if (!main) return;
  main->setP2PCallback(nullptr);
  main->ClearLocalPairInfo();
  main->ClearHolePunchInProgress();
  // The connection's peer-to-peer reader may be blocked on the stream: closing it lets the reader end
  // before the connection is taken down.
  main->stop();
}

void P2PChannels::StartP2PConnection(ZAVClientConnection& session, int channel) {
  if (channel < 0 || channel > 2) return;
  // The session's USB and stylus writers use the channel under the session's lock; it forgets the old
  // one there first, so no writer is inside it or reaches it once it is freed. (The main channel's
  // reader and writers let go of it at the disconnect.)
  if (channel != common::kP2PMain) session.SetChannelSession(channel, nullptr);
  std::shared_ptr<common::P2PSession> previous;
  {
    std::lock_guard<std::mutex> lock(mu_);
    previous = std::move(channels_[static_cast<size_t>(channel)]);
  }
  if (previous) {
    base::WriteLog(1, "%s", channel == common::kP2PMain  ? "ZAVClientConnection::StartP2PConnection P2PSession destructor calling"
                            : channel == common::kP2PUsb ? "ZAVClientConnection::USB StartP2PConnectionForUSB P2PSession destructor calling"
                                                         : "REMOTE_STYLUS StartP2PConnectionForUSB P2PSession destructor calling");
    // A USB server may still hold the old channel: stopped and without a callback here, it releases
    // the holder's blocked read and is freed when the last holder lets go.
    previous->setP2PCallback(nullptr);
    previous->stop();
    previous.reset();
  }
  const std::string stun =
      base::ReadIniString(session.GetSettingsIniPath(), "General Settings", "stun_server", kDefaultStunServer, 256);
  auto fresh = std::make_shared<common::P2PSession>(channel, stun, clock_);
  common::P2PSession* raw = fresh.get();
  {
    std::lock_guard<std::mutex> lock(mu_);
    channels_[static_cast<size_t>(channel)] = std::move(fresh);
  }
  raw->setP2PCallback(&session);
}

}  // namespace viewer
