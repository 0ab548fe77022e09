#include "tests/support/queue_channels.h"
#include "viewer/input/usb/usbip_server.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "base/byte_order.h"
#include "base/ini.h"
#include "platform/usb/fake_usb_backend.h"
#include "tests/support/temp_dir.h"
#include "tests/support/usbip_test_client.h"
#include "tests/unit/viewer/input/usb/usb_log_capture.h"
#include "tests/unit/viewer/input/usb/usbip_queues.h"

namespace viewer::usb {
namespace {

using platform::usb::FakeUsbBackend;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The session's USB websocket, which tells its listener itself when it stops delivering.
class ListenedWebSocket final : public zvtest::QueueWebSocket {
 public:
  using QueueWebSocket::QueueWebSocket;
  bool SetTCPUsbChannelClosed() override {
    ++told;
    return true;
  }
  std::atomic<int> told{0};
};

class UsbipServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", true, 3));
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x0781, 0x5567, "1-2", false));
    std::ofstream(dir_.File("usb.ids")) << "1234  Scripted Devices\n";  // spares loading the system's list
    server_ = std::make_unique<UsbipServer>(dir_.File("ZAVSettings.ini"), dir_.path(), backend_);
    for (const auto& d : server_->devices().EnumerateWithDevno())
      if (d.entry.stub_bound) busid_ = "1-" + std::to_string(d.devnum);
    ASSERT_FALSE(busid_.empty());
  }
  void TearDown() override {
    to_viewer_.Close();
    to_host_.Close();
    server_.reset();
  }
  void BindWebSocket() {
    UsbipServer::HostLinks links;
    links.websocket = &ws_;
    links.request_rebind = [this] { ++rebinds_; };
    links.usb_channel_closed = [this] { ++closed_reports_; };
    server_->SetMsgHandler(links);
    server_->SetBindStatus(1);
    server_->StartWebSocketListener();
  }
  void BindP2P() {
    UsbipServer::HostLinks links;
    server_->SetMsgHandler(links);
    server_->SetP2PSessionCallback(&p2p_, &p2p_lock_, nullptr);
    server_->SetBindStatus(1);
    server_->StartUdpListener();
  }
  Bytes Next() { return to_host_.Take().value_or(Bytes{}); }
  zvtest::TempDir dir_;
  UsbLogCapture log_{dir_.File("usb.txt")};
  FakeUsbBackend backend_;
  std::unique_ptr<UsbipServer> server_;
  std::string busid_;
  Queue to_viewer_, to_host_;
  ListenedWebSocket ws_{to_viewer_, to_host_};
  zvtest::QueueP2P p2p_{to_viewer_, to_host_};
  std::mutex p2p_lock_;
  std::atomic<int> rebinds_{0}, closed_reports_{0};
};

Bytes Pattern(size_t n) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return v;
}

TEST_F(UsbipServerTest, WebSocketListAnswersEachPieceAsItsOwnMessage) {
  BindWebSocket();
  to_viewer_.Put(Client::OpHeader(0x8005));
  EXPECT_EQ(Next(), Client::OpHeader(0x0005));
  const Bytes count = Next();
  ASSERT_EQ(count.size(), 4u);
  EXPECT_EQ(base::ReadBE32(count.data()), 1u);
  const Bytes record = Next();
  ASSERT_EQ(record.size(), 312u);
  EXPECT_EQ(Client::ParseDevice(record.data()).busid, busid_);
  server_->JoinListener();
}

// The websocket route writes its replies as messages of its own, so a failed one is told once, in the
// route's words, without the stream routes' send line.
TEST_F(UsbipServerTest, WebSocketReplyThatCannotBeSentIsLoggedInTheRoutesWords) {
  struct Case {
    uint16_t request;
    Bytes busid;
    const char* line;
  } cases[] = {
      {0x8005, {}, "USB : sending OP_REP_DEVLIST failed\r\n"},
      {0x8003, Client::BusId("1-0"), "USB :TCP invalid bus id: 1-0\r\n"},
      {0x8003, {}, "USB :TCP usbip_net_send_op_common failed: 0x3\r\n"},
  };
  for (Case& c : cases) {
    if (c.request == 0x8003 && c.busid.empty()) c.busid = Client::BusId(busid_);
    to_host_.Close();
    BindWebSocket();
    to_viewer_.Put(Client::OpHeader(c.request));
    if (!c.busid.empty()) to_viewer_.Put(c.busid);
    server_->JoinListener();
    const std::string text = log_.Text();
    EXPECT_NE(text.find(c.line), std::string::npos) << c.line << "in\n" << text;
    EXPECT_EQ(text.find("USB :usbip_net_send failed"), std::string::npos) << text;
  }
}

TEST_F(UsbipServerTest, WebSocketImportRepliesFirstThenForwardsUrbsAcrossMessages) {
  BindWebSocket();
  to_viewer_.Put(Client::OpHeader(0x8003));
  to_viewer_.Put(Client::BusId(busid_));
  EXPECT_EQ(Next(), Client::OpHeader(0x0003, 0));
  const Bytes record = Next();
  ASSERT_EQ(record.size(), 312u);
  EXPECT_EQ(Client::ParseDevice(record.data()).vendor, 0x1234);
  server_->JoinListener();

  ReplyStream replies(to_host_);
  // Two whole URBs in one message: the second read takes its header from the held rest.
  const Bytes out = Pattern(3000);
  to_viewer_.Put(Cat({Client::Submit(1, 1, 0, {}, 18), Client::Submit(2, 0, 1, out, 0)}));
  auto r = replies.Read();
  EXPECT_EQ(r.seq, 1u);
  EXPECT_EQ(r.actual, 18);
  r = replies.Read();
  EXPECT_EQ(r.seq, 2u);
  EXPECT_EQ(r.actual, 3000);
  // A URB cut across three messages, and a bulk IN above 1,024 bytes back.
  const Bytes in_submit = Client::Submit(3, 1, 1, {}, 3000);
  to_viewer_.Put(Bytes(in_submit.begin(), in_submit.begin() + 10));
  to_viewer_.Put(Bytes(in_submit.begin() + 10, in_submit.begin() + 30));
  to_viewer_.Put(Bytes(in_submit.begin() + 30, in_submit.end()));
  r = replies.Read();
  EXPECT_EQ(r.seq, 3u);
  EXPECT_EQ(r.data, out);
  // Isochronous, three packets, and an unlink.
  to_viewer_.Put(Client::Submit(4, 1, 2, {}, 30, {10, 10, 10}));
  r = replies.Read();
  EXPECT_EQ(r.iso_actual, (std::vector<uint32_t>{10, 10, 10}));
  to_viewer_.Put(Client::Submit(5, 1, 1, {}, 64));
  to_viewer_.Put(Client::Unlink(6, 5));
  r = replies.Read();
  EXPECT_EQ(r.command, 4u);
  EXPECT_EQ(r.status, -104);

  // The channel closing is reported to the session once, by the channel itself.
  to_viewer_.Close();
  for (int i = 0; i < 2000 && server_->forwarding(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(server_->forwarding());
  EXPECT_EQ(ws_.told.load(), 1);
  EXPECT_EQ(closed_reports_.load(), 0);
}

TEST_F(UsbipServerTest, WebSocketImportOfAnUnopenableDeviceSendsStatusZeroRecordThenStatusOne) {
  for (const auto& d : server_->devices().EnumerateWithDevno())
    if (d.entry.stub_bound) backend_.FailOpen(d.entry.stub_path);
  BindWebSocket();
  to_viewer_.Put(Client::OpHeader(0x8003));
  to_viewer_.Put(Client::BusId(busid_));
  EXPECT_EQ(Next(), Client::OpHeader(0x0003, 0));
  EXPECT_EQ(Next().size(), 312u);
  EXPECT_EQ(Next(), Client::OpHeader(0x0003, 1));
  server_->JoinListener();
}

TEST_F(UsbipServerTest, WebSocketRequestThatIsNeitherListNorImportEndsTheListenerSilently) {
  BindWebSocket();
  to_viewer_.Put(Client::OpHeader(0x0105));
  server_->JoinListener();
  to_host_.Close();
  EXPECT_FALSE(to_host_.Take());
  EXPECT_NE(log_.Text().find("USB : TCP listner thread exited request"), std::string::npos);
}

TEST_F(UsbipServerTest, PeerToPeerImportAndUrbs) {
  BindP2P();
  to_viewer_.Put(Client::OpHeader(0x8003));
  to_viewer_.Put(Client::BusId(busid_));
  ReplyStream stream(to_host_);
  server_->JoinListener();
  EXPECT_EQ(Next(), Client::OpHeader(0x0003, 0));
  EXPECT_EQ(Next().size(), 312u);
  const Bytes out = Pattern(5000);
  to_viewer_.Put(Client::Submit(1, 0, 1, out, 0));
  to_viewer_.Put(Client::Submit(2, 1, 1, {}, 5000));
  auto r = stream.Read();
  EXPECT_EQ(r.actual, 5000);
  r = stream.Read();
  EXPECT_EQ(r.data, out);
  to_viewer_.Put(Client::Submit(3, 0, 2, Pattern(90), 0, {30, 30, 30}));
  r = stream.Read();
  EXPECT_EQ(r.iso_actual, (std::vector<uint32_t>{30, 30, 30}));
  to_viewer_.Put(Client::Submit(4, 1, 0, {}, 18));
  EXPECT_EQ(stream.Read().actual, 18);
  server_->SetBindStatus(0);
  to_viewer_.Close();  // releases the reader's blocked read
}

// [General Settings] debug_usb "1" in the settings file makes the export's forwarding say its steps.
TEST_F(UsbipServerTest, DebugUsbSettingMakesTheForwardingVerbose) {
  ASSERT_TRUE(base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "debug_usb", "1"));
  BindP2P();
  to_viewer_.Put(Client::OpHeader(0x8003));
  to_viewer_.Put(Client::BusId(busid_));
  ReplyStream stream(to_host_);
  server_->JoinListener();
  EXPECT_EQ(Next(), Client::OpHeader(0x0003, 0));
  EXPECT_EQ(Next().size(), 312u);
  to_viewer_.Put(Client::Submit(1, 1, 0, {}, 18));
  EXPECT_EQ(stream.Read().actual, 18);
  server_->SetBindStatus(0);
  to_viewer_.Close();
  for (int i = 0; i < 2000 && server_->forwarding(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string text = log_.Text();
  for (const char* line : {"DEBUG_LOG Enabled : 1\r\n",
                           "USB :===================================going to read data from host of size===48\r\n",
                           "USB :writting data to host completed of size==66\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
}

// An unknown device number is refused by the export itself, with the export's own log line.
TEST_F(UsbipServerTest, PeerToPeerImportOfAnUnknownDeviceIsRefusedByTheExport) {
  BindP2P();
  to_viewer_.Put(Client::OpHeader(0x8003));
  to_viewer_.Put(Client::BusId("1-99"));
  server_->JoinListener();
  EXPECT_EQ(Next(), Client::OpHeader(0x0003, 1));
  const std::string text = log_.Text();
  EXPECT_NE(text.find("USB :cannot open devno: 99"), std::string::npos) << text;
  EXPECT_NE(text.find("USB :failed to export device: 1-99, err:-8"), std::string::npos) << text;
}

// A forwarding thread the system cannot start (here: a default stack larger than any address space)
// is told in the export's own words, and the export is refused with no forwarding left behind.
TEST_F(UsbipServerTest, ExportWhoseForwardingThreadCannotStartIsRefusedInItsOwnWords) {
  UsbipServer::HostLinks links;
  links.websocket = &ws_;
  server_->SetMsgHandler(links);
  server_->SetBindStatus(1);
  const auto devnum = static_cast<uint8_t>(std::stoi(busid_.substr(2)));
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  auto channel = std::make_shared<usbip::LanUsbipChannel>(sv[0]);

  // Threads started once the stub is open get a default stack larger than any address space; the
  // guard gives the old default back however the test ends.
  pthread_attr_t saved;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  struct Restore {
    pthread_attr_t& a;
    ~Restore() {
      pthread_setattr_default_np(&a);
      pthread_attr_destroy(&a);
    }
  } restore{saved};
  backend_.AfterOpen([] {
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t{1} << 62);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  });
  const int r = server_->export_device(devnum, channel);
  backend_.AfterOpen(nullptr);
  ASSERT_EQ(pthread_setattr_default_np(&saved), 0);

  EXPECT_EQ(r, -1);
  EXPECT_FALSE(server_->forwarding());
  const std::string text = log_.Text();
  EXPECT_NE(text.find("USB :failed to create thread pool work: error: "), std::string::npos) << text;
  EXPECT_EQ(text.find("USB :out of memory----"), std::string::npos) << text;
  EXPECT_EQ(text.find("USB :stub forwarding started"), std::string::npos) << text;
  // Nothing of the refused export stays in the way: once threads can start, the device exports again.
  EXPECT_EQ(server_->export_device(devnum, channel), 0);
  for (int i = 0; i < 2000 && log_.Count("USB :stub forwarding started") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(log_.Count("USB :stub forwarding started"), 1u);
  server_.reset();
  ::close(sv[1]);
  ::close(sv[0]);
}

// The session replaces its USB channel on a reconnection: a forwarding still on the old one keeps it
// alive until the server is done with it, instead of reading freed memory.
TEST_F(UsbipServerTest, PeerToPeerChannelLetGoByTheSessionLivesUntilTheServerIsDone) {
  auto channel = std::make_shared<zvtest::QueueP2P>(to_viewer_, to_host_);
  std::weak_ptr<zvtest::QueueP2P> watch = channel;
  server_->SetMsgHandler(UsbipServer::HostLinks{});
  server_->SetP2PSessionCallback(channel.get(), &p2p_lock_, channel);
  server_->SetBindStatus(1);
  server_->StartUdpListener();
  channel.reset();
  to_viewer_.Put(Client::OpHeader(0x8003));
  to_viewer_.Put(Client::BusId(busid_));
  ReplyStream stream(to_host_);
  server_->JoinListener();
  EXPECT_EQ(Next(), Client::OpHeader(0x0003, 0));
  EXPECT_EQ(Next().size(), 312u);
  to_viewer_.Put(Client::Submit(1, 1, 0, {}, 18));
  EXPECT_EQ(stream.Read().actual, 18);
  EXPECT_FALSE(watch.expired());
  server_->SetBindStatus(0);
  to_viewer_.Close();
  server_.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(UsbipServerTest, PeerToPeerHeaderWithAWrongVersionEndsTheListener) {
  BindP2P();
  to_viewer_.Put(Client::OpHeader(0x8005, 0, 0x0110));
  server_->JoinListener();
  EXPECT_NE(log_.Text().find("USB :version mismatch: 272 != 273"), std::string::npos);
  EXPECT_NE(log_.Text().find("USB :UDP OP_UNSPEC  unspecified op code"), std::string::npos);
}

TEST_F(UsbipServerTest, UnknownUrbCommandAsksTheSessionToRebind) {
  BindWebSocket();
  to_viewer_.Put(Client::OpHeader(0x8003));
  to_viewer_.Put(Client::BusId(busid_));
  Next();
  Next();
  server_->JoinListener();
  Bytes odd(48, 0);
  base::WriteBE32(&odd[0], 7);
  to_viewer_.Put(odd);
  for (int i = 0; i < 2000 && rebinds_.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(rebinds_.load(), 1);
  EXPECT_NE(log_.Text().find("USB :unknown command in pdu header: 7"), std::string::npos);
}

TEST_F(UsbipServerTest, UnbindingEndsAWaitingLanListener) {
  int sv[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
  UsbipServer::HostLinks links;
  links.lan_socket = sv[0];
  server_->SetMsgHandler(links);
  server_->SetBindStatus(1);
  server_->StartLanListener();
  server_->SetBindStatus(0);
  server_->JoinListener();
  EXPECT_NE(log_.Text().find("USB : StartUSBListnerThreadLAN exited request 0: done: err: 0"), std::string::npos)
      << log_.Text();
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace viewer::usb
