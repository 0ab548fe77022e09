// The host's side of a device import on arbitrary viewer answers: the operation header, the device
// record, and the answers to the descriptor requests the host makes before it plugs the device into
// the (fake) virtual host controller.
#include <cstddef>
#include <cstdint>

#include "host/usb/usb_ip_client.h"
#include "platform/usb/fake_vhci.h"
#include "tests/support/byte_queue.h"
#include "tests/unit/host/usb/usb_test_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  zvtest::ByteQueue to_host, to_viewer;
  // The answers come in the pieces the input's first bytes ask for, as a channel delivers them.
  size_t at = 0;
  while (at < size) {
    const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 64);
    to_host.Put(zvtest::ByteQueue::Bytes(data + at, data + at + piece));
    at += piece;
  }
  to_host.Close();
  host::QueueReaderWriter rw(to_host, to_viewer);
  platform::usb::FakeVhciController vhci(2);
  {
    host::UsbIpClient client(vhci);
    client.SetP2PUsbReaderWriter(&rw);
    if (client.AttachDevice("1-2") == 0) client.Detach("0");
  }
  to_viewer.Close();
  return 0;
}
