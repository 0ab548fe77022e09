#include "host/usb/usb_ip_client.h"

#include "common/usbip/usb_log.h"

namespace host {

UsbIpClient::UsbIpClient(platform::usb::VhciController& vhci)
    : attacher_(std::make_unique<UsbIpAttacher>(channel_, vhci)) {}

UsbIpClient::~UsbIpClient() {
  std::lock_guard<std::mutex> g(attach_mu_);
  attacher_.reset();
}

void UsbIpClient::SetP2PUsbReaderWriter(IP2PUsbReaderWriter* reader_writer) { channel_.SetReaderWriter(reader_writer); }

bool UsbIpClient::AttachDevice(const std::string&, const std::string& bus_id, int, int, int64_t) {
  return AttachDevice(bus_id) == 0;
}

int UsbIpClient::AttachDevice(const std::string& bus_id) {
  std::lock_guard<std::mutex> g(attach_mu_);
  return attacher_->Attach(bus_id);
}

int UsbIpClient::Detach(const std::string& port) {
  std::lock_guard<std::mutex> g(attach_mu_);
  return attacher_->Detach(port);
}

}  // namespace host
