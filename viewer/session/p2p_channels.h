#pragma once
// The session's peer-to-peer channels over the library: one channel object per channel number (main,
// USB, stylus), replaced when the session starts that channel again.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "common/p2p/p2p_session.h"
#include "viewer/ports/session_services.h"

namespace viewer {

// The STUN server named to the library: [General Settings] stun_server of the settings file.
inline constexpr const char* kDefaultStunServer = "stun.zovizuvo.com";

class P2PChannels final : public IP2PService {
 public:
  explicit P2PChannels(base::Clock* clock = nullptr) : clock_(clock) {}
  ~P2PChannels() override;

  void DetachMainChannel() override;
  void StartP2PConnection(ZAVClientConnection& session, int channel) override;
  common::P2PSession* Channel(int channel) override;
  std::shared_ptr<common::P2PSession> SharedChannel(int channel) override;
  void CloseAll() override;

 private:
  base::Clock* const clock_;
  std::mutex mu_;
  std::array<std::shared_ptr<common::P2PSession>, 3> channels_;
};

}  // namespace viewer
