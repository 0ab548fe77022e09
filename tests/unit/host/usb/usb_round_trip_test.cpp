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
#include "tests/support/queue_channels.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/usb/usb_test_channel.h"
#include "tests/unit/host/usb/usb_urb_script.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"
#include "viewer/input/usb/usbip_server.h"

namespace host {
namespace {

using platform::usb::FakeUsbBackend;
using platform::usb::FakeVhciController;

using zvtest::QueueP2P;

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
    server_->SetP2PSessionCallback(&p2p_, &p2p_lock_, nullptr);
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
  vhci_.SetScript(EveryKindOfUrb(devid_, 0x1234, 0x5678));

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
  EXPECT_EQ(lines.find("USB :StopDataForwarding started"), std::string::npos) << lines;  // the viewer's line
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
    server.SetP2PSessionCallback(&p2p, &lock, nullptr);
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
