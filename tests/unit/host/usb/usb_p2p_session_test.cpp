// The host's side of USB redirection on the peer-to-peer stand-in: the real link and listener on the
// host, scripted viewer ends of the main and the USB channel, the viewer's USB/IP server with a scripted
// device on the USB channel, and the in-memory controller playing URBs on the host.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "common/p2p/p2p_library.h"
#include "host/p2p/p2p_listener.h"
#include "host/p2p/p2p_viewer_link.h"
#include "host/usb/usb_ip_client.h"
#include "platform/usb/fake_usb_backend.h"
#include "platform/usb/fake_vhci.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/app/recording_fakes.h"
#include "tests/unit/host/usb/usb_urb_script.h"
#include "tests/unit/peers/p2p/test_peer.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"
#include "viewer/input/usb/usbip_server.h"

namespace host {
namespace {


// The viewer's end of the USB channel as the viewer's server reads and writes it.
class PeerChannel final : public protocol::P2PChannel {
 public:
  explicit PeerChannel(zvtest::TestPeer& peer) : peer_(peer) {}
  bool IsConnected() const override { return !closed_; }
  int WriteData(protocol::ByteView d) override { return peer_.Write(d.data(), d.size()) ? static_cast<int>(d.size()) : 0; }
  std::optional<Bytes> ReadData(size_t n) override {
    Bytes b(n);
    if (!peer_.ReadExact(b.data(), n)) {
      closed_ = true;
      return std::nullopt;
    }
    return b;
  }

 private:
  zvtest::TestPeer& peer_;
  std::atomic<bool> closed_{false};
};

bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class UsbOverP2PTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(common::initP2PLib(P2P_LIBRARY_DIR)); }

  void SetUp() override {
    P2PSession::ResetRetryCountForTest();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    host_socket_ = std::make_unique<ServiceSocket>(fds[0]);
    service_fd_ = fds[1];
    sender_ = std::make_unique<ServiceSender>(host_socket_.get());
    reader_ = std::thread([this] {
      uint8_t buf[4096];
      for (;;) {
        const ssize_t n = ::read(service_fd_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mu_);
        service_.insert(service_.end(), buf, buf + n);
      }
    });
    P2PLinkDeps d;
    d.service = sender_.get();
    d.has_receiver = [] { return true; };
    d.receiver_udp_frames = [] { return 7; };
    link_ = std::make_unique<P2PViewerLink>(std::move(d));
    P2PListenerDeps l;
    l.link = link_.get();
    l.encoding = &encoding_;
    l.service = sender_.get();
    l.viewer_build = 7800;
    l.is_running = [] { return true; };
    l.logon_screen = [] { return false; };
    l.settings_path = dir_.File("ZAVSettings.ini");
    dir_.Write("ZAVSettings.ini", "[ConnectedMachine]\nViewerIP=127.0.0.9\n");
    l.make_usb_client = [this]() -> std::unique_ptr<IUsbIpClient> { return std::make_unique<UsbIpClient>(vhci_); };
    listener_ = std::make_unique<P2PListener>(std::move(l));
    listener_->StartP2PListenerThread();
  }
  void TearDown() override {
    if (server_) server_->SetBindStatus(0);
    listener_->Join();
    link_->Shutdown();  // releases the client's read on the USB channel
    listener_.reset();
    if (usb_peer_) usb_peer_->Close();
    server_.reset();
    link_.reset();
    usb_peer_.reset();
    main_peer_.reset();
    host_socket_->Shutdown();
    reader_.join();
    ::close(service_fd_);
  }

  Bytes Service() {
    std::lock_guard<std::mutex> lock(mu_);
    return service_;
  }
  // The host's pairing text for a channel (message 137 or 143 to the service).
  std::string WaitPairText(uint8_t type, size_t from) {
    std::string text;
    zvtest::WaitUntil([&] {
      const Bytes s = Service();
      for (size_t i = from; i + 5 <= s.size(); ++i) {
        if (s[i] != type) continue;
        const uint32_t n = base::ReadBE32(&s[i + 1]);
        if (n == 0 || n > 4096 || i + 5 + n > s.size()) continue;
        const std::string t(s.begin() + static_cast<long>(i) + 5, s.begin() + static_cast<long>(i + 5 + n));
        if (t.find(' ') == std::string::npos || t.size() > 20) {
          text = t;
          return true;
        }
      }
      return false;
    }, 20'000);
    return text;
  }
  std::unique_ptr<zvtest::TestPeer> PairChannel(int channel, uint8_t pair_type) {
    auto peer = std::make_unique<zvtest::TestPeer>(0);
    const size_t from = Service().size();
    link_->StartHolePunchingThread(peer->PairText(), channel);
    const std::string host_text = WaitPairText(pair_type, from);
    EXPECT_FALSE(host_text.empty());
    link_->UpdateRemotePairInfoForChannel(channel);
    peer->StartConnect(host_text);
    EXPECT_GT(peer->WaitStream(20'000), 0);
    uint8_t ping[4] = {};
    EXPECT_TRUE(peer->ReadExact(ping, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ping), 4), "ping");
    EXPECT_TRUE(peer->Write("pong"));
    return peer;
  }

  zvtest::TempDir dir_;
  viewer::usb::UsbLogCapture log_{dir_.File("ZovizuvoUSBHostUDP.txt")};
  zvtest::CallLog calls_;
  zvtest::RecordingEncoding encoding_{calls_};
  platform::usb::FakeVhciController vhci_{8};
  std::unique_ptr<ServiceSocket> host_socket_;
  int service_fd_ = -1;
  std::unique_ptr<ServiceSender> sender_;
  std::thread reader_;
  std::mutex mu_;
  Bytes service_;
  std::unique_ptr<P2PViewerLink> link_;
  std::unique_ptr<P2PListener> listener_;
  std::unique_ptr<zvtest::TestPeer> main_peer_, usb_peer_;
  platform::usb::FakeUsbBackend backend_;
  std::unique_ptr<PeerChannel> usb_channel_;
  std::mutex usb_lock_;
  std::unique_ptr<viewer::usb::UsbipServer> server_;
};

TEST_F(UsbOverP2PTest, BusIdThenRedirectImportsPlugsInForwardsEveryKindOfUrbAndDetaches) {
  main_peer_ = PairChannel(0, 137);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return link_->IsP2PActive(); }, 20'000));
  usb_peer_ = PairChannel(1, 143);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return link_->IsUsbConnected(); }, 20'000));

  backend_.AddDevice(platform::usb::FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", true, 3));
  std::ofstream(dir_.File("usb.ids")) << "1234  Scripted Devices\n";
  server_ = std::make_unique<viewer::usb::UsbipServer>(dir_.File("viewer.ini"), dir_.path(), backend_);
  std::string busid;
  uint32_t devid = 0;
  for (const auto& d : server_->devices().EnumerateWithDevno())
    if (d.entry.stub_bound) {
      busid = "1-" + std::to_string(d.devnum);
      devid = 1u << 16 | d.devnum;
    }
  usb_channel_ = std::make_unique<PeerChannel>(*usb_peer_);
  server_->SetMsgHandler({});
  server_->SetP2PSessionCallback(usb_channel_.get(), &usb_lock_, nullptr);
  server_->SetBindStatus(1);
  server_->StartUdpListener();

  vhci_.SetScript(EveryKindOfUrb(devid, 0x1234, 0x5678));

  Bytes bus_message = {170};
  const Bytes length = {0, 0, 0, static_cast<uint8_t>(busid.size()), 0, 0, 0, 0};
  bus_message.insert(bus_message.end(), length.begin(), length.end());
  bus_message.insert(bus_message.end(), busid.begin(), busid.end());
  ASSERT_TRUE(main_peer_->Write(bus_message.data(), bus_message.size()));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return calls_.Has("VhceInstall 2"); }, 20'000));
  ASSERT_TRUE(main_peer_->Write(std::string("\xa9\x01", 2)));  // 169: redirect on
  ASSERT_TRUE(vhci_.WaitScriptEnd(60'000));
  EXPECT_EQ(vhci_.mismatches(), "");
  const std::vector<Bytes> records = vhci_.records();
  ASSERT_EQ(records.size(), 1u);
  const platform::usb::ScriptedUsbDevice reference(0x1234, 0x5678);
  Bytes descriptors = reference.device_descriptor();
  descriptors.insert(descriptors.end(), reference.configuration_descriptor().begin(),
                     reference.configuration_descriptor().end());
  ASSERT_EQ(records[0].size(), 287 + reference.configuration_descriptor().size());
  EXPECT_EQ(Bytes(records[0].begin() + 266, records[0].end() - 3), descriptors);
  EXPECT_EQ(vhci_.plugged_ports(), std::vector<int>{0});
  EXPECT_TRUE(zvtest::WaitUntil([&] { return Contains(Service(), {147, 1}); }, 20'000));

  ASSERT_TRUE(main_peer_->Write(std::string("\xa9\x00", 2)));  // 169: redirect off
  ASSERT_TRUE(zvtest::WaitUntil([&] { return vhci_.plugged_ports().empty(); }, 20'000));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return Contains(Service(), {147, 0}); }, 20'000));
  const std::string text = log_.Text();
  for (const char* l : {"USB : succesfully attached to port 0\n", "USB :CTRL-C received\n", "USB :USB_FORWARD exited",
                        "USB :DETACH port 0 is succesfully detached\n"})
    EXPECT_NE(text.find(l), std::string::npos) << l << "\n" << text;
}

}  // namespace
}  // namespace host
