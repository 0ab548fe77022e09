// Writers that outlive their connection. The session frees a lost connection's sockets before it makes
// the next one, while the decode thread and the window timers may still hold the handler and write
// through it. The host here is a real socket pair driven by the test; ASan tells a write through
// freed memory, the log and the sockets tell the rest.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "base/logger.h"
#include "common/protocol/peer_identity.h"
#include "common/protocol/video_frame_message.h"
#include "common/usbip/usbip_channel.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "tests/unit/viewer/windows/fake_session_window_host.h"
#include "viewer/session/p2p_channels.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/windows/session_timers.h"

namespace retired_writers_test {
namespace {

using viewer::SessionConnection;
using viewer::IRouteSession;
using viewer::ZAVClientConnection;
using viewer::ZAVMsgHandler;

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// Holds the thread that reaches it until the test opens it.
class Gate {
 public:
  void Arrive() {
    std::unique_lock lock(mu_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool arrived() {
    std::lock_guard lock(mu_);
    return arrived_;
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool arrived_ = false, open_ = false;
};

// The session's screen side as the handler's threads see it. The decode thread asks it whether FFmpeg
// may decode before every frame: the first frame waits there at the gate.
class GatedSink final : public viewer::RecordingScreenUpdateSink {
 public:
  bool IsDecoderEnabled(int decoder) override {
    if (decoder == 0 && !first_decode_seen_.exchange(true)) gate.Arrive();
    return viewer::RecordingScreenUpdateSink::IsDecoderEnabled(decoder);
  }
  // As the session's own forwarder: a reader's loss reaches the session from a thread of its own.
  void OnDisconnect() override {
    if (ZAVClientConnection* s = session.load()) s->OnWebSocketClose(viewer::kChannelMain);
  }
  Gate gate;
  std::atomic<ZAVClientConnection*> session{nullptr};

 private:
  std::atomic<bool> first_decode_seen_{false};
};

constexpr int kW = 320, kH = 240;

// A LAN connection over a socket pair, with the handler's reader on the connection's listener thread
// as the LAN route starts it. A later attempt waits for the session's stop.
class LanPairRoute final : public viewer::IConnectionRoute {
 public:
  explicit LanPairRoute(GatedSink& sink) : sink_(sink) {}
  bool ConnectOnce(IRouteSession& session, int, base::Event& stop) override {
    if (attempts_.fetch_add(1) > 0) {
      while (!stop.Wait(20)) {
      }
      return false;
    }
    int sv[2], usb[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return false;
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, usb) != 0) return false;
    usb_peer_ = usb[1];
    auto handler = std::make_shared<ZAVMsgHandler>();
    handler->Init(nullptr);
    SessionConnection c;
    c.handler = handler;
    c.main_socket = std::make_unique<protocol::SocketStream>(sv[0]);
    c.usb_socket = std::make_unique<protocol::SocketStream>(usb[0]);
    handler->SetLanSockets(c.main_socket.get(), nullptr);
    handler->SetHostVersionInfo(protocol::kProductHost);
    handler->SetScreenUpdate(&sink_);
    handler->monitors().encoder_width = kW;
    handler->monitors().encoder_height = kH;
    if (!handler->video().InitFFmpegDecoder(kW, kH)) return false;
    c.stop_reading = [handler] {
      handler->StopReading();
      handler->StopReadingSound();
    };
    peer_.store(sv[1]);
    handler_ = handler;
    session.AdoptConnection(std::move(c), [handler](SessionConnection& connection) {
      connection.StartListener([handler] { handler->StartHostMsgListenerThreadFromLAN(); });
    });
    return true;
  }
  ~LanPairRoute() override {
    DropPeer();
    if (usb_peer_ >= 0) close(usb_peer_);
  }
  int attempts() const { return attempts_.load(); }
  int peer() const { return peer_.load(); }
  void DropPeer() {
    const int fd = peer_.exchange(-1);
    if (fd >= 0) close(fd);
  }
  bool handler_freed() const { return handler_.expired(); }

 private:
  GatedSink& sink_;
  std::atomic<int> attempts_{0};
  std::atomic<int> peer_{-1};
  int usb_peer_ = -1;
  std::weak_ptr<ZAVMsgHandler> handler_;
};

bool WriteAll(int fd, protocol::ByteView bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Message 64 around a payload no decoder can read: random bytes, with no start code in front.
bool SendUndecodableFrame(int fd, size_t size, uint32_t seed) {
  std::vector<uint8_t> payload(size);
  std::mt19937 random(seed);
  for (auto& b : payload) b = static_cast<uint8_t>(random() | 0x10);
  const protocol::VideoFrameForm form = protocol::HostSendsShortVideoHeader(protocol::kProductHost)
                                            ? protocol::VideoFrameForm::kAudioVideo
                                            : protocol::VideoFrameForm::kPacketList;
  protocol::VideoFrameWriter writer;
  const int32_t sizes[1] = {static_cast<int32_t>(payload.size())};
  if (!writer.Frame(form, protocol::EncodedFrame{payload, 0, sizes})) return false;
  const uint8_t type[1] = {64};
  return WriteAll(fd, type) && WriteAll(fd, writer.header()) && (writer.data().empty() || WriteAll(fd, writer.data()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RetiredConnectionTest : ::testing::Test {
  void SetUp() override {
    log_path = fx_dir.path() + "/viewer.log";
    base::LoggerConfig config;
    config.echo_stdout = false;
    base::CreateLoggerAt(log_path, config);
  }
  void TearDown() override { base::DestroyLoggerForTesting(); }
  std::string Log() {
    if (base::ZAVLogger* l = base::GetLogger()) l->Flush();
    return ReadFile(log_path);
  }
  viewer::SessionServices Services() {
    viewer::SessionServices s;
    s.route = route;
    return s;
  }
  zvtest::TempDir fx_dir;
  std::string log_path;
  zvtest::SessionFixture fx;
  GatedSink sink;
  std::shared_ptr<LanPairRoute> route = std::make_shared<LanPairRoute>(sink);
};

// A host sends large frames that do not decode and drops the link while the decoder is still on the
// first. The connection is freed before the decoder gets to its key-frame request.
TEST_F(RetiredConnectionTest, KeyFrameRequestAfterTheConnectionIsFreedFailsCleanly) {
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  sink.session = &session;
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));

  for (uint32_t i = 0; i < 2; ++i) ASSERT_TRUE(SendUndecodableFrame(route->peer(), 3'900'000, i + 1));
  ASSERT_TRUE(WaitUntil([&] { return sink.gate.arrived(); }));
  route->DropPeer();
  // The loss is torn down, the connection thread frees the connection and, last, the handler, whose
  // end waits for the frame under decode.
  ASSERT_TRUE(WaitUntil([&] { return route->handler_freed(); }));
  sink.gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return route->attempts() == 2; }));
  session.Shutdown();

  const std::string log = Log();
  const size_t freed = log.rfind("DoCleanup()-------completed");
  ASSERT_NE(freed, std::string::npos);
  EXPECT_NE(log.find("KEY_FRMAE_REQUEST : Failed to send iframe request to host.", freed), std::string::npos)
      << "the decoder's request after the connection went";
  EXPECT_EQ(log.find("KEY_FRMAE_REQUEST : Sent iframe request to host.", freed), std::string::npos);
}

// The window keeps the handler while its start-up timer runs; the session ends in the middle of the
// tick (its deployments read a large settings file) and the tick then asks for the session id.
TEST_F(RetiredConnectionTest, StartupTickAfterTheConnectionIsFreedWritesNothing) {
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  sink.session = &session;
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));

  struct WindowSide final : zvtest::FakeSessionWindowHost {
    ZAVMsgHandler* MsgHandler() override { return handler.get(); }
    void ApplyStartupDeployments() override {
      calls.push_back("ApplyStartupDeployments");
      if (session_ends) session_ends();
    }
    std::shared_ptr<ZAVMsgHandler> handler;
    std::function<void()> session_ends;
  } window;
  window.handler = session.GetHandler();
  ASSERT_NE(window.handler, nullptr);
  window.state.is_instant = false;
  // A socket made after the connection's own went: it may well get the freed number.
  int stray[2] = {-1, -1};
  window.session_ends = [&] {
    route->DropPeer();
    ASSERT_TRUE(WaitUntil([&] { return route->attempts() == 2; }));
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stray), 0);
  };

  viewer::OnStartupTick(window, nullptr);
  EXPECT_EQ(window.calls.front(), "ApplyStartupDeployments");
  EXPECT_TRUE(window.state.session_id_requested);
  // Later writes through the handler the window still holds fail as well.
  EXPECT_LT(window.handler->WriteOneByteMsg(131, true), 0);
  const uint8_t body[1] = {'6'};
  EXPECT_LT(window.handler->WriteExactWithMsg(body, 30, true), 0);
  EXPECT_LT(window.handler->SendKeyFrameRequest(), 0);
  for (int fd : stray) {
    uint8_t byte;
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "a request reached an unrelated socket";
  }
  for (int fd : stray) close(fd);
  window.handler.reset();
  session.Shutdown();
}

// The USB server keeps the LAN route's USB socket it was given, and a forwarding may still use it when
// the session frees the connection: the descriptor must stay that socket, shut down, not one the
// process has handed out since.
TEST_F(RetiredConnectionTest, UsbSocketHeldPastTheConnectionStaysItsOwnShutDownSocket) {
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(Services()));
  sink.session = &session;
  session.StartConnectionThread();
  ASSERT_TRUE(WaitUntil([&] { return session.IsConnected(); }));
  std::shared_ptr<protocol::SocketStream> usb = session.UsbSocketStream();
  ASSERT_NE(usb, nullptr);
  const int fd = usb->fd();
  struct stat before {};
  ASSERT_EQ(fstat(fd, &before), 0);

  route->DropPeer();
  ASSERT_TRUE(WaitUntil([&] { return route->attempts() == 2; }));
  EXPECT_EQ(session.UsbSocketStream(), nullptr);
  int stray[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stray), 0);

  struct stat after {};
  ASSERT_EQ(fstat(fd, &after), 0) << "the descriptor was closed under its holder";
  EXPECT_EQ(after.st_ino, before.st_ino);
  usbip::LanUsbipChannel channel(fd, usb);
  const uint8_t op[8] = {0x01, 0x11, 0x80, 0x03, 0, 0, 0, 0};
  EXPECT_FALSE(channel.Write(op));
  for (int s : stray) {
    uint8_t byte;
    EXPECT_EQ(recv(s, &byte, 1, MSG_DONTWAIT), -1) << "bytes reached an unrelated socket";
  }
  for (int s : stray) close(s);
  usb.reset();
  session.Shutdown();
}

// The session's USB and stylus writers reach their peer-to-peer channel through what the channel gave it
// on connecting. Starting that channel again frees the old one, which must not stay behind there.
TEST_F(RetiredConnectionTest, RestartedSideChannelIsNotLeftBehindInTheSession) {
  auto p2p = std::make_shared<viewer::P2PChannels>();
  viewer::SessionServices services = Services();
  services.p2p = p2p;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env(services));
  for (int32_t channel : {common::kP2PUsb, common::kP2PStylus}) {
    p2p->StartP2PConnection(session, channel);
    common::P2PSession* first = p2p->Channel(channel);
    ASSERT_NE(first, nullptr) << channel;
    session.SetChannelSession(channel, first);  // as the channel does once it connects
    ASSERT_EQ(session.parts().p2p.ChannelSession(channel), first) << channel;
    p2p->StartP2PConnection(session, channel);
    EXPECT_EQ(session.parts().p2p.ChannelSession(channel), nullptr) << channel;
    EXPECT_NE(p2p->Channel(channel), nullptr) << channel;
  }
  session.Shutdown();
}

}  // namespace
}  // namespace retired_writers_test
