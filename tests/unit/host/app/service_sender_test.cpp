#include "host/app/service_sender.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/host/input/log_capture.h"

namespace {

struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    host = std::make_unique<host::ServiceSocket>(fds[0]);
    peer = fds[1];
  }
  ~Pair() { if (peer >= 0) ::close(peer); }
  std::string Drain() {
    std::string out;
    char b[4096];
    ssize_t n;
    while ((n = ::recv(peer, b, sizeof b, MSG_DONTWAIT)) > 0) out.append(b, n);
    return out;
  }
  std::unique_ptr<host::ServiceSocket> host;
  int peer = -1;
};

class FakeRoute final : public host::IP2PRoute {
 public:
  bool IsP2PActive() override { return active; }
  bool WriteToChannel(protocol::ByteView m) override {
    messages.emplace_back(m.begin(), m.end());
    return true;
  }
  bool active = false;
  std::vector<std::vector<uint8_t>> messages;
};

TEST(ServiceSender, TextMessageIsTypeLengthAndTextOnEitherRoute) {
  Pair p;
  host::ServiceSender sender(p.host.get());
  FakeRoute route;
  sender.SetP2PRoute(&route);
  const std::string expected("\x15\x00\x00\x00\x02" "ab", 7);
  EXPECT_TRUE(sender.SendMessageToService("ab", 21));
  EXPECT_EQ(p.Drain(), expected);
  route.active = true;
  EXPECT_TRUE(sender.SendMessageToService("ab", 21));
  ASSERT_EQ(route.messages.size(), 1u);
  EXPECT_EQ(std::string(route.messages[0].begin(), route.messages[0].end()), expected);
  EXPECT_EQ(p.Drain(), "");
}

TEST(ServiceSender, EmptyTextSendsNothing) {
  Pair p;
  host::ServiceSender sender(p.host.get());
  EXPECT_FALSE(sender.SendMessageToService("", 21));
  EXPECT_EQ(p.Drain(), "");
}

TEST(ServiceSender, RowPaddingOfTheCurrentMonitorRecord) {
  EXPECT_EQ(host::ServiceSender::RowPadding(1366), 10u);
  EXPECT_EQ(host::ServiceSender::RowPadding(1368), 0u);
  EXPECT_EQ(host::ServiceSender::RowPadding(1920), 0u);
  EXPECT_EQ(host::ServiceSender::RowPadding(1365), 11u);
}

// Writers on many threads: every message arrives whole, never interleaved with another.
TEST(ServiceSender, ConcurrentWritersNeverInterleave) {
  Pair p;
  host::ServiceSender sender(p.host.get());
  std::string received;
  std::thread reader([&] {
    char b[65536];
    ssize_t n;
    while ((n = ::recv(p.peer, b, sizeof b, 0)) > 0) received.append(b, n);
  });
  std::vector<std::thread> writers;
  const std::string text(3000, 'x');
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) sender.SendMessageToService(std::string(1, char('a' + t)) + text, 19);
    });
  }
  for (auto& w : writers) w.join();
  p.host->Shutdown();
  reader.join();
  size_t at = 0, messages = 0;
  while (at < received.size()) {
    ASSERT_EQ(received[at], 19);
    const uint32_t n = (uint8_t(received[at + 1]) << 24) | (uint8_t(received[at + 2]) << 16) |
                       (uint8_t(received[at + 3]) << 8) | uint8_t(received[at + 4]);
    ASSERT_EQ(n, 3001u);
    const char first = received[at + 5];
    ASSERT_EQ(received.substr(at + 6, 3000), text) << "message " << messages << " from writer " << first;
    at += 5 + n;
    ++messages;
  }
  EXPECT_EQ(messages, 200u);
}

// Parts written together arrive as the bytes of each in turn, whatever sizes the system's sends take:
// here a small send buffer cuts a large part into many sends, and there are more parts than one send
// carries.
TEST(ServiceSocket, PartsWrittenTogetherArriveWholeAndInOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
  } cases[] = {
      {"a frame's type, header and picture", {"@", std::string(16, '\x0b'), std::string(11, 'p')}},
      {"empty parts between", {"", "a", "", "bc", ""}},
      {"more parts than one send carries", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
      {"a part far larger than the send buffer", {"head", std::string(3 << 20, 'z') + "tail", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair p;
    const int small = 4096;
    ASSERT_EQ(::setsockopt(p.host->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::string received;
    std::thread reader([&] {
      char b[1000];
      ssize_t n;
      while ((n = ::recv(p.peer, b, sizeof b, 0)) > 0) received.append(b, n);
    });
    std::vector<std::span<const uint8_t>> spans;
    std::string want;
    for (const std::string& part : c.parts) {
      spans.emplace_back(reinterpret_cast<const uint8_t*>(part.data()), part.size());
      want += part;
    }
    bool ok = true;
    if (spans.size() <= 5) {
      spans.resize(5);
      ok = p.host->WriteExactParts({spans[0], spans[1], spans[2], spans[3], spans[4]});
    } else {
      ok = p.host->WriteExactParts({spans[0], spans[1], spans[2], spans[3], spans[4], spans[5], spans[6], spans[7],
                                    spans[8], spans[9], spans[10], spans[11]});
    }
    EXPECT_TRUE(ok);
    p.host->Shutdown();
    reader.join();
    EXPECT_TRUE(received == want) << received.size() << " bytes of " << want.size();
  }
}

TEST(ServiceSocket, PartsToAClosedPeerFail) {
  Pair p;
  ::close(p.peer);
  p.peer = -1;
  const std::string a = "abc";
  const std::span<const uint8_t> part(reinterpret_cast<const uint8_t*>(a.data()), a.size());
  EXPECT_FALSE(p.host->WriteExactParts({part, part}));
  EXPECT_NE(p.host->last_error(), 0);
}

TEST(ServiceSender, FailedWriteEndsTheLinkOnce) {
  Pair p;
  host::ServiceSender sender(p.host.get());
  int failures = 0;
  sender.SetOnLinkFailed([&] { ++failures; });
  ::close(p.peer);
  p.peer = -1;
  zvtest::LogCapture log;
  EXPECT_EQ(sender.SendByteToService(67), -1);
  EXPECT_TRUE(sender.link_failed());
  EXPECT_EQ(sender.SendMsgWithDataToService("x", 1, 147), -1);
  EXPECT_EQ(failures, 1);
  // Each writer names its own failure, as often as it fails.
  EXPECT_EQ(log.Count("Client: ====Error: Send : Failed : "), 1u);
  EXPECT_EQ(log.Count("SendMsgWithDataToService ;;;;;send failed : "), 1u);
}

}  // namespace
