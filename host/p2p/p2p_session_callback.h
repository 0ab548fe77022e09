#pragma once
// What a host peer-to-peer channel asks of its owner (the encoding object's viewer link). Called on the
// channel's own threads and on the library's callback threads.
#include <cstdint>
#include <string>

namespace host {

// Channel numbers.
inline constexpr int kP2PMainChannel = 0;
inline constexpr int kP2PUsbChannel = 1;
inline constexpr int kP2PStylusChannel = 2;

class IP2PSessionCallback {
 public:
  virtual void onP2PHolePunchData(const std::string& pair_info, int channel) = 0;             // 1
  virtual void onP2PConnected(int64_t stream_handle, int channel) = 0;                        // 2
  virtual void onP2PDisconnected(int channel) = 0;                                            // 3
  virtual void ResumeTCP(bool from_keep_alive, bool second, int channel) = 0;                 // 4
  virtual void SendPairInfoIfRequierd(int channel) = 0;                                       // 5
  virtual bool TimerP2PRestartThreadRequired() = 0;                                           // 6
  // Null and 0 when nothing was read.
  virtual void OnP2PReadData(const uint8_t* data, int64_t length, int channel) = 0;           // 7

 protected:
  ~IP2PSessionCallback() = default;
};

}  // namespace host
