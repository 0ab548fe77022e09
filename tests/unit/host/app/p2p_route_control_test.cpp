// The encoding control and the peer-to-peer link wired as the host program wires them: what a service
// message does to the route, seen on the encoding object, in the log and on a scripted viewer's channel.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "common/p2p/p2p_library.h"
#include "host/app/video_encoding_control.h"
#include "host/p2p/p2p_viewer_link.h"
#include "platform/display/fake_display.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/peers/p2p/test_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWaitMs = 30'000;

class P2PRouteControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(common::initP2PLib(P2P_LIBRARY_DIR)); }

  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket_ = std::make_unique<host::ServiceSocket>(fds[0]);
    service_fd_ = fds[1];
    sender_ = std::make_unique<host::ServiceSender>(socket_.get());
    reader_ = std::thread([this] {
      uint8_t buf[4096];
      for (;;) {
        const ssize_t n = ::read(service_fd_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mu_);
        service_.insert(service_.end(), buf, buf + n);
      }
    });
    fake_.SetMonitors({display::FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 1920, 1080, {{1920, 1080}})});
    store_ = std::make_unique<host::AdapterStore>(&fake_);
    displays_ = std::make_unique<host::HostDisplays>(*store_, &fake_, ini(), sender_.get());
    host::EncodingDeps deps;
    deps.settings_path = ini();
    encoding_ = std::make_unique<host::ZAVVideoEncoding>(std::move(deps), 11, 1);
    control_ = std::make_unique<host::VideoEncodingControl>(*encoding_, *displays_, sender_.get(), ini(), 11, 7800);
  }
  void TearDown() override {
    if (control_) control_->SetP2PLink(nullptr);
    if (link_) link_->Shutdown();
    viewer_.reset();
    link_.reset();
    control_.reset();
    encoding_.reset();
    socket_->Shutdown();
    if (reader_.joinable()) reader_.join();
    ::close(service_fd_);
  }

  std::string ini() { return dir_.File("ZAVSettings.ini"); }

  // The link's reports reach the encoding object as in the host program.
  void MakeLink() {
    host::ZAVVideoEncoding* v = encoding_.get();
    host::P2PLinkDeps d;
    d.service = sender_.get();
    d.viewer_type = 11;
    d.viewer_build = 7800;
    d.settings_path = ini();
    d.request_key_frame = [v] { v->RequestKeyFrame(false); };
    d.reset_tcp_ack_counter = [v] { v->pacing().tcp_ack_counter = 1; };
    d.has_receiver = [] { return true; };
    d.receiver_udp_frames = [] { return 7; };
    d.set_pacing = [v](bool tcp, int udp) { v->SetResetFrameAckRequired(tcp, udp); };
    link_ = std::make_unique<host::P2PViewerLink>(std::move(d));
    control_->SetP2PLink(link_.get());
  }

  Bytes Service() {
    std::lock_guard<std::mutex> lock(mu_);
    return service_;
  }

  // A scripted viewer pairs with the main channel until it carries the session.
  void Pair() {
    viewer_ = std::make_unique<zvtest::TestPeer>(0);
    const size_t from = Service().size();
    link_->StartHolePunchingThread(viewer_->PairText(), 0);
    std::string host_text;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      const Bytes s = Service();
      for (size_t i = from; i + 5 <= s.size(); ++i) {
        if (s[i] != 137) continue;
        const uint32_t n = base::ReadBE32(&s[i + 1]);
        if (n < 2 || n > 4096 || i + 5 + n > s.size()) continue;
        host_text.assign(s.begin() + static_cast<long>(i) + 5, s.begin() + static_cast<long>(i + 5 + n));
        return true;
      }
      return false;
    }, kWaitMs));
    link_->UpdateRemotePairInfoForChannel(0);
    viewer_->StartConnect(host_text);
    ASSERT_GT(viewer_->WaitStream(kWaitMs), 0);
    uint8_t ping[4];
    ASSERT_TRUE(viewer_->ReadExact(ping, 4));
    ASSERT_TRUE(viewer_->Write(std::string("pong")));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return link_->IsP2PActive(); }, kWaitMs));
  }

  zvtest::TempDir dir_;
  display::FakeDisplaySystem fake_;
  std::unique_ptr<host::AdapterStore> store_;
  std::unique_ptr<host::ServiceSocket> socket_;
  int service_fd_ = -1;
  std::unique_ptr<host::ServiceSender> sender_;
  std::thread reader_;
  std::mutex mu_;
  Bytes service_;
  std::unique_ptr<host::HostDisplays> displays_;
  std::unique_ptr<host::ZAVVideoEncoding> encoding_;
  std::unique_ptr<host::VideoEncodingControl> control_;
  std::unique_ptr<host::P2PViewerLink> link_;
  std::unique_ptr<zvtest::TestPeer> viewer_;
};

// Service message 138 takes the session back to the service socket: one pacing switch with the
// frames it carries, the frame counter back to 1, no 73 for the service.
TEST_F(P2PRouteControlTest, ARestartFromTheServiceSwitchesThePacingOnce) {
  MakeLink();
  ASSERT_NO_FATAL_FAILURE(Pair());
  encoding_->pacing().udp_frame_sent_count = 4;
  zvtest::LogCapture logs;
  const size_t from = Service().size();
  control_->OnP2PRestart(5);
  EXPECT_FALSE(link_->IsP2PActive());
  EXPECT_TRUE(encoding_->pacing().tcp_pacing.load());
  EXPECT_EQ(encoding_->pacing().udp_frames_in_advance.load(), 5);
  EXPECT_EQ(encoding_->pacing().udp_frame_sent_count.load(), 1);
  EXPECT_EQ(logs.Count("SetResetFrameAckRequired===="), 1u) << logs.Text();
  const Bytes seen = Service();
  const Bytes after(seen.begin() + static_cast<long>(from), seen.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), uint8_t{73}), after.end()) << "138 tells the service nothing";
}

// Service message 78 tells the host the lock state the viewer already knows: a frame then finds no
// change to tell, until the state moves again.
TEST_F(P2PRouteControlTest, TheServicesLockStateIsTheOneLastToldToTheViewer) {
  MakeLink();
  ASSERT_NO_FATAL_FAILURE(Pair());
  zvtest::WriteFileBytes(ini(), "[General Settings]\nIsSystemLocked=1\n");
  control_->SetSystemLocked(true);
  link_->SendLockStateToViewer(ini(), 0, "");
  EXPECT_EQ(link_->lock_state(), 1);
  zvtest::WriteFileBytes(ini(), "[General Settings]\nIsSystemLocked=0\n");
  link_->SendLockStateToViewer(ini(), 0, "");
  const Bytes want{140, 0, 0, 0, 0, 0, 0};
  Bytes got(want.size());
  ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
  EXPECT_EQ(got, want) << "the locked state the service told is not sent again";
}

bool Contains(const Bytes& hay, const Bytes& needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The chat queue is the encoding object's, with or without a peer-to-peer link (the older release has
// none): each pass of the sender sends the oldest entry, to the service while no channel carries the
// session.
TEST_F(P2PRouteControlTest, EachPassSendsTheOldestQueuedChatEntryWithOrWithoutALink) {
  for (const bool with_link : {false, true}) {
    SCOPED_TRACE(with_link);
    if (with_link) MakeLink();
    const Bytes first{11, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB};
    const Bytes second{11, 11, 0, 0, 0, 0, 0, 0, 2, 'h', 'i'};
    control_->QueueChatMessage("-5");
    control_->QueueChatMessage("hi");
    control_->SendQueuedChatMessage();
    sender_->SendByteToService(0x5A);  // a marker after the pass
    ASSERT_TRUE(zvtest::WaitUntil([&] { return Contains(Service(), Bytes{0x5A}); }, kWaitMs));
    EXPECT_TRUE(Contains(Service(), first));
    EXPECT_FALSE(Contains(Service(), second));
    control_->SendQueuedChatMessage();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return Contains(Service(), second); }, kWaitMs));
    std::lock_guard<std::mutex> lock(mu_);
    service_.clear();
  }
}

}  // namespace
