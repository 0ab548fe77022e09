#pragma once
// The main peer-to-peer channel toward the viewer, reached through the encoding object.
#include "host/app/host_helper_launches.h"
#include "host/app/host_interfaces.h"

namespace host {

class HostP2PRoute final : public IViewerP2PRoute {
 public:
  explicit HostP2PRoute(IVideoEncodingControl* encoding) : encoding_(encoding) {}
  bool IsMainChannelActive() override { return encoding_ && encoding_->IsP2PActive(); }
  bool WriteMessage(uint8_t type, protocol::ByteView body) override {
    if (!IsMainChannelActive()) return false;
    encoding_->RelayToViewerOverP2P(type, body);
    return true;
  }

 private:
  IVideoEncodingControl* encoding_;
};

}  // namespace host
