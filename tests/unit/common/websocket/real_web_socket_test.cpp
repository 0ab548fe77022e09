#include "common/websocket/real_web_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace websocket {
namespace {

using easywsclient::Bytes;
using easywsclient::ReadyState;

// A websocket over one end of a socket pair; the test plays the server on the other end.
class RealWebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    peer_ = fds[1];
    ws_ = std::make_unique<RealWebSocket>(std::make_unique<ConnCtx>(fds[0]), true, 1'000'000);
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    peer_ = -1;
  }

  void PeerSend(const Bytes& bytes) { ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  static Bytes Frame(uint8_t first, const std::string& payload, const MaskKey* mask = nullptr) {
    uint8_t header[kMaxFrameHeader];
    size_t n = WriteFrameHeader(first & 0x0f, payload.size(), mask, header);
    header[0] = first;
    Bytes out(header, header + n);
    Bytes body(payload.begin(), payload.end());
    if (mask) ApplyMask(body.data(), body.size(), *mask);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
  // Reads exactly n bytes the client sent.
  Bytes PeerRead(size_t n) {
    Bytes out(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = read(peer_, out.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
  bool PeerHasData() {
    pollfd p{peer_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  std::optional<Bytes> Receive(bool* text = nullptr) {
    ws_->pollRx();
    return ws_->receiveMessage(text);
  }

  int peer_ = -1;
  std::unique_ptr<RealWebSocket> ws_;
};

TEST_F(RealWebSocketTest, FramesAreMaskedWithAFreshKeyAndCarryTheirLength) {
  struct Case {
    size_t size;
    size_t header;
  };
  for (const Case c : {Case{125, 6}, Case{126, 8}, Case{65535, 8}, Case{65536, 14}}) {
    std::string payload(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) payload[i] = static_cast<char>(i * 7);
    std::vector<MaskKey> keys;
    for (int round = 0; round < 2; ++round) {
      ws_->sendBinaryString(payload);
      ws_->flushTx();
      Bytes header = PeerRead(c.header);
      FrameHeader h;
      ASSERT_EQ(ParseFrameHeader(header, UINT64_MAX, h), HeaderResult::kComplete);
      EXPECT_EQ(h.header_size, c.header) << c.size;
      EXPECT_EQ(h.payload_size, c.size);
      EXPECT_EQ(h.opcode, kBinary);
      ASSERT_TRUE(h.masked);
      Bytes body = PeerRead(c.size);
      ApplyMask(body.data(), body.size(), h.mask);
      EXPECT_EQ(std::string(body.begin(), body.end()), payload) << c.size;
      keys.push_back(h.mask);
    }
    EXPECT_NE(keys[0], keys[1]) << "mask reused for size " << c.size;
  }
}

TEST_F(RealWebSocketTest, EmptyPingIsSixBytes) {
  ws_->sendPingFrame();
  ws_->flushTx();
  Bytes b = PeerRead(6);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(b[0], 0x89);
  EXPECT_EQ(b[1], 0x80);
}

TEST_F(RealWebSocketTest, PingIsAnsweredAtOnceWithItsPayload) {
  PeerSend(Frame(0x89, "hello"));
  EXPECT_FALSE(Receive().has_value());
  Bytes pong = PeerRead(2 + 4 + 5);
  ASSERT_EQ(pong.size(), 11u);
  EXPECT_EQ(pong[0], 0x8a);
  EXPECT_EQ(pong[1], 0x80 | 5);
  MaskKey key{pong[2], pong[3], pong[4], pong[5]};
  ApplyMask(pong.data() + 6, 5, key);
  EXPECT_EQ(std::string(pong.begin() + 6, pong.end()), "hello");
}

TEST_F(RealWebSocketTest, MessageSplitOverFramesComesBackWhole) {
  PeerSend(Frame(0x01, "first "));  // text without FIN
  bool text = false;
  EXPECT_FALSE(Receive(&text).has_value());
  const MaskKey key{9, 8, 7, 6};
  PeerSend(Frame(0x00, "second ", &key));  // continuation, masked by the server
  EXPECT_FALSE(Receive(&text).has_value());
  PeerSend(Frame(0x80, "third"));
  auto m = Receive(&text);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(text);
  EXPECT_EQ(std::string(m->begin(), m->end()), "first second third");
  // Both frames in one read give the same.
  Bytes both = Frame(0x02, "ab");
  Bytes tail = Frame(0x80, "cd");
  both.insert(both.end(), tail.begin(), tail.end());
  PeerSend(both);
  m = Receive(&text);
  ASSERT_TRUE(m.has_value());
  EXPECT_FALSE(text);
  EXPECT_EQ(std::string(m->begin(), m->end()), "abcd");
}

TEST_F(RealWebSocketTest, EmptyMessageIsAMessage) {
  PeerSend(Frame(0x82, ""));
  auto m = Receive();
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->empty());
}

TEST_F(RealWebSocketTest, WhatEndsTheConnection) {
  struct Case {
    const char* name;
    Bytes input;
  };
  Bytes oversized = {0x82, 127, 0, 0, 0, 0, 0x10, 0, 0, 0};  // 256 MiB announced, cap 1 MB
  Bytes continuation_alone = Frame(0x80, "x");
  Bytes two_starts = Frame(0x01, "a");
  Bytes second = Frame(0x81, "b");
  two_starts.insert(two_starts.end(), second.begin(), second.end());
  const Case cases[] = {{"close frame", Frame(0x88, "")},
                        {"opcode 3", Frame(0x83, "zz")},
                        {"oversized", oversized},
                        {"continuation without a start", continuation_alone},
                        {"new message inside another", two_starts}};
  for (const auto& c : cases) {
    SetUp();
    PeerSend(c.input);
    EXPECT_FALSE(Receive().has_value()) << c.name;
    EXPECT_EQ(ws_->readyState(), ReadyState::Closed) << c.name;
    // Nothing is sent back, and nothing more can be queued.
    ws_->sendText("late");
    ws_->flushTx();
    EXPECT_TRUE(PeerRead(1).empty()) << c.name;
    TearDown();
  }
}

TEST_F(RealWebSocketTest, PeerHangUpCloses) {
  close(peer_);
  peer_ = -1;
  ws_->pollRx();
  EXPECT_EQ(ws_->readyState(), ReadyState::Closed);
}

TEST_F(RealWebSocketTest, DispatchTextDeliversEveryWholeTextAndRefusesBinary) {
  Bytes input = Frame(0x81, "one");
  for (const Bytes& f : {Frame(0x01, "t"), Frame(0x80, "wo"), Frame(0x89, "p")}) input.insert(input.end(), f.begin(), f.end());
  PeerSend(input);
  ws_->pollRx();
  std::vector<std::string> got;
  ws_->dispatchText([&](const std::string& m) { got.push_back(m); });
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(PeerRead(7)[0], 0x8a);  // the ping on the way was answered
  PeerSend(Frame(0x82, "bin"));
  ws_->pollRx();
  ws_->dispatchText([&](const std::string& m) { got.push_back(m); });
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(ws_->readyState(), ReadyState::Closed);
}

}  // namespace
}  // namespace websocket

namespace websocket {
namespace {

// Writers on two threads (serialised by their own lock, as the message handler's are), a reader that
// answers the peer's pings, and a close from a third thread: every message gets through whole and in
// order until the close, and nothing is used after it.
TEST(RealWebSocketThreads, WritersReaderAndCloseShareTheConnection) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  auto client = std::make_shared<RealWebSocket>(std::make_unique<ConnCtx>(fds[0]), true, 1 << 20);
  RealWebSocket server(std::make_unique<ConnCtx>(fds[1]), false, 1 << 20);
  constexpr int kPerWriter = 2000;
  std::mutex send_lock;
  std::atomic<bool> stop{false};
  auto writer = [&](char tag) {
    for (int i = 0; i < kPerWriter; ++i) {
      std::lock_guard l(send_lock);
      client->sendBinaryString(std::string(1, tag) + std::to_string(i) + std::string(static_cast<size_t>(i % 700), '.'));
      client->flushTx();
    }
  };
  std::thread reader([&] {
    while (!stop && client->readyState() == ReadyState::Open) {
      client->pollRx();
      bool text = false;
      client->receiveMessage(&text);
    }
  });
  std::thread a(writer, 'a'), b(writer, 'b');
  int next_a = 0, next_b = 0, pinged_at = -50;
  while (next_a < kPerWriter || next_b < kPerWriter) {
    // A ping every 50 messages, not every turn of this loop: while the writers are starved of CPU the
    // loop spins, and pings by the turn would fill both directions of the socket with pings and pongs.
    if (next_a + next_b >= pinged_at + 50) {
      pinged_at = next_a + next_b;
      server.sendPingFrame();
      server.flushTx();
    }
    server.pollRx();
    bool text = false;
    while (auto m = server.receiveMessage(&text)) {
      const std::string s(m->begin(), m->end());
      int& next = s[0] == 'a' ? next_a : next_b;
      ASSERT_EQ(s, std::string(1, s[0]) + std::to_string(next) + std::string(static_cast<size_t>(next % 700), '.'));
      ++next;
    }
    ASSERT_EQ(server.readyState(), ReadyState::Open);
  }
  a.join();
  b.join();
  std::thread closer([&] { client->closeConnection(); });
  closer.join();
  stop = true;
  reader.join();
  client->sendText("after");
  client->flushTx();
  EXPECT_EQ(client->readyState(), ReadyState::Closed);
}

}  // namespace
}  // namespace websocket
