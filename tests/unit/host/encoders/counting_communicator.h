#pragma once
// A grabber's communicator that is always running, has nothing to say about the desktop, and counts
// the frames the encoder reports done.
#include <cstdint>
#include <utility>
#include <vector>

#include "host/encoding/video_encoding_communicator.h"

namespace host {

class CountingCommunicator final : public IVideoEncodingCommunicator {
 public:
  bool IsRunning() override { return true; }
  void NotifyFrameEncoded() override { ++frames_done; }
  bool SwitchToInputDesktop() override { return true; }
  bool IsDebugLogEnabled() override { return false; }
  void OnIntelCaptureDone() override {}
  void OnNvidiaCaptureDone() override {}
  void SavePreviousScreenSize() override {}
  bool ReturnPacingCredit() override { return false; }
  bool GetSwitchMonitorState() override { return false; }
  bool IsResolutionChanging() override { return false; }
  bool IsCapturePaused() override { return false; }
  bool IsAbove1080p() override { return false; }
  int32_t GetCodecType() override { return 0; }
  void SetCodecType(int32_t) override {}
  void SetBitBltCapture(bool) override {}
  bool GetSignOutState() override { return false; }
  void SetEncWidthAndHeight(int, int, bool) override {}
  std::vector<std::pair<int, int>> GetMonitorSizeList() override { return {}; }
  int frames_done = 0;
};

}  // namespace host
