// Message 64 on the service socket: the header form the viewer reads, and whole messages when other
// writers share the socket.
#include "host/app/service_frame_sink.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "base/byte_order.h"

namespace {

struct SinkRig {
  SinkRig() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    socket = std::make_unique<host::ServiceSocket>(fds[0]);
    peer = fds[1];
    sender = std::make_unique<host::ServiceSender>(socket.get());
    sink = std::make_unique<host::ServiceFrameSink>(*sender);
  }
  ~SinkRig() { ::close(peer); }
  std::unique_ptr<host::ServiceSocket> socket;
  int peer = -1;
  std::unique_ptr<host::ServiceSender> sender;
  std::unique_ptr<host::ServiceFrameSink> sink;
};

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

TEST(ServiceFrameSink, AudioVideoFormIsTheShortHeaderThenThePayload) {
  SinkRig r;
  const std::vector<uint8_t> payload = {0, 0, 0, 1, 0x67, 0x42};
  const int32_t sizes[] = {6};
  host::VideoFrame f;
  f.form = protocol::VideoFrameForm::kAudioVideo;
  f.payload = payload.data();
  f.payload_size = 6;
  f.packet_count = 1;
  f.packet_sizes = sizes;
  f.pts = 0x0102030405;
  ASSERT_TRUE(r.sink->SendVideoFrame(f));
  uint8_t got[1 + 16 + 6];
  ASSERT_TRUE(ReadAll(r.peer, got, sizeof got));
  EXPECT_EQ(got[0], 64);
  EXPECT_EQ(base::ReadLE32(&got[1]), 6u);
  EXPECT_EQ(base::ReadLE32(&got[5]), 0u);
  EXPECT_EQ(base::ReadLE64(&got[9]), 0x0102030405ull);
  EXPECT_EQ(std::vector<uint8_t>(got + 17, got + 23), payload);
}

TEST(ServiceFrameSink, FramesAndOtherMessagesNeverInterleave) {
  SinkRig r;
  constexpr int kFrames = 200;
  constexpr int kNotices = 500;
  const std::vector<uint8_t> payload(20'000, 0xAB);
  std::thread frames([&] {
    const int32_t sizes[] = {12'000, 8'000};
    host::VideoFrame f;
    f.form = protocol::VideoFrameForm::kPacketList;
    f.payload = payload.data();
    f.payload_size = static_cast<int32_t>(payload.size());
    f.packet_count = 2;
    f.packet_sizes = sizes;
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(r.sink->SendVideoFrame(f));
  });
  std::thread notices([&] {
    for (int i = 0; i < kNotices; ++i) ASSERT_EQ(r.sender->SendMsgWithDataToService("\x01", 1, 69), 1);
  });
  int got_frames = 0, got_notices = 0;
  std::vector<uint8_t> body(payload.size());
  while (got_frames + got_notices < kFrames + kNotices) {
    uint8_t type = 0;
    ASSERT_TRUE(ReadAll(r.peer, &type, 1));
    if (type == 69) {
      uint8_t codec = 0;
      ASSERT_TRUE(ReadAll(r.peer, &codec, 1));
      ASSERT_EQ(codec, 1);
      ++got_notices;
      continue;
    }
    ASSERT_EQ(type, 64);
    uint8_t header[48];
    ASSERT_TRUE(ReadAll(r.peer, header, sizeof header));
    ASSERT_EQ(base::ReadLE32(&header[0]), 2u);
    ASSERT_EQ(base::ReadLE32(&header[4]), payload.size());
    ASSERT_TRUE(ReadAll(r.peer, body.data(), body.size()));
    ASSERT_EQ(body, payload);
    ++got_frames;
  }
  frames.join();
  notices.join();
  EXPECT_EQ(got_frames, kFrames);
  EXPECT_EQ(got_notices, kNotices);
}

TEST(ServiceFrameSink, AFailedWriteEndsTheLink) {
  SinkRig r;
  ::close(r.peer);
  r.peer = ::dup(2);  // something the destructor may close
  const uint8_t byte = 0;
  host::VideoFrame f;
  f.form = protocol::VideoFrameForm::kAudioVideo;
  f.payload = &byte;
  f.payload_size = 1;
  EXPECT_FALSE(r.sink->SendVideoFrame(f));
  EXPECT_TRUE(r.sender->link_failed());
}

TEST(ServiceFrameSink, ClosingTheSocketEndsBothDirectionsAndTheWritesAfterIt) {
  SinkRig r;
  r.sender->CloseSocket();
  uint8_t byte = 0;
  // The service sees the end at once, with nothing after it.
  EXPECT_EQ(::recv(r.peer, &byte, 1, MSG_DONTWAIT), 0);
  EXPECT_EQ(r.sender->SendByteToService(5), -1);
  // The host's read side is ended too: a receive loop blocked on it returns.
  EXPECT_EQ(::recv(r.socket->fd(), &byte, 1, MSG_DONTWAIT), 0);
}

}  // namespace
