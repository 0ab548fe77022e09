#pragma once
// The stylus channel's view of the encoding object: the stylus peer-to-peer channel of the viewer link
// and the captured monitor's position.
#include "host/app/host_displays.h"
#include "host/input/stylus_video_enc_callback.h"
#include "host/p2p/p2p_viewer_link.h"

namespace host {

class StylusEncodingLink final : public IstylusVideoEncCallbk {
 public:
  StylusEncodingLink(P2PViewerLink* link, HostDisplays& displays) : link_(link), displays_(displays) {}

  bool IsStylusP2PConnected() override { return link_ && link_->IsStylusP2PConnected(); }
  int32_t WriteP2PChannel(const uint8_t* data, int64_t length, int channel) override {
    return link_ ? link_->WriteRawToChannel(data, length, channel) : 0;
  }
  bool ReadP2PChannel(int64_t length, int channel) override { return link_ && link_->ReadFromChannel(length, channel); }
  const uint8_t* GetP2PReadBuffer(int channel) override { return link_ ? link_->GetLastReadData(channel) : nullptr; }
  int64_t GetP2PReadLength(int channel) override { return link_ ? link_->GetLastReadLength(channel) : 0; }
  int GetAttachedMonitorCount() override { return displays_.GetAttachedMonitorCount(); }
  int32_t GetMonitorLeft() override { return Area().left; }
  int32_t GetMonitorTop() override { return Area().top; }

 private:
  MonitorEntry Area() {
    MonitorEntry area;
    displays_.GetCapturedArea(area);
    return area;
  }
  P2PViewerLink* link_;
  HostDisplays& displays_;
};

}  // namespace host
