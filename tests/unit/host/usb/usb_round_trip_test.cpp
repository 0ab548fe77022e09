// The viewer's USB/IP server with a scripted device on one end of an in-memory peer-to-peer channel,
// the host's client on the other, and the in-memory controller playing URBs against the replies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/byte_order.h"
#include "host/usb/usb_ip_client.h"
#include "platform/usb/fake_usb_backend.h"
#include "platform/usb/fake_vhci.h"
#include "platform/usb/scripted_usb_device.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/usb/usb_test_channel.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"
#include "viewer/input/usb/usbip_server.h"

namespace host {
namespace {

using platform::usb::FakeUsbBackend;
using platform::usb::FakeVhciController;
using Step = FakeVhciController::Step;

class QueueP2P final : public protocol::P2PChannel {
 public:
  QueueP2P(zvtest::ByteQueue& in, zvtest::ByteQueue& out) : in_(in), out_(out) {}
  bool IsConnected() const override { return !in_.closed(); }
  int WriteData(protocol::ByteView d) override {
    out_.Put(Bytes(d.begin(), d.end()));
    return static_cast<int>(d.size());
  }
  std::optional<Bytes> ReadData(size_t n) override { return in_.TakeExact(n); }

 private:
  zvtest::ByteQueue& in_;
  zvtest::ByteQueue& out_;
};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// A request as the controller hands it over, in host order.
Bytes Submit(uint32_t seq, uint32_t devid, uint32_t dir, uint32_t ep, const Bytes& out, uint32_t in_length,
             const std::vector<uint32_t>& packets = {}, const Bytes& setup = {}) {
  Bytes b(48, 0);
  base::WriteLE32(&b[0], 1);
  base::WriteLE32(&b[4], seq);
  base::WriteLE32(&b[8], devid);
  base::WriteLE32(&b[12], dir);
  base::WriteLE32(&b[16], ep);
  base::WriteLE32(&b[24], dir == 0 ? static_cast<uint32_t>(out.size()) : in_length);
  base::WriteLE32(&b[32], static_cast<uint32_t>(packets.size()));
  std::copy(setup.begin(), setup.end(), b.begin() + 40);
  b.insert(b.end(), out.begin(), out.end());
  uint32_t offset = 0;
  for (uint32_t len : packets) {
    uint8_t d[16] = {};
    base::WriteLE32(d, offset);
    base::WriteLE32(d + 4, len);
    b.insert(b.end(), d, d + 16);
    offset += len;
  }
  return b;
}

// The reply a device gives: the request's identity, the status, the length done, the data read and the
// packets' outcomes.
Bytes Reply(const Bytes& submit, uint32_t actual, const Bytes& data, const std::vector<uint32_t>& packets = {}) {
  Bytes r(48, 0);
  base::WriteLE32(&r[0], 3);
  std::copy(submit.begin() + 4, submit.begin() + 20, r.begin() + 4);
  base::WriteLE32(&r[24], actual);
  base::WriteLE32(&r[32], static_cast<uint32_t>(packets.size()));
  r.insert(r.end(), data.begin(), data.end());
  uint32_t offset = 0;
  for (uint32_t len : packets) {
    uint8_t d[16] = {};
    base::WriteLE32(d, offset);
    base::WriteLE32(d + 4, len);
    base::WriteLE32(d + 8, len);
    r.insert(r.end(), d, d + 16);
    offset += len;
  }
  return r;
}

class UsbRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", true, 3));
    std::ofstream(dir_.File("usb.ids")) << "1234  Scripted Devices\n";
    server_ = std::make_unique<viewer::usb::UsbipServer>(dir_.File("ZAVSettings.ini"), dir_.path(), backend_);
    for (const auto& d : server_->devices().EnumerateWithDevno())
      if (d.entry.stub_bound) {
        busid_ = "1-" + std::to_string(d.devnum);
        devid_ = 1u << 16 | d.devnum;
      }
    ASSERT_FALSE(busid_.empty());
    server_->SetMsgHandler({});
    server_->SetP2PSessionCallback(&p2p_, &p2p_lock_);
    server_->SetBindStatus(1);
    server_->StartUdpListener();
    client_ = std::make_unique<UsbIpClient>(vhci_);
    client_->SetP2PUsbReaderWriter(&rw_);
  }
  void TearDown() override {
    server_->SetBindStatus(0);
    to_viewer_.Close();
    to_host_.Close();
    client_.reset();
    server_.reset();
  }
  // Waits for a condition the threads bring about; false after a limit far above any normal run.
  template <typename F>
  bool WaitFor(F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  zvtest::TempDir dir_;
  viewer::usb::UsbLogCapture log_{dir_.File("ZovizuvoUSBHostUDP.txt")};
  FakeUsbBackend backend_;
  std::unique_ptr<viewer::usb::UsbipServer> server_;
  std::string busid_;
  uint32_t devid_ = 0;
  zvtest::ByteQueue to_viewer_, to_host_;
  QueueP2P p2p_{to_viewer_, to_host_};
  std::mutex p2p_lock_;
  QueueReaderWriter rw_{to_host_, to_viewer_};
  FakeVhciController vhci_{8};
  std::unique_ptr<UsbIpClient> client_;
};

TEST_F(UsbRoundTripTest, ImportedDeviceAnswersEveryKindOfUrbThenDetaches) {
  const platform::usb::ScriptedUsbDevice reference(0x1234, 0x5678);
  const Bytes& device = reference.device_descriptor();
  const Bytes& config = reference.configuration_descriptor();

  std::vector<Step> steps;
  const Bytes get_device = Submit(1, devid_, 1, 0, {}, 18, {}, {0x80, 6, 0, 1, 0, 0, 18, 0});
  steps.push_back({get_device, Reply(get_device, 18, device)});
  const Bytes out = Pattern(3000, 3);
  const Bytes bulk_out = Submit(2, devid_, 0, 1, out, 0);
  steps.push_back({bulk_out, Reply(bulk_out, 3000, {})});
  const Bytes bulk_in = Submit(3, devid_, 1, 1, {}, 3000);
  steps.push_back({bulk_in, Reply(bulk_in, 3000, out)});
  const Bytes iso_out = Submit(4, devid_, 0, 2, Pattern(300, 9), 0, {100, 100, 100});
  steps.push_back({iso_out, Reply(iso_out, 300, {}, {100, 100, 100})});
  Bytes counted;
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 64; ++k) counted.push_back(static_cast<uint8_t>(p * 31 + k));
  const Bytes iso_in = Submit(5, devid_, 1, 2, {}, 192, {64, 64, 64});
  steps.push_back({iso_in, Reply(iso_in, 192, counted, {64, 64, 64})});
  const Bytes waiting_in = Submit(6, devid_, 1, 1, {}, 512);
  steps.push_back({waiting_in, {}});
  Bytes unlink(48, 0);
  base::WriteLE32(&unlink[0], 2);
  base::WriteLE32(&unlink[4], 7);
  base::WriteLE32(&unlink[8], devid_);
  base::WriteLE32(&unlink[20], 6);
  Bytes unlinked(48, 0);
  base::WriteLE32(&unlinked[0], 4);
  std::copy(unlink.begin() + 4, unlink.begin() + 20, unlinked.begin() + 4);
  base::WriteLE32(&unlinked[20], static_cast<uint32_t>(-ECONNRESET));
  steps.push_back({unlink, unlinked});
  vhci_.SetScript(steps);

  ASSERT_EQ(client_->AttachDevice(busid_), 0);
  const std::vector<Bytes> records = vhci_.records();
  ASSERT_EQ(records.size(), 1u);
  const Bytes& record = records[0];
  ASSERT_EQ(record.size(), 287 + config.size());
  EXPECT_EQ(Bytes(record.begin() + 266, record.begin() + 284), device);
  EXPECT_EQ(Bytes(record.begin() + 284, record.begin() + 284 + static_cast<long>(config.size())), config);

  ASSERT_TRUE(vhci_.WaitScriptEnd(60'000));
  EXPECT_EQ(vhci_.mismatches(), "");
  // PDUs past the first 1024 bytes made the host's buffers grow.
  EXPECT_GT(client_->attacher().forwarder().stats().largest_buffer, 1024u);

  const std::string before = log_.Text();
  EXPECT_EQ(client_->Detach("3240"), 0);
  const std::string lines = log_.Text().substr(before.size());
  for (const char* l : {"USB :usbip_forward DetachDriver started", "USB :CTRL-C received\n", "USB :USB_FORWARD exited",
                        "USB :DETACH port 0 is succesfully detached\n"})
    EXPECT_NE(lines.find(l), std::string::npos) << l << "\n" << lines;
  EXPECT_TRUE(vhci_.plugged_ports().empty());
}

TEST_F(UsbRoundTripTest, ChannelClosedMidForwardingEndsTheLoopAndUnplugs) {
  ASSERT_EQ(client_->AttachDevice(busid_), 0);
  ASSERT_EQ(vhci_.plugged_ports(), std::vector<int>{0});
  ASSERT_TRUE(WaitFor([&] { return client_->attacher().forwarder().running(); }));
  const uint64_t reads_before = rw_.reads();
  to_host_.Close();
  ASSERT_TRUE(WaitFor([&] { return vhci_.plugged_ports().empty() && client_->attacher().plugged_port() == -1; }));
  EXPECT_LE(rw_.reads() - reads_before, static_cast<uint64_t>(UsbipHostChannel::kMaxFailedReads) + 1);
  EXPECT_NE(log_.Text().find("USB :forwarding ended without a detach: unplugging port 0"), std::string::npos);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// With the kernel's controller the same import plugs the scripted device into vhci-hcd, and the
// usbip tool lists the port in use.
TEST(KernelVhci, ScriptedDeviceShowsAsAPortInUse) {
  if (!std::filesystem::exists("/sys/devices/platform/vhci_hcd.0/attach"))
    GTEST_SKIP() << "vhci-hcd is not loaded on this machine";
  if (::geteuid() != 0) GTEST_SKIP() << "attaching to vhci-hcd needs root";
  if (zvtest::RunCommand({"sh", "-c", "command -v usbip"}).exit_code != 0) GTEST_SKIP() << "the usbip tool is missing";
  zvtest::TempDir dir;
  viewer::usb::UsbLogCapture log(dir.File("usb.txt"));
  FakeUsbBackend backend;
  backend.AddDevice(FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", true, 3));
  std::ofstream(dir.File("usb.ids")) << "1234  Scripted Devices\n";
  zvtest::ByteQueue to_viewer, to_host;
  QueueP2P p2p(to_viewer, to_host);
  std::mutex lock;
  QueueReaderWriter rw(to_host, to_viewer);
  auto vhci = platform::usb::MakeSysfsVhciController();
  {
    viewer::usb::UsbipServer server(dir.File("ZAVSettings.ini"), dir.path(), backend);
    std::string busid;
    for (const auto& d : server.devices().EnumerateWithDevno())
      if (d.entry.stub_bound) busid = "1-" + std::to_string(d.devnum);
    server.SetMsgHandler({});
    server.SetP2PSessionCallback(&p2p, &lock);
    server.SetBindStatus(1);
    server.StartUdpListener();
    UsbIpClient client(*vhci);
    client.SetP2PUsbReaderWriter(&rw);
    ASSERT_EQ(client.AttachDevice(busid), 0) << log.Text();
    const int port = client.attacher().plugged_port();
    char want[32];
    std::snprintf(want, sizeof want, "Port %02d: <Port in Use>", port);
    EXPECT_NE(zvtest::RunCommand({"usbip", "port"}).out.find(want), std::string::npos);
    EXPECT_EQ(client.Detach("3240"), 0);
    server.SetBindStatus(0);
    to_viewer.Close();
    to_host.Close();
  }
}

}  // namespace
}  // namespace host
