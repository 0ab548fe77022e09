#pragma once
// The host's USB/IP client: one per process, created on the viewer's first bus id. It imports the
// device over peer-to-peer channel 1 and plugs it into the virtual controller. Attach and detach are
// serialised: a detach waits for an attach in progress, and an attach while a device is plugged in is
// refused.
#include <memory>
#include <mutex>
#include <string>

#include "host/p2p/usb_ip_client.h"
#include "host/usb/usb_ip_attacher.h"
#include "host/usb/usbip_host_channel.h"

namespace host {

class UsbIpClient final : public IUsbIpClient {
 public:
  explicit UsbIpClient(platform::usb::VhciController& vhci);
  ~UsbIpClient() override;

  void SetP2PUsbReaderWriter(IP2PUsbReaderWriter* reader_writer) override;
  // The session's attach: only the bus id matters on the peer-to-peer route.
  bool AttachDevice(const std::string& viewer_address, const std::string& bus_id, int arg1, int arg2,
                    int64_t usb_stream_handle) override;
  bool DetachDevice(const std::string& port) override { return Detach(port) == 0; }

  // The attacher's results (see UsbIpAttacher).
  int AttachDevice(const std::string& bus_id);
  int Detach(const std::string& port);

  UsbIpAttacher& attacher() { return *attacher_; }
  UsbipHostChannel& channel() { return channel_; }

 private:
  UsbipHostChannel channel_;
  std::mutex attach_mu_;
  std::unique_ptr<UsbIpAttacher> attacher_;  // before the channel goes: its forwarding reads it
};

}  // namespace host
