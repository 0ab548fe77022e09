// USB redirection through the session: the user's command, the helper's pipe, the binding of a local
// device, messages 170, 172, 169 and 147 on the session's main socket (the test plays the host there)
// and the host's import of the device on the chosen route, where the test's importer (the host does
// not import yet) round-trips URBs with the scripted device.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "platform/usb/fake_usb_backend.h"
#include "tests/support/queue_channels.h"
#include "tests/support/usbip_test_client.h"
#include "tests/unit/viewer/input/usb/usb_helper_stand_in.h"
#include "tests/unit/viewer/input/usb/usbip_queues.h"
#include "tests/unit/viewer/session/launcher_pipe.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/ports/connection_type.h"
#include "viewer/input/side_channel_counter.h"
#include "viewer/input/usb/usb_ids_database.h"

namespace {

using platform::usb::FakeUsbBackend;
using viewer::IRouteSession;
using viewer::ZAVClientConnection;
using Bytes = std::vector<uint8_t>;
using viewer::usb::Queue;

bool WaitUntil(const std::function<bool()>& done, int limit_ms = 20'000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// The peer-to-peer USB channel as the library gives it: a byte stream, read in exact counts.
class SocketP2P final : public protocol::P2PChannel {
 public:
  explicit SocketP2P(int fd) : fd_(fd) {}
  bool IsConnected() const override { return true; }
  int WriteData(protocol::ByteView d) override {
    size_t at = 0;
    while (at < d.size()) {
      const ssize_t n = ::send(fd_, d.data() + at, d.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return -1;
      at += static_cast<size_t>(n);
    }
    return static_cast<int>(d.size());
  }
  std::optional<Bytes> ReadData(size_t n) override {
    Bytes b(n);
    if (n == 0) return b;
    const ssize_t r = ::recv(fd_, b.data(), n, MSG_WAITALL);
    if (r != static_cast<ssize_t>(n)) return std::nullopt;
    return b;
  }

 private:
  int fd_;
};

// The USB websocket after the relay's success answer: one message per write each way.
class SessionQueueWebSocket final : public zvtest::QueueWebSocket, public viewer::ISessionWebSocket {
 public:
  using QueueWebSocket::QueueWebSocket;
  void CloseWebSocket() override {
    closes.fetch_add(1);
    in_.Close();
  }
  void StopReceivingData() override { in_.Close(); }
  // As the relay channel does: the loss goes to the listener the channel was given, the session.
  bool SetTCPUsbChannelClosed() override {
    channel_closed.fetch_add(1);
    if (listener) listener->OnUSBChannelClosed();
    return listener != nullptr;
  }
  std::atomic<int> closes{0};
  std::atomic<int> channel_closed{0};
  viewer::IOnScreenUpdate* listener = nullptr;
};

// One LAN connection whose main and USB sockets end in the test; the handler's LAN reader dispatches
// what the test writes as the host.
class HostSide final : public viewer::IConnectionRoute {
 public:
  bool ConnectOnce(IRouteSession& session, int attempt, base::Event& stop) override {
    if (attempt > 1 || connected_.load()) {
      stop.Wait(-1);
      return false;
    }
    int main[2], usb[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, main) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, usb) != 0) return false;
    viewer::SessionConnection c;
    c.handler = std::make_shared<viewer::ZAVMsgHandler>();
    c.main_socket = std::make_unique<protocol::SocketStream>(main[0]);
    c.usb_socket = std::make_unique<protocol::SocketStream>(usb[0]);
    c.handler->SetLanSockets(c.main_socket.get(), nullptr);
    auto& s = *static_cast<viewer::ZAVClientConnection*>(session.ScreenUpdateListener());
    c.handler->SetSession(&s, &s, &s, &s);
    auto handler = c.handler;
    c.StartListener([handler] { handler->StartHostMsgListenerThreadFromLAN(); });
    c.stop_reading = [handler] { handler->StopReading(); };
    main_peer_ = main[1];
    usb_peer_ = usb[1];
    session.AdoptConnection(std::move(c));
    connected_.store(true);
    return true;
  }
  ~HostSide() override {
    for (int fd : {main_peer_, usb_peer_})
      if (fd >= 0) ::close(fd);
  }
  viewer::UsbWebSocketLink OpenUsbWebSocket(IRouteSession& session, int32_t counter) override {
    websocket_counter_.store(counter);
    auto ws = std::make_shared<SessionQueueWebSocket>(to_viewer, to_host);
    ws->listener = session.ScreenUpdateListener();
    std::atomic_store(&last_websocket_, ws);
    return {ws, ws};
  }
  std::shared_ptr<SessionQueueWebSocket> last_websocket() const { return std::atomic_load(&last_websocket_); }
  int32_t websocket_counter() const { return websocket_counter_.load(); }
  Queue to_viewer, to_host;  // the USB websocket's two directions
  std::shared_ptr<SessionQueueWebSocket> last_websocket_;
  bool connected() const { return connected_.load(); }
  int main_peer() const { return main_peer_; }
  int usb_peer() const { return usb_peer_; }
  void Send(Bytes b) { ASSERT_EQ(::send(main_peer_, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
  // Reads what the viewer writes on the main socket until `found` says the bytes so far hold what the
  // test waits for.
  bool ReadUntil(const std::function<bool(const Bytes&)>& found) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (found(seen_)) return true;
      uint8_t buf[4096];
      timeval tv{0, 100'000};
      setsockopt(main_peer_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const ssize_t n = ::recv(main_peer_, buf, sizeof buf, 0);
      if (n > 0) seen_.insert(seen_.end(), buf, buf + n);
      if (n == 0) break;
    }
    return found(seen_);
  }
  const Bytes& seen() const { return seen_; }

 private:
  std::atomic<bool> connected_{false};
  std::atomic<int32_t> websocket_counter_{-1};
  int main_peer_ = -1, usb_peer_ = -1;
  Bytes seen_;
};

size_t Find(const Bytes& hay, const Bytes& needle, size_t from = 0) {
  auto it = std::search(hay.begin() + static_cast<long>(std::min(from, hay.size())), hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  return b;
}

enum class Road { kLan, kPeerToPeer };

class UsbSessionBase : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string usb_folder = fx_.Env().exe_dir + "/ZovizuvoUSB";
    std::filesystem::create_directories(usb_folder + "/VID_1234&PID_5678");
    std::ofstream(usb_folder + "/usb.ids") << "1234  Scripted Devices\n\t5678  Echo Device\n";
    backend_.AddDevice(FakeUsbBackend::MakeDevice(0x1234, 0x5678, "1-3", false, 3));
    viewer::usb::LocalUsbDevices devices(backend_, names_);
    for (const auto& d : devices.EnumerateWithDevno()) bus_id_ = "1-" + std::to_string(d.devnum);
  }

  zvtest::SessionFixture fx_;
  FakeUsbBackend backend_;
  viewer::usb::UsbIdsDatabase names_;
  std::string bus_id_;
};

class UsbSession : public UsbSessionBase, public ::testing::WithParamInterface<Road> {};

TEST_P(UsbSession, ADeviceBoundFromTheCommandIsImportedAndCarriesUrbs) {
  const bool p2p = GetParam() == Road::kPeerToPeer;
  fx_.Set("General Settings", "Pipe", "u41");
  zvtest::LauncherPipe launcher(fx_.ipc(), "u41");
  auto host = std::make_shared<HostSide>();
  viewer::SessionServices services;
  services.route = host;
  viewer::SessionEnvironment env = fx_.Env(services);
  env.usb_backend = &backend_;
  viewer::CConnection::getInstanceForType(p2p ? viewer::kConnectionWebSocket : viewer::kConnectionLan)
      ->setConnectionType(p2p ? viewer::kConnectionWebSocket : viewer::kConnectionLan);
  viewer::usb::LocalUsbDevices devices(backend_, names_);
  viewer::usb::HelperStandIn helper(fx_.ipc(), backend_, devices);

  // The peer-to-peer channel outlives the session that holds it.
  int p2p_fds[2] = {-1, -1};
  std::unique_ptr<SocketP2P> channel;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), env);
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return host->connected(); }));
  if (p2p) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, p2p_fds), 0);
    channel = std::make_unique<SocketP2P>(p2p_fds[0]);
    session.SetChannelSession(viewer::kP2PUsb, channel.get());
  }

  // The user's command: the launcher hears of it; the helper is introduced to the viewer.
  session.OnRedirectUSB(0);
  EXPECT_TRUE(session.IsUSBRedirectRequested());
  EXPECT_EQ(launcher.Messages(1).front(), "3004|Office PC|RedirectUSB");
  ASSERT_TRUE(WaitUntil([&] { return !helper.requests().empty(); }));
  EXPECT_EQ(helper.requests()[0].rfind("3456|" + std::to_string(::getpid()) + "_Office PC", 0), 0u);

  // The dialog lists the device; its share arrow binds it, and message 170 names it.
  viewer::usb::UsbRedirectDialog* dialog = session.usb_redirection().dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->local_rows(), std::vector<std::string>{"Echo Device"});
  dialog->SelectLocal(0);
  dialog->ClickShareArrow();
  EXPECT_TRUE(dialog->loader_shown());
  Bytes head = {170, 0, 0, 0, static_cast<uint8_t>(bus_id_.size())};
  size_t at = std::string::npos;
  ASSERT_TRUE(host->ReadUntil([&](const Bytes& b) {
    at = Find(b, head);
    return at != std::string::npos && b.size() >= at + 9 + bus_id_.size();
  })) << "no message 170";
  const Bytes& seen = host->seen();
  EXPECT_EQ(std::string(seen.begin() + static_cast<long>(at + 9), seen.begin() + static_cast<long>(at + 9 + bus_id_.size())), bus_id_);
  EXPECT_EQ(static_cast<int32_t>(base::ReadLE32(&seen[at + 5])), viewer::SideChannelCounter::Current());
  EXPECT_EQ(session.GetUSBRedirectString(), bus_id_);
  EXPECT_EQ(session.usb_redirection().control().route(), p2p ? viewer::usb::UsbRedirectControl::kRouteP2P : viewer::usb::UsbRedirectControl::kRouteLan);

  // The host's controller is ready (172): the viewer tells it to attach (169, 1).
  host->Send({172});
  ASSERT_TRUE(host->ReadUntil([&](const Bytes& b) { return Find(b, {169, 1}, at) != std::string::npos; }));
  EXPECT_TRUE(WaitUntil([&] { return session.usb_redirection().control().vhce_ready(); }));
  EXPECT_TRUE(WaitUntil([&] { return !dialog->loader_shown(); }));

  // The host imports the device on the route and the scripted device answers its URBs.
  zvtest::UsbipTestClient importer(p2p ? p2p_fds[1] : host->usb_peer());
  const auto [status, record] = importer.Import(bus_id_);
  ASSERT_EQ(status, 0u);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->vendor, 0x1234);
  EXPECT_EQ(record->product, 0x5678);
  const Bytes out = Pattern(3000);
  ASSERT_TRUE(importer.WriteAll(zvtest::UsbipTestClient::Submit(1, 0, 1, out, 0)));
  ASSERT_TRUE(importer.WriteAll(zvtest::UsbipTestClient::Submit(2, 1, 1, {}, 3000)));
  EXPECT_EQ(importer.ReadReply().actual, 3000);
  EXPECT_EQ(importer.ReadReply().data, out);

  // The unshare arrow: the host is told to detach (169, 0) and the helper releases the device.
  const size_t before = host->seen().size();
  dialog->SelectRemote(1);
  dialog->ClickUnshareArrow();
  ASSERT_TRUE(host->ReadUntil([&](const Bytes& b) { return Find(b, {169, 0}, before) != std::string::npos; }));
  EXPECT_TRUE(helper.WaitForLast("2345|" + bus_id_));
  ASSERT_TRUE(WaitUntil([&] { return session.GetUSBRedirectString() == " "; }));
  EXPECT_TRUE(WaitUntil([&] { return dialog->enabled(); }));
  EXPECT_EQ(dialog->local_rows(), std::vector<std::string>{"Echo Device"});
  // The host detaches: on the peer-to-peer road its end of the stream goes (the library's stop would do
  // the same to the viewer's blocked read); the LAN forwarding ends on the unbinding alone.
  if (p2p) ::shutdown(p2p_fds[1], SHUT_RDWR);
  EXPECT_TRUE(WaitUntil([&] { return !session.usb_redirection().control().server()->forwarding(); }));

  // Another viewer of the host takes USB (147, 0): the dialog closes; then it gives it back (147, 1).
  host->Send({147, 0});
  ASSERT_TRUE(WaitUntil([&] { return !session.usb_redirection().control().redirect_option_enabled(); }));
  EXPECT_TRUE(WaitUntil([&] { return !dialog->visible(); }));
  host->Send({147, 1});
  ASSERT_TRUE(WaitUntil([&] { return session.usb_redirection().control().redirect_option_enabled(); }));

  session.Shutdown();
  for (int fd : p2p_fds)
    if (fd >= 0) ::close(fd);
}

// The relay route: the USB websocket named by the number message 170 carries, the import and URBs on
// it, and its loss unbinding the device.
TEST_F(UsbSessionBase, OnTheRelayTheUsbWebsocketCarriesTheDeviceAndItsLossUnbinds) {
  auto host = std::make_shared<HostSide>();
  viewer::SessionServices services;
  services.route = host;
  viewer::SessionEnvironment env = fx_.Env(services);
  env.usb_backend = &backend_;
  viewer::CConnection::getInstanceForType(viewer::kConnectionWebSocket)->setConnectionType(viewer::kConnectionWebSocket);
  viewer::usb::LocalUsbDevices devices(backend_, names_);
  viewer::usb::HelperStandIn helper(fx_.ipc(), backend_, devices);
  ZAVClientConnection session(zvtest::SessionFixture::Args(), env);
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return host->connected(); }));

  session.OnRedirectUSB(0);
  ASSERT_TRUE(WaitUntil([&] { return !helper.requests().empty(); }));
  session.StartBinding(bus_id_);
  Bytes head = {170, 0, 0, 0, static_cast<uint8_t>(bus_id_.size())};
  size_t at = std::string::npos;
  ASSERT_TRUE(host->ReadUntil([&](const Bytes& b) {
    at = Find(b, head);
    return at != std::string::npos && b.size() >= at + 9 + bus_id_.size();
  })) << "no message 170";
  ASSERT_TRUE(WaitUntil([&] { return host->websocket_counter() >= 0; }));
  EXPECT_EQ(static_cast<int32_t>(base::ReadLE32(&host->seen()[at + 5])), host->websocket_counter());
  EXPECT_EQ(session.usb_redirection().control().route(), viewer::usb::UsbRedirectControl::kRouteWebSocket);
  host->Send({172});
  ASSERT_TRUE(host->ReadUntil([&](const Bytes& b) { return Find(b, {169, 1}, at) != std::string::npos; }));

  // Import: the reply goes before the export, each piece its own message.
  host->to_viewer.Put(viewer::usb::Client::OpHeader(0x8003));
  host->to_viewer.Put(viewer::usb::Client::BusId(bus_id_));
  EXPECT_EQ(host->to_host.Take().value_or(Bytes{}), viewer::usb::Client::OpHeader(0x0003, 0));
  const Bytes record = host->to_host.Take().value_or(Bytes{});
  ASSERT_EQ(record.size(), 312u);
  EXPECT_EQ(viewer::usb::Client::ParseDevice(record.data()).busid, bus_id_);
  viewer::usb::ReplyStream replies(host->to_host);
  const Bytes out = Pattern(3000);
  host->to_viewer.Put(viewer::usb::Client::Submit(1, 0, 1, out, 0));
  host->to_viewer.Put(viewer::usb::Client::Submit(2, 1, 1, {}, 3000));
  EXPECT_EQ(replies.Read().actual, 3000);
  EXPECT_EQ(replies.Read().data, out);

  // The relay drops the channel: the channel is told of its loss, the device is unbound and the host told.
  const size_t before = host->seen().size();
  host->to_viewer.Close();
  ASSERT_TRUE(host->ReadUntil([&](const Bytes& b) { return Find(b, {169, 0}, before) != std::string::npos; }));
  EXPECT_GE(host->last_websocket()->channel_closed.load(), 1);
  EXPECT_TRUE(helper.WaitForLast("2345|" + bus_id_));
  ASSERT_TRUE(WaitUntil([&] { return session.GetUSBRedirectString() == " "; }));
  session.Shutdown();
  host->to_host.Close();
}

TEST_F(UsbSessionBase, ALostConnectionClosesItsUsbWebsocket) {
  auto host = std::make_shared<HostSide>();
  viewer::SessionServices services;
  services.route = host;
  viewer::SessionEnvironment env = fx_.Env(services);
  env.usb_backend = &backend_;
  viewer::CConnection::getInstanceForType(viewer::kConnectionWebSocket)->setConnectionType(viewer::kConnectionWebSocket);
  viewer::usb::LocalUsbDevices devices(backend_, names_);
  viewer::usb::HelperStandIn helper(fx_.ipc(), backend_, devices);
  ZAVClientConnection session(zvtest::SessionFixture::Args(), env);
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return host->connected(); }));
  session.OnRedirectUSB(0);
  ASSERT_TRUE(WaitUntil([&] { return !helper.requests().empty(); }));
  session.StartBinding(bus_id_);
  ASSERT_TRUE(host->ReadUntil([&](const Bytes& b) { return Find(b, {170}) != std::string::npos; })) << "no message 170";
  host->Send({172});
  ASSERT_TRUE(host->ReadUntil([&](const Bytes& b) { return Find(b, {169, 1}) != std::string::npos; }));
  ASSERT_EQ(session.usb_redirection().control().route(), viewer::usb::UsbRedirectControl::kRouteWebSocket);
  ASSERT_TRUE(WaitUntil([&] { return host->last_websocket() != nullptr; }));
  const auto ws = host->last_websocket();
  EXPECT_EQ(ws->closes.load(), 0);

  session.OnDisconnect();
  // Stopping its reading is not enough: the relay channel itself is closed, once.
  EXPECT_EQ(ws->closes.load(), 1);
  session.Shutdown();
  EXPECT_EQ(ws->closes.load(), 1) << "the closed one is not closed again at the end";
  host->to_host.Close();
}

INSTANTIATE_TEST_SUITE_P(Routes, UsbSession, ::testing::Values(Road::kLan, Road::kPeerToPeer),
                         [](const auto& info) { return info.param == Road::kLan ? "LanSocket" : "PeerToPeerChannel"; });

}  // namespace
