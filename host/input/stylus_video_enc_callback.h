#pragma once
// What the stylus channel needs of the encoding object: the stylus peer-to-peer channel (channel 2)
// and the viewed monitor's position.
#include <cstdint>

namespace host {

inline constexpr int kStylusP2PChannel = 2;

class IstylusVideoEncCallbk {
 public:
  virtual bool IsStylusP2PConnected() = 0;
  virtual int32_t WriteP2PChannel(const uint8_t* data, int64_t length, int channel) = 0;
  // Waits for `length` bytes on the channel; false when none came (the channel ended).
  virtual bool ReadP2PChannel(int64_t length, int channel) = 0;
  virtual const uint8_t* GetP2PReadBuffer(int channel) = 0;
  virtual int64_t GetP2PReadLength(int channel) = 0;
  virtual int GetAttachedMonitorCount() = 0;
  virtual int32_t GetMonitorLeft() = 0;
  virtual int32_t GetMonitorTop() = 0;

 protected:
  ~IstylusVideoEncCallbk() = default;
};

}  // namespace host
