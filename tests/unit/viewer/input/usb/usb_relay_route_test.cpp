// The relay route of a shared device end to end: the viewer's own USB websocket channel through the
// relay stand-in over TLS, the viewer's USB/IP server and a scripted device behind it, and the test
// importer as the host on the relay's other side.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "base/byte_order.h"
#include "common/usbip/usb_log.h"
#include "peers/relay/relay_server.h"
#include "platform/usb/fake_usb_backend.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/usbip_test_client.h"
#include "viewer/connection/channel_url.h"
#include "viewer/connection/usb_web_socket.h"
#include "viewer/connection/zav_web_socket.h"
#include "viewer/input/usb/usbip_server.h"

namespace viewer::usb {
namespace {

using Bytes = std::vector<uint8_t>;
using Client = zvtest::UsbipTestClient;
using SteadyClock = std::chrono::steady_clock;

Bytes Pattern(size_t n) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return v;
}

class UsbRelayRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    usbip::CreateUsbLogger(dir_.File("usb.txt"), false);
    const auto cert = ca_.Issue("relay", "localhost", {"DNS:localhost"});
    dir_.Write("secrets", "token usb-token\n");
    ::chmod(dir_.File("secrets").c_str(), 0600);
    std::string error;
    ASSERT_TRUE(secrets_.Load(dir_.File("secrets"), error)) << error;
    relay::RelayOptions options;
    options.cert_file = cert.cert;
    options.key_file = cert.key;
    relay_ = std::make_unique<relay::RelayServer>(options, secrets_);
    ASSERT_TRUE(relay_->Start(error)) << error;
    const std::string base = "wss://localhost:" + std::to_string(relay_->port()) +
                             "/proxy/connect?username=u&machine_id=usb-route&token=usb-token&action=";
    easywsclient::ConnectOptions o;
    o.ca_file = ca_.ca_file();
    std::thread viewer_open([&] {
      WebSocketEnvironment env;
      env.settings_path = dir_.File("ZAVSettings.ini");
      env.opener = [&](const WebSocketOpenRequest& request) {
        easywsclient::ConnectOptions with_ca = request.options;
        with_ca.ca_file = ca_.ca_file();
        return easywsclient::from_url(base + "connect_to_host_machine", "", with_ca);
      };
      int32_t connected = 0;
      ws_ = std::make_unique<ZAVWebSocket>("u", "u", "usb-route", "0", "", &connected, true, "usb-token", "v", false,
                                           kChannelKindUsb, "1", env);
    });
    host_ = easywsclient::from_url(base + "start_host_machine", "", o);
    viewer_open.join();
    ASSERT_TRUE(host_ && ws_ && ws_->IsConnected());
    uint8_t ended = 0;
    ASSERT_TRUE(RelayAnswerJoined(ws_->RecieveDataAsString(&ended, false, 20)));
    Bytes joined;
    ASSERT_TRUE(NextMessage(joined));

    backend_.AddDevice(platform::usb::FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-1", true, 3));
    std::ofstream(dir_.File("usb.ids")) << "1234  Scripted Devices\n";
    server_ = std::make_unique<UsbipServer>(dir_.File("ZAVSettings.ini"), dir_.path(), backend_);
    for (const auto& d : server_->devices().EnumerateWithDevno())
      if (d.entry.stub_bound) busid_ = "1-" + std::to_string(d.devnum);
    UsbipServer::HostLinks links;
    links.websocket = ws_.get();
    server_->SetMsgHandler(links);
    server_->SetBindStatus(1);
    server_->StartWebSocketListener();
  }
  void TearDown() override {
    if (server_) server_->SetBindStatus(0);
    if (host_) host_->closeConnection();
    if (ws_) {
      ws_->StopReceivingData();
      ws_->CloseWebSocket();
    }
    server_.reset();
    if (relay_) relay_->Stop();
  }

  // Every write is one message on the relay, as the host's side sends them.
  void Send(const Bytes& b) {
    host_->sendBinaryBytes(b);
    host_->flushTx();
  }
  bool NextMessage(Bytes& into) {
    const auto give_up = SteadyClock::now() + std::chrono::seconds(30);
    while (host_->readyState() == easywsclient::ReadyState::Open && SteadyClock::now() < give_up) {
      host_->pollRx();
      bool text = false;
      if (auto m = host_->receiveMessage(&text)) {
        into.insert(into.end(), m->begin(), m->end());
        return true;
      }
      pollfd p{host_->socketHandle(), POLLIN, 0};
      ::poll(&p, 1, 10);
    }
    return false;
  }
  bool Read(uint8_t* out, size_t n) {
    while (pending_.size() < n)
      if (!NextMessage(pending_)) return false;
    std::memcpy(out, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    return true;
  }
  Client::Reply ReadReply() {
    Client::Reply r;
    uint8_t h[48];
    if (!Read(h, 48)) return r;
    r.command = base::ReadBE32(h);
    r.seq = base::ReadBE32(h + 4);
    r.dir = base::ReadBE32(h + 12);
    r.status = static_cast<int32_t>(base::ReadBE32(h + 20));
    r.ok = true;
    if (r.command != 3) return r;
    r.actual = static_cast<int32_t>(base::ReadBE32(h + 24));
    r.packets = static_cast<int32_t>(base::ReadBE32(h + 32));
    if (r.dir == 1) {
      r.data.resize(static_cast<size_t>(r.actual));
      r.ok = Read(r.data.data(), r.data.size());
    }
    for (int32_t i = 0; i < r.packets && r.ok; ++i) {
      uint8_t d[16];
      r.ok = Read(d, 16);
      r.iso_actual.push_back(base::ReadBE32(d + 8));
    }
    return r;
  }

  zvtest::TempDir dir_;
  zvtest::TestCa ca_{dir_.path()};
  relay::RelaySecrets secrets_;
  std::unique_ptr<relay::RelayServer> relay_;
  std::unique_ptr<ZAVWebSocket> ws_;
  std::unique_ptr<easywsclient::WebSocket> host_;
  Bytes pending_;
  platform::usb::FakeUsbBackend backend_;
  std::unique_ptr<UsbipServer> server_;
  std::string busid_;
};

TEST_F(UsbRelayRouteTest, ImportAndEveryKindOfUrbCrossTheRelayByteForByte) {
  Send(Client::OpHeader(0x8003));
  Send(Client::BusId(busid_));
  uint8_t h[8], record[312];
  ASSERT_TRUE(Read(h, 8));
  EXPECT_EQ(Bytes(h, h + 8), Client::OpHeader(0x0003, 0));
  ASSERT_TRUE(Read(record, sizeof record));
  EXPECT_EQ(Client::ParseDevice(record).busid, busid_);
  EXPECT_EQ(Client::ParseDevice(record).vendor, 0x1234);

  // Control: the device descriptor.
  Send(Client::Submit(1, 1, 0, {}, 18));
  auto r = ReadReply();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.seq, 1u);
  ASSERT_EQ(r.data.size(), 18u);
  EXPECT_EQ(base::ReadLE16(&r.data[8]), 0x1234);
  // Bulk above 1,024 bytes out, and the same back in.
  const Bytes out = Pattern(3000);
  Send(Client::Submit(2, 0, 1, out, 0));
  r = ReadReply();
  EXPECT_EQ(r.seq, 2u);
  EXPECT_EQ(r.actual, 3000);
  Send(Client::Submit(3, 1, 1, {}, 3000));
  r = ReadReply();
  EXPECT_EQ(r.seq, 3u);
  EXPECT_EQ(r.data, out);
  // Isochronous IN, three packets, and their counting pattern.
  Send(Client::Submit(4, 1, 2, {}, 30, {10, 10, 10}));
  r = ReadReply();
  EXPECT_EQ(r.seq, 4u);
  EXPECT_EQ(r.iso_actual, (std::vector<uint32_t>{10, 10, 10}));
  ASSERT_EQ(r.data.size(), 30u);
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 10; ++k) EXPECT_EQ(r.data[static_cast<size_t>(p * 10 + k)], static_cast<uint8_t>(p * 31 + k));
  // A bulk IN that waits, unlinked.
  Send(Client::Submit(5, 1, 1, {}, 64));
  Send(Client::Unlink(6, 5));
  r = ReadReply();
  EXPECT_EQ(r.command, 4u);
  EXPECT_EQ(r.seq, 6u);
  EXPECT_EQ(r.status, -104);
}

}  // namespace
}  // namespace viewer::usb
