#pragma once
// What the hardware encoders and the encoding object's own threads ask of the encoding object.
#include <cstdint>
#include <utility>
#include <vector>

namespace host {

class IVideoEncodingCommunicator {
 public:
  virtual bool IsRunning() = 0;
  virtual void NotifyFrameEncoded() = 0;
  virtual bool SwitchToInputDesktop() = 0;
  virtual bool IsDebugLogEnabled() = 0;
  virtual void OnIntelCaptureDone() = 0;
  virtual void OnNvidiaCaptureDone() = 0;
  virtual void SavePreviousScreenSize() = 0;
  virtual bool ReturnPacingCredit() = 0;
  virtual bool GetSwitchMonitorState() = 0;
  virtual bool IsResolutionChanging() = 0;
  virtual bool IsCapturePaused() = 0;
  virtual bool IsAbove1080p() = 0;
  virtual int32_t GetCodecType() = 0;
  virtual void SetCodecType(int32_t codec) = 0;
  virtual void SetBitBltCapture(bool enable) = 0;
  virtual bool GetSignOutState() = 0;
  virtual void SetEncWidthAndHeight(int width, int height, bool suppress) = 0;
  virtual std::vector<std::pair<int, int>> GetMonitorSizeList() = 0;

 protected:
  ~IVideoEncodingCommunicator() = default;
};

}  // namespace host
