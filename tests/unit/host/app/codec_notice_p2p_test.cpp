// The codec notice while the viewer is on the peer-to-peer route: the service still hears it, and the
// viewer hears it on the main channel as well. Runs over the stand-in peer-to-peer library.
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
#include "tests/unit/peers/p2p/test_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWaitMs = 20'000;

bool Contains(const Bytes& hay, const Bytes& needle, size_t from = 0) {
  if (from > hay.size()) return false;
  return std::search(hay.begin() + static_cast<long>(from), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(CodecNoticeP2P, GoesToTheServiceAndOverTheMainChannel) {
  ASSERT_TRUE(common::initP2PLib(P2P_LIBRARY_DIR));
  zvtest::TempDir dir;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  host::ServiceSocket socket(fds[0]);
  host::ServiceSender sender(&socket);
  std::mutex mu;
  Bytes service;
  std::thread reader([&] {
    uint8_t buf[4096];
    for (;;) {
      const ssize_t n = ::read(fds[1], buf, sizeof buf);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mu);
      service.insert(service.end(), buf, buf + n);
    }
  });
  auto seen = [&] {
    std::lock_guard<std::mutex> lock(mu);
    return service;
  };

  display::FakeDisplaySystem fake;
  fake.SetMonitors({display::FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 1920, 1080, {{1920, 1080}})});
  host::AdapterStore store(&fake);
  host::HostDisplays displays(store, &fake, dir.File("ZAVSettings.ini"), &sender);
  host::EncodingDeps deps;
  deps.settings_path = dir.File("ZAVSettings.ini");
  host::ZAVVideoEncoding encoding(std::move(deps), 11, 1);
  host::VideoEncodingControl control(encoding, displays, &sender, dir.File("ZAVSettings.ini"), 11, 7800);

  host::P2PLinkDeps d;
  d.service = &sender;
  d.viewer_type = 11;
  d.viewer_build = 7800;
  d.request_key_frame = [] {};
  d.reset_tcp_ack_counter = [] {};
  d.has_receiver = [] { return true; };
  d.receiver_udp_frames = [] { return 7; };
  d.set_pacing = [](bool, int) {};
  d.add_rtt_sample = [](uint64_t) {};
  {
    host::P2PViewerLink link(std::move(d));
    zvtest::TestPeer viewer(0);
    // The host's pairing text goes to the service as message 137 (BE32 length, text).
    link.StartHolePunchingThread(viewer.PairText(), 0);
    std::string host_text;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      const Bytes s = seen();
      for (size_t i = 0; i + 5 <= s.size(); ++i) {
        if (s[i] != 137) continue;
        const uint32_t n = base::ReadBE32(&s[i + 1]);
        if (n < 2 || n > 4096 || i + 5 + n > s.size()) continue;
        host_text.assign(s.begin() + static_cast<long>(i) + 5, s.begin() + static_cast<long>(i + 5 + n));
        return true;
      }
      return false;
    }, kWaitMs));
    link.UpdateRemotePairInfoForChannel(0);
    viewer.StartConnect(host_text);
    ASSERT_GT(viewer.WaitStream(kWaitMs), 0);
    uint8_t ping[4];
    ASSERT_TRUE(viewer.ReadExact(ping, 4));
    ASSERT_TRUE(viewer.Write(std::string("pong")));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return link.IsP2PActive(); }, kWaitMs));
    control.SetP2PLink(&link);

    encoding.SetCodecType(1);
    const size_t from = seen().size();
    control.SendEncoderTypeToViewer();
    EXPECT_TRUE(zvtest::WaitUntil([&] { return Contains(seen(), Bytes{69, 1}, from); }, kWaitMs));
    // A marker after it: a notice that never went on the channel shows as the marker, not as a hang.
    const uint8_t marker = 0x5A;
    link.WriteToChannel(&marker, 1, 250, 0);
    uint8_t got[2] = {};
    ASSERT_TRUE(viewer.ReadExact(got, 2));
    EXPECT_EQ(got[0], 69);
    EXPECT_EQ(got[1], 1);
    control.SetP2PLink(nullptr);
    link.Shutdown();
  }
  socket.Shutdown();
  reader.join();
  ::close(fds[1]);
}

}  // namespace
