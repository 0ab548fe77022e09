// The real host on a display of its own, reached only through the session-service stand-in: raw viewer
// sockets speak the opening exchange, the host describes its screen itself, its H.264 frames reach the
// viewer (acknowledged as the viewer does) and a key from the viewer lands on an X client of that display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "common/protocol/framing.h"
#include "common/protocol/host_message_reader.h"
#include "common/protocol/peer_identity.h"
#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/session_service.h"
#include "tests/support/host_run_folder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/peers/session-service/viewer_client.h"
#include "tests/x11/capture/test_screen.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace session_service {
namespace {

using Clock = std::chrono::steady_clock;
using protocol::Bytes;

constexpr char kKey[] = "display-e2e-key";
// The size the raw viewer announces as its client area.
constexpr int kW = 1280, kH = 720;

// The viewer's data socket, read without owning it.
class FdStream final : public protocol::ByteStream {
 public:
  explicit FdStream(int fd) : fd_(fd) {}
  long Send(protocol::ByteView data) override { return ::write(fd_, data.data(), data.size()); }
  long Receive(std::span<uint8_t> buffer) override { return ::read(fd_, buffer.data(), buffer.size()); }

 private:
  int fd_;
};

// The viewer's reading side: every host message read with the viewer's own reader; each video frame
// acknowledged with 68 so the host keeps sending.
class ViewerReceiver {
 public:
  explicit ViewerReceiver(testing::RawViewer& viewer) : viewer_(viewer), thread_([this] { Run(); }) {}
  ~ViewerReceiver() {
    stop_ = true;
    thread_.join();
  }
  void Send(const Bytes& bytes) { ASSERT_TRUE(Write(bytes)); }
  bool WaitFrames(int n, int ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end && frames() < n;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return frames() >= n;
  }
  int frames() {
    std::lock_guard<std::mutex> lock(mu_);
    return frames_;
  }
  std::string stream() {
    std::lock_guard<std::mutex> lock(mu_);
    return stream_;
  }
  std::set<int> types() {
    std::lock_guard<std::mutex> lock(mu_);
    return types_;
  }
  std::string ended() {
    std::lock_guard<std::mutex> lock(mu_);
    return ended_;
  }

 private:
  bool Write(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(write_mu_);
    return viewer_.Send(bytes);
  }
  void Run() {
    FdStream socket(viewer_.data_fd());
    protocol::StreamPieceSource source(socket);
    protocol::HostMessageReader reader(protocol::kProductHost);
    while (!stop_) {
      protocol::HostMessage message;
      const auto status = reader.ReadMessage(source, message);
      if (status != protocol::ReadStatus::kOk) {
        std::lock_guard<std::mutex> lock(mu_);
        ended_ = protocol::ReadStatusName(status);
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        types_.insert(message.type);
        if (message.type == 64) {
          stream_.append(message.data.begin(), message.data.end());
          ++frames_;
        }
      }
      // The test may have closed the viewer's socket after this frame came: the reader just ends.
      if (message.type == 64 && !Write(Bytes{68})) return;
    }
  }

  testing::RawViewer& viewer_;
  std::mutex write_mu_;
  std::mutex mu_;
  std::string stream_;
  int frames_ = 0;
  std::set<int> types_;
  std::string ended_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Bytes KeyMessage(uint32_t keysym, bool down) {
  Bytes m{4, 4, uint8_t(down ? 1 : 0), 0, 0, 0, 0, 0, 0};
  base::WriteBE32(m.data() + 5, keysym);
  return m;
}

TEST(SessionServiceOnADisplay, RealHostStreamsH264ToTheViewerAndTakesItsKeys) {
  zvtest::XvfbServer xvfb(kW, kH);
  ASSERT_TRUE(xvfb.ok());
  Display* dpy = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(dpy, nullptr);
  ASSERT_TRUE(zvtest::PaintTestScreen(dpy, kW, kH));

  // A copy of the host beside a path file that names the data folder: no wait for a missing path file,
  // and its logs stay in the test's folder.
  zvtest::HostRunFolder host_run(ZV_HOST_BINARY);
  ASSERT_TRUE(host_run.ok());
  const zvtest::TempDir& dir = host_run.dir();
  const std::string& binary = host_run.binary();
  // The host the stand-in starts inherits these: this test's display, never the caller's.
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);

  ServiceOptions options;
  options.ports = {0, 0, 0};
  options.handshake.key = kKey;  // no fallback description: the host must describe itself
  LoopbackHostStarter starter({binary});
  SessionService service(options, starter);
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();
  {
    testing::RawViewer viewer(ports.data, ports.usb, ports.sound);
    ASSERT_TRUE(viewer.connected());
    ASSERT_TRUE(viewer.SendInitialInformation());
    ASSERT_EQ(viewer.Handshake(kKey), 0);
    const auto accepted = Clock::now();
    EXPECT_FALSE(viewer.ReceiveLengthText().empty());  // the host's computer name
    RecordProperty("description_after_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - accepted).count()));
    const std::string screen = viewer.ReceiveLengthText();
    EXPECT_EQ(screen.substr(0, 15), "1||1||1280*720*") << screen;

    ViewerReceiver receiver(viewer);
    ASSERT_TRUE(receiver.WaitFrames(20, 60'000)) << receiver.frames() << " frames; " << receiver.ended();
    EXPECT_TRUE(receiver.types().count(69)) << "no codec notice";
    dir.Write("stream.h264", receiver.stream());
    const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream=codec_name,width,height", "-of", "default=nw=1",
                                           dir.File("stream.h264")});
    ASSERT_EQ(probe.exit_code, 0) << probe.out;
    EXPECT_NE(probe.out.find("codec_name=h264"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("width=1280"), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("height=720"), std::string::npos) << probe.out;

    // A key from the viewer reaches an X client on the host's display.
    zvtest::ChildProcess input_probe(INPUT_PROBE_PATH, xvfb.display());
    ASSERT_TRUE(input_probe.ok());
    ASSERT_EQ(input_probe.ReadLine(10'000), "ready");
    receiver.Send(KeyMessage(0x61, true));
    receiver.Send(KeyMessage(0x61, false));
    std::vector<std::string> lines;
    for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
      std::string line = input_probe.ReadLine(50);
      if (!line.empty()) lines.push_back(std::move(line));
      if (!lines.empty() && lines.back() == "key U+0061") break;
    }
    EXPECT_FALSE(lines.empty() || lines.back() != "key U+0061") << ::testing::PrintToString(lines);
    EXPECT_EQ(receiver.ended(), "") << "the viewer's reader stopped";
    ::shutdown(viewer.data_fd(), SHUT_RDWR);  // the viewer goes; its reader ends
  }

  for (int i = 0; i < 1000 && service.session_live(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(service.session_live());
  service.Stop();
  for (int i = 0; i < 3000 && starter.hosts_running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(starter.hosts_running(), 0);
  ::unsetenv("DISPLAY");
  ::unsetenv("XDG_RUNTIME_DIR");
  XCloseDisplay(dpy);

  const std::string log = zvtest::ReadFileBytes(dir.File("data/ZovizuvoDesktop.txt"));
  EXPECT_NE(log.find("ZAV : Desktop:: Bridge established"), std::string::npos) << log;
  EXPECT_NE(log.find("ZAV : Desktop:: Exiting"), std::string::npos) << log;
}

}  // namespace
}  // namespace session_service
