// End to end bulk throughput of an imported device: the in-memory controller on the host plays 64 KiB
// bulk OUT and IN URBs, the host's client forwards them over an in-memory peer-to-peer channel to the
// viewer's server, whose forwarding hands them to the scripted device. MB/s of URB data both ways.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "base/byte_order.h"
#include "common/usbip/usb_log.h"
#include "host/usb/usb_ip_client.h"
#include "platform/usb/fake_usb_backend.h"
#include "platform/usb/fake_vhci.h"
#include "tests/support/byte_queue.h"
#include "tests/support/queue_channels.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/usb/usb_test_channel.h"
#include "viewer/input/usb/usbip_server.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Submit(uint32_t seq, uint32_t dir, const Bytes& out, uint32_t in_length) {
  Bytes b(48, 0);
  base::WriteLE32(&b[0], 1);
  base::WriteLE32(&b[4], seq);
  base::WriteLE32(&b[12], dir);
  base::WriteLE32(&b[16], 1);
  base::WriteLE32(&b[24], dir == 0 ? static_cast<uint32_t>(out.size()) : in_length);
  b.insert(b.end(), out.begin(), out.end());
  return b;
}

Bytes Reply(const Bytes& submit, uint32_t actual, const Bytes& data) {
  Bytes r(48, 0);
  base::WriteLE32(&r[0], 3);
  std::copy(submit.begin() + 4, submit.begin() + 20, r.begin() + 4);
  base::WriteLE32(&r[24], actual);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

}  // namespace

int main() {
  constexpr size_t kUrb = 64 * 1024;
  constexpr int kRounds = 400;
  zvtest::TempDir dir;
  usbip::CreateUsbLogger(dir.File("usb.txt"), false);
  platform::usb::FakeUsbBackend backend;
  backend.AddDevice(platform::usb::FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", true, 3));
  std::ofstream(dir.File("usb.ids")) << "1234  Scripted Devices\n";
  zvtest::ByteQueue to_viewer, to_host;
  zvtest::QueueP2P p2p(to_viewer, to_host);
  std::mutex lock;
  host::QueueReaderWriter rw(to_host, to_viewer);
  platform::usb::FakeVhciController vhci;
  double mbs = 0;
  {
    viewer::usb::UsbipServer server(dir.File("ZAVSettings.ini"), dir.path(), backend);
    std::string busid;
    for (const auto& d : server.devices().EnumerateWithDevno())
      if (d.entry.stub_bound) busid = "1-" + std::to_string(d.devnum);
    server.SetMsgHandler({});
    server.SetP2PSessionCallback(&p2p, &lock, nullptr);  // the bench owns the channel
    server.SetBindStatus(1);
    server.StartUdpListener();

    std::vector<platform::usb::FakeVhciController::Step> steps;
    for (int i = 0; i < kRounds; ++i) {
      Bytes data(kUrb, static_cast<uint8_t>(i));
      const Bytes out = Submit(2 * i + 1, 0, data, 0);
      steps.push_back({out, Reply(out, kUrb, {})});
      const Bytes in = Submit(2 * i + 2, 1, {}, kUrb);
      steps.push_back({in, Reply(in, kUrb, data)});
    }
    vhci.SetScript(std::move(steps));
    host::UsbIpClient client(vhci);
    client.SetP2PUsbReaderWriter(&rw);
    const auto start = std::chrono::steady_clock::now();
    if (client.AttachDevice(busid) != 0 || !vhci.WaitScriptEnd(600'000) || !vhci.mismatches().empty()) {
      std::fprintf(stderr, "round trip failed: %s\n", vhci.mismatches().c_str());
      return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mbs = 2.0 * kRounds * kUrb / s / 1e6;
    client.Detach("3240");
    server.SetBindStatus(0);
    to_viewer.Close();
    to_host.Close();
  }
  std::printf("host client to viewer server, in-memory peer-to-peer channel, 64 KiB bulk URBs OUT and IN: %.0f MB/s\n", mbs);
  return 0;
}
