// Message 64 in the older release's form B on the service socket: byte-exact layout, the other forms
// unchanged, a frame too large dropped with a key frame asked, and H.264 that ffprobe reads back.
#include "host/older/older_video_frame.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "host/app/service_frame_sink.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

struct SinkRig {
  explicit SinkRig(bool older) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket = std::make_unique<ServiceSocket>(fds[0]);
    peer = fds[1];
    sender = std::make_unique<ServiceSender>(socket.get());
    sink = std::make_unique<ServiceFrameSink>(*sender, older);
  }
  ~SinkRig() { ::close(peer); }
  std::vector<uint8_t> Read(size_t size) {
    std::vector<uint8_t> out(size);
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(peer, out.data() + got, size - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  }
  std::unique_ptr<ServiceSocket> socket;
  int peer = -1;
  std::unique_ptr<ServiceSender> sender;
  std::unique_ptr<ServiceFrameSink> sink;
};

VideoFrame Frame(const std::vector<uint8_t>& payload, protocol::VideoFrameForm form) {
  VideoFrame f;
  f.form = form;
  f.payload = payload.data();
  f.payload_size = static_cast<int>(payload.size());
  return f;
}

TEST(OlderFormB, ByteExactLayout) {
  struct Case {
    size_t payload;
    size_t block;
    size_t zeros_after;
  };
  const Case cases[] = {{13, 96, 3}, {16, 104, 8}, {1, 88, 7}, {0, 88, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    SinkRig r(true);
    std::vector<uint8_t> payload(c.payload);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
    ASSERT_TRUE(r.sink->SendVideoFrame(Frame(payload, protocol::VideoFrameForm::kWebViewer)));
    const auto got = r.Read(1 + 4 + c.block);
    ASSERT_EQ(got.size(), 1 + 4 + c.block);
    std::vector<uint8_t> want = {64, 0x48, 0, 0, 0};
    std::vector<uint8_t> header(72, 0);
    base::WriteLE32(&header[20], static_cast<uint32_t>(c.payload));
    want.insert(want.end(), header.begin(), header.end());
    want.insert(want.end(), 8, 0);
    want.insert(want.end(), payload.begin(), payload.end());
    want.insert(want.end(), c.zeros_after, 0);
    EXPECT_EQ(got, want);
    EXPECT_EQ(older::FormBBlockSize(c.payload), c.block);
  }
}

TEST(OlderFormB, OtherFormsAreTheCurrentHostsAndTheCurrentHostKeepsItsFormB) {
  const std::vector<uint8_t> payload(13, 0x11);
  {
    SinkRig r(true);
    ASSERT_TRUE(r.sink->SendVideoFrame(Frame(payload, protocol::VideoFrameForm::kAudioVideo)));
    const auto got = r.Read(1 + 16 + 13);
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(base::ReadLE32(&got[1]), 13u);
  }
  {
    SinkRig r(false);
    ASSERT_TRUE(r.sink->SendVideoFrame(Frame(payload, protocol::VideoFrameForm::kWebViewer)));
    const auto got = r.Read(1 + 4 + 112);
    ASSERT_EQ(got.size(), 117u);
    EXPECT_EQ(base::ReadLE32(&got[1]), 88u);
    EXPECT_EQ(base::ReadLE32(&got[5 + 24]), 13u);
  }
}

TEST(OlderFormB, AFrameThatWouldNotFitIsNotSentAndAsksForAKeyFrame) {
  SinkRig r(true);
  int asked = 0;
  r.sink->SetDroppedFrameHandler([&] { ++asked; });
  // 3,999,930 bytes fit the buffer as payload but not with the form-B header and padding.
  const std::vector<uint8_t> big(3'999'930, 1);
  EXPECT_TRUE(r.sink->SendVideoFrame(Frame(big, protocol::VideoFrameForm::kWebViewer)));
  EXPECT_EQ(asked, 1);
  const std::vector<uint8_t> small(5, 2);
  ASSERT_TRUE(r.sink->SendVideoFrame(Frame(small, protocol::VideoFrameForm::kWebViewer)));
  const auto got = r.Read(1 + 4 + 88);
  ASSERT_EQ(got.size(), 93u);  // the next message is the small frame: nothing of the big one went out
  EXPECT_EQ(base::ReadLE32(&got[5 + 20]), 5u);
  EXPECT_EQ(asked, 1);
}

TEST(OlderFormB, PayloadsReadBackAreH264ForFfprobe) {
  if (!zvtest::HaveProgram("ffmpeg") || !zvtest::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffmpeg";
  zvtest::TempDir dir;
  const std::string source = dir.File("source.h264");
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10",
                                "-frames:v", "10", "-c:v", "libx264", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                                source})
                .exit_code,
            0);
  std::ifstream in(source, std::ios::binary);
  const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(stream.size(), 100u);

  SinkRig r(true);
  // The stream goes in uneven pieces; the reader takes each payload by the size in its header.
  std::vector<uint8_t> received;
  std::thread reader([&] {
    while (received.size() < stream.size()) {
      const auto head = r.Read(5);
      if (head.size() != 5 || head[0] != 64 || base::ReadLE32(&head[1]) != 72) break;
      const auto header = r.Read(72);
      if (header.size() != 72) break;
      const uint32_t size = base::ReadLE32(&header[20]);
      const auto rest = r.Read(8 + size + (8 - size % 8));
      if (rest.size() != 8 + size + (8 - size % 8)) break;
      received.insert(received.end(), rest.begin() + 8, rest.begin() + 8 + size);
    }
  });
  for (size_t at = 0; at < stream.size();) {
    const size_t n = std::min<size_t>(stream.size() - at, 700 + at % 13);
    std::vector<uint8_t> piece(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
    ASSERT_TRUE(r.sink->SendVideoFrame(Frame(piece, protocol::VideoFrameForm::kWebViewer)));
    at += n;
  }
  reader.join();
  ASSERT_EQ(received, stream);
  const std::string out = dir.File("received.h264");
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(received.data()),
                                             static_cast<std::streamsize>(received.size()));
  const auto probe = zvtest::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=codec_name,nb_read_frames", "-of", "csv=p=0", out});
  EXPECT_EQ(probe.out, "h264,10\n");
}

}  // namespace
}  // namespace host
