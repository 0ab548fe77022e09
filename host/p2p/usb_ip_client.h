#pragma once
// The host's USB/IP client as the peer-to-peer listener uses it: attach the device the viewer offers
// over the USB channel, detach it. The client itself belongs to USB redirection; a build without it
// has none, and the listener then only logs.
#include <cstdint>
#include <string>

namespace host {

class IP2PUsbReaderWriter;

class IUsbIpClient {
 public:
  virtual ~IUsbIpClient() = default;
  // The channels' reader and writer the client's USB traffic goes through.
  virtual void SetP2PUsbReaderWriter(IP2PUsbReaderWriter* reader_writer) = 0;
  virtual bool AttachDevice(const std::string& viewer_address, const std::string& bus_id, int arg1, int arg2,
                            int64_t usb_stream_handle) = 0;
  virtual bool DetachDevice(const std::string& port) = 0;
};

}  // namespace host
