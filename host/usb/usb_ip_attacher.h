#pragma once
// The attach and the detach of the host's USB/IP client: imports the device the viewer exports over
// the channel, builds the plug-in record from four descriptor requests, plugs it into the virtual
// controller and forwards its URBs on a thread of its own until it is detached or gone. The caller
// serialises Attach and Detach.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/usbip/urb_forwarder.h"
#include "common/usbip/usbip_records.h"
#include "host/usb/usbip_host_channel.h"
#include "platform/usb/vhci.h"

namespace host {

class UsbIpAttacher {
 public:
  // The plug-in record's bytes besides the configuration descriptor, and where its fields are.
  static constexpr size_t kPluginFixedSize = 287;
  static constexpr size_t kPortAt = 8, kDeviceDescriptorAt = 266, kConfigAt = 284;
  // The first descriptor request's sequence number.
  static constexpr uint32_t kFirstDescriptorSeqnum = 0x07FFFFFF;
  // Bounds on the wait for the import reply: headers read, and the wait for each.
  static constexpr int kImportReplyReads = 8;
  static constexpr int64_t kImportReplyWaitMs = 30'000;

  UsbIpAttacher(UsbipHostChannel& channel, platform::usb::VhciController& vhci);
  ~UsbIpAttacher();
  UsbIpAttacher(const UsbIpAttacher&) = delete;
  UsbIpAttacher& operator=(const UsbIpAttacher&) = delete;

  // 0 plugged in and forwarding, 3 the import or the plug-in failed (or a device is plugged in already),
  // -1 the forwarding could not be started.
  int Attach(const std::string& bus_id);
  // 0 done, 1 the port text is not a number, 2 no controller, 3 the controller refused. "*" is every
  // port; kAttachedPortText is the port this client plugged in.
  int Detach(const std::string& port_text);
  // Asks the running forwarding to stop.
  void DetachDriver();

  // The port of the device plugged in, or -1.
  int plugged_port() const { return plugged_port_.load(); }
  usbip::UsbipForwarder& forwarder() { return forwarder_; }

  // The text the session passes when it names no port.
  static constexpr const char* kAttachedPortText = "3240";

 private:
  int request_import(const std::string& bus_id, std::unique_ptr<platform::usb::VhciDevice>& handle);
  std::optional<std::vector<uint8_t>> build_pluginfo(uint32_t devid);
  int fetch_descriptor(uint8_t type, uint32_t devid, uint8_t* buffer, uint16_t wanted);
  int fetch_device_descriptor(uint32_t devid, uint8_t* buffer) { return fetch_descriptor(1, devid, buffer, 18); }
  int fetch_conf_descriptor(uint32_t devid, uint8_t* buffer, uint16_t& length);
  int import_device(std::vector<uint8_t>& record, uint32_t speed, std::unique_ptr<platform::usb::VhciDevice>& handle);
  std::unique_ptr<platform::usb::VhciDevice> open_vhci_device();
  int usbip_vhci_attach_device(platform::usb::VhciDevice& handle, std::vector<uint8_t>& record, uint32_t speed);
  int unplug_vhci_port(platform::usb::VhciDevice& handle, int port);
  int SendUsbipOpHeader(uint16_t code, uint32_t status);
  int RecvUsbipOpHeader(uint16_t& code, uint32_t& status, int64_t timeout_ms);
  void forwarding_work(std::unique_ptr<platform::usb::VhciDevice> handle, int port);
  void JoinForwarding();

  UsbipHostChannel& channel_;
  platform::usb::VhciController& vhci_;
  usbip::UrbDirectionTable table_;
  usbip::UsbipForwarder forwarder_{table_};
  uint32_t next_seqnum_ = kFirstDescriptorSeqnum;  // the attach thread's only
  std::atomic<int> plugged_port_{-1};
  std::atomic<bool> detaching_{false};
  std::thread forward_thread_;
};

}  // namespace host
