#pragma once
// What a peer-to-peer channel asks of the session that owns it. Called on the channel's own threads
// (hole punching, timer, restart) and on the library's callback threads, never on a window thread.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/protocol/channel.h"

namespace common {

// Peer-to-peer channel numbers.
inline constexpr int32_t kP2PMain = 0;
inline constexpr int32_t kP2PUsb = 1;
inline constexpr int32_t kP2PStylus = 2;

class IP2PSessionCallback {
 public:
  virtual bool SendPairInfoToHost(const std::string& pair_info, int32_t channel) = 0;    // 0
  virtual void P2PConnected(int32_t channel) = 0;                                        // 1
  virtual void SetChannelSession(int32_t channel, protocol::P2PChannel* session) = 0;    // 2
  // Called with no data and length 0 after a failed read or a discarded over-long block.
  virtual void processData(const uint8_t* data, size_t length, int32_t channel) = 0;     // 3
  virtual bool onP2PDisconnected(int32_t channel) = 0;                                   // 4
  virtual void StopP2PListener() = 0;                                                    // 5
  virtual bool StartP2PRestartTimer(int32_t channel) = 0;                                // 6
  virtual void startHostP2PConnect(int32_t channel) = 0;                                 // 7
  // The settings' answer to "may peer-to-peer be used": true when it may, despite the name.
  virtual bool DisableP2P() = 0;                                                       // 8
  virtual void StartP2PListener() = 0;                                                   // 9
 protected:
  ~IP2PSessionCallback() = default;
};

}  // namespace common
