#pragma once
// A USB device that answers URBs in host order, as the stub driver hands them over: control transfers
// on endpoint 0 (a GET_DESCRIPTOR of the configuration returns it, any other IN the device descriptor), bulk on endpoint 1 (what goes OUT comes back IN, in
// order; an IN with nothing to return waits until more arrives or it is unlinked), isochronous on
// endpoint 2 (OUT packets are taken whole; IN packets are filled with a counting pattern). An unlink of
// a waiting submit answers -ECONNRESET and drops the submit; of a finished one, 0.
// With a trace file, each request's 48-byte header is appended to it as one line of hexadecimal, in the
// byte order it travels between the peers, so a whole-session test can see what the importer asked.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/usb.h"

namespace platform::usb {

class ScriptedUsbDevice final : public StubDevice {
 public:
  static constexpr uint32_t kControlEp = 0, kBulkEp = 1, kIsoEp = 2;

  ScriptedUsbDevice(uint16_t vendor_id, uint16_t product_id, std::string trace_path = {});
  ~ScriptedUsbDevice() override;
  int fd() const override { return export_fd_; }
  bool network_order() const override { return false; }

  // The 18-byte device descriptor returned to a control IN.
  const std::vector<uint8_t>& device_descriptor() const { return descriptor_; }
  // The configuration with one interface and its three endpoints (bulk IN, bulk OUT, isochronous IN).
  const std::vector<uint8_t>& configuration_descriptor() const { return configuration_; }
  uint64_t urbs_answered() const { return answered_; }
  // Ends the device as if it were unplugged: its socket closes.
  void Unplug();

 private:
  struct Pending {
    std::vector<uint8_t> header;  // 48 bytes, host order
    int32_t length = 0;
  };
  void Run();
  bool ReadExact(uint8_t* p, size_t n);
  bool Send(const std::vector<uint8_t>& bytes);
  void ServeWaitingBulkIn();
  void Trace(const uint8_t* header);
  std::vector<uint8_t> Reply(const uint8_t* submit, int32_t status, const std::vector<uint8_t>& data,
                             const std::vector<uint8_t>& iso, int32_t packets);

  std::vector<uint8_t> descriptor_;
  std::vector<uint8_t> configuration_;
  const std::string trace_path_;
  int export_fd_ = -1, device_fd_ = -1;
  std::deque<uint8_t> bulk_;  // OUT bytes not yet returned IN
  std::deque<Pending> waiting_in_;
  std::atomic<uint64_t> answered_{0};
  std::thread thread_;
};

}  // namespace platform::usb
