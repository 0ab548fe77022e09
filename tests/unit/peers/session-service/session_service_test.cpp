#include "peers/session-service/session_service.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/other_user.h"
#include "tests/unit/peers/session-service/fake_host_link.h"
#include "tests/unit/peers/session-service/viewer_client.h"

namespace session_service {
namespace {

using protocol::Bytes;
using testing::FakeHostLink;
using testing::RawViewer;

constexpr char kKey[] = "k3y-of-the-host";
constexpr char kDisplayText[] = "1||1||1920*1080*0||0*0||800*600*4*1,1920*1080*25*1||";

// Hands the service a host that describes itself as the real host does, and keeps it for the test.
class FakeStarter final : public HostStarter {
 public:
  std::unique_ptr<HostLink> Start(HostLaunchParams params) override {
    auto host = std::make_shared<FakeHostLink>();
    if (describes_itself) {
      host->PushText(76, HostOutput::Kind::kComputerName, "HOSTPC");
      host->PushText(92, HostOutput::Kind::kDisplayText, kDisplayText);
    }
    host->PushForViewer({69, 0});  // written by the host before the relay runs
    std::lock_guard<std::mutex> lock(mu);
    hosts.push_back(host);
    last_params = params;
    return std::make_unique<Forward>(host);
  }
  std::shared_ptr<FakeHostLink> Host(size_t i) {
    std::lock_guard<std::mutex> lock(mu);
    return i < hosts.size() ? hosts[i] : nullptr;
  }
  size_t started() {
    std::lock_guard<std::mutex> lock(mu);
    return hosts.size();
  }

  std::mutex mu;
  bool describes_itself = true;
  std::vector<std::shared_ptr<FakeHostLink>> hosts;
  HostLaunchParams last_params;

 private:
  struct Forward final : HostLink {
    explicit Forward(std::shared_ptr<FakeHostLink> h) : host(std::move(h)) {}
    protocol::ReadStatus ReadHostOutput(HostOutput& out) override { return host->ReadHostOutput(out); }
    bool WriteToHost(protocol::ByteView m) override { return host->WriteToHost(m); }
    long ReadHostSound(std::span<uint8_t> b) override { return host->ReadHostSound(b); }
    void Close() override { host->Close(); }
    std::shared_ptr<FakeHostLink> host;
  };
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { StartService({}); }
  void StartService(std::function<std::optional<ScreenDescription>()> describe,
                    std::function<void(ServiceOptions&)> adjust = {}) {
    if (service_) service_->Stop();
    ServiceOptions options;
    if (adjust) adjust(options);
    options.ports = {0, 0, 0};
    options.handshake.key = kKey;
    options.describe_screen = std::move(describe);
    options.host_description_wait_ms = 200;
    options.screen_description_timeout_ms = 500;
    service_ = std::make_unique<SessionService>(options, starter_);
    ASSERT_TRUE(service_->Start());
  }
  std::unique_ptr<RawViewer> NewViewer() {
    const auto p = service_->bound_ports();
    auto v = std::make_unique<RawViewer>(p.data, p.usb, p.sound);
    EXPECT_TRUE(v->connected());
    return v;
  }
  // A viewer through the whole opening, up to the relay.
  std::unique_ptr<RawViewer> LiveViewer() {
    auto v = NewViewer();
    EXPECT_TRUE(v->SendInitialInformation());
    EXPECT_EQ(v->Handshake(kKey), 0);
    EXPECT_EQ(v->ReceiveLengthText(), "HOSTPC");
    EXPECT_EQ(v->ReceiveLengthText(), kDisplayText);
    return v;
  }

  FakeStarter starter_;
  std::unique_ptr<SessionService> service_;
};

TEST_F(ServiceTest, RightKeySucceedsThenTheHostDescribesItselfAndMessagesFlowBothWays) {
  auto viewer = LiveViewer();
  ASSERT_EQ(starter_.started(), 1u);
  auto host = starter_.Host(0);
  // What the host wrote before the relay, then what it writes now.
  EXPECT_EQ(viewer->Receive(2), (Bytes{69, 0}));
  host->PushForViewer({60});
  EXPECT_EQ(viewer->Receive(1), (Bytes{60}));
  viewer->Send(Bytes{5, 5, 1, 0, 10, 0, 20});
  ASSERT_TRUE(host->WaitWritten(1));
  EXPECT_EQ(host->Written()[0], (Bytes{5, 5, 1, 0, 10, 0, 20}));
  // The host was started for the viewer the record describes.
  EXPECT_EQ(starter_.last_params.viewer.type, 11);
  EXPECT_EQ(starter_.last_params.viewer.build, 7800);
  EXPECT_EQ(starter_.last_params.viewer_resolution, "1280*720");
  EXPECT_EQ(starter_.last_params.viewer_mac_id, "RAWVIEWER");
}

TEST_F(ServiceTest, WrongKeyGetsResultOneOnEachOfThreeTriesAndNoHost) {
  auto viewer = NewViewer();
  ASSERT_TRUE(viewer->SendInitialInformation());
  EXPECT_EQ(viewer->Handshake("not-the-key"), 1);
  for (int attempt = 2; attempt <= 3; ++attempt) {
    const int32_t scheme = viewer->ReceiveWord();
    ASSERT_EQ(scheme, static_cast<int32_t>(protocol::kAuthScheme));
    viewer->SendKey(attempt == 2 ? "" : "k3y-of-the-hosT", scheme);
    EXPECT_EQ(viewer->ReceiveWord(), 1);
  }
  const auto exit = protocol::ExitMessage();
  viewer->Send(Bytes(exit.begin(), exit.end()));
  EXPECT_TRUE(viewer->Closed());
  EXPECT_EQ(starter_.started(), 0u);
}

TEST_F(ServiceTest, CancelInPlaceOfTheKeyClosesWithoutAHost) {
  auto viewer = NewViewer();
  ASSERT_TRUE(viewer->SendInitialInformation());
  ASSERT_EQ(viewer->ReceiveText(12), "RFB 007.038\n");
  viewer->Send(std::string("RFB 007.038\n"));
  ASSERT_EQ(viewer->ReceiveWord(), static_cast<int32_t>(protocol::kAuthScheme));
  const auto exit = protocol::ExitMessage();
  viewer->Send(Bytes(exit.begin(), exit.end()));
  EXPECT_TRUE(viewer->Closed());
  EXPECT_EQ(starter_.started(), 0u);
}

TEST_F(ServiceTest, SecondViewerIsRefusedWhileTheFirstSessionRunsOn) {
  auto first = LiveViewer();
  EXPECT_EQ(first->Receive(2), (Bytes{69, 0}));
  auto host = starter_.Host(0);

  auto second = NewViewer();
  ASSERT_TRUE(second->SendInitialInformation());
  EXPECT_EQ(second->Handshake(kKey), 2);  // refused: the host is in a session
  EXPECT_EQ(second->ReceiveWord(), static_cast<int32_t>(protocol::kAuthScheme));
  second->SendKey("wrong", protocol::kAuthScheme);
  EXPECT_EQ(second->ReceiveWord(), 1);  // a wrong key is still a wrong key
  second.reset();

  // The first session is untouched: both directions still work and no second host was started.
  first->Send(Bytes{68});
  ASSERT_TRUE(host->WaitWritten(1));
  EXPECT_EQ(host->Written().back(), (Bytes{68}));
  host->PushForViewer({60});
  EXPECT_EQ(first->Receive(1), (Bytes{60}));
  EXPECT_EQ(starter_.started(), 1u);
  EXPECT_FALSE(host->closed());
  EXPECT_TRUE(service_->session_live());
}

TEST_F(ServiceTest, TheNextViewerIsServedOnceTheFirstHasGone) {
  {
    auto first = LiveViewer();
    EXPECT_EQ(first->Receive(2), (Bytes{69, 0}));
  }
  ASSERT_TRUE(starter_.Host(0)->WaitClosed());
  EXPECT_EQ(starter_.Host(0)->Written().back(), (Bytes{123}));
  for (int i = 0; i < 300 && service_->session_live(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto second = LiveViewer();
  EXPECT_EQ(starter_.started(), 2u);
}

TEST_F(ServiceTest, AWrongLevelDigitEndsTheConnectionBeforeTheVersion) {
  auto viewer = NewViewer();
  Bytes record(1 + 1863 + 1, 0);
  record[0] = '1';  // level 10, not the level a 7.8.0.0 Windows host gets
  viewer->Send(record);
  EXPECT_TRUE(viewer->Closed());
}

TEST_F(ServiceTest, AnUnacceptableVersionAnswerEndsTheConnection) {
  auto viewer = NewViewer();
  ASSERT_TRUE(viewer->SendInitialInformation());
  ASSERT_EQ(viewer->ReceiveText(12), "RFB 007.038\n");
  viewer->Send(std::string("RFB 008.038\n"));
  EXPECT_TRUE(viewer->Closed());
}

// The service takes a viewer's answer of its own major number with a minor number of 35 to 38, or its
// own, and then asks for the key; any other answer ends the connection.
TEST_F(ServiceTest, VersionAnswersTheServiceTakes) {
  struct Case {
    int32_t own;
    const char* answer;
    bool taken;
  };
  const Case cases[] = {
      {38, "RFB 007.035\n", true},  {38, "RFB 007.038\n", true},  {38, "RFB 007.034\n", false},
      {38, "RFB 007.039\n", false}, {38, "RFB 008.036\n", false}, {33, "RFB 007.033\n", true},
      {33, "RFB 007.036\n", true},  {33, "RFB 007.034\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.own) + " " + c.answer);
    StartService({}, [&](ServiceOptions& o) { o.handshake.minor = c.own; });
    auto viewer = NewViewer();
    ASSERT_TRUE(viewer->SendInitialInformation());
    char own[16];
    std::snprintf(own, sizeof own, "RFB 007.%03d\n", c.own);
    ASSERT_EQ(viewer->ReceiveText(12), own);
    viewer->Send(std::string(c.answer));
    if (c.taken) EXPECT_EQ(viewer->ReceiveWord(), static_cast<int32_t>(protocol::kAuthScheme));
    else EXPECT_TRUE(viewer->Closed());
  }
}

TEST_F(ServiceTest, AnAddressThatGuessesTooOftenIsBlockedWithTheSecondsLeft) {
  for (int connection = 0; connection < 3; ++connection) {
    auto viewer = NewViewer();
    ASSERT_TRUE(viewer->SendInitialInformation());
    EXPECT_EQ(viewer->Handshake("guess"), 1);
    for (int attempt = 2; attempt <= 3; ++attempt) {
      ASSERT_EQ(viewer->ReceiveWord(), static_cast<int32_t>(protocol::kAuthScheme));
      viewer->SendKey("guess", protocol::kAuthScheme);
      EXPECT_EQ(viewer->ReceiveWord(), 1);
    }
  }
  auto viewer = NewViewer();
  ASSERT_TRUE(viewer->SendInitialInformation());
  EXPECT_EQ(viewer->Handshake(kKey), 4);  // even the right key: the address is blocked
  const auto count = viewer->Receive(4);
  ASSERT_EQ(count.size(), 4u);
  const uint32_t seconds = base::ReadLE32(count.data());
  EXPECT_GE(seconds, 110u);
  EXPECT_LE(seconds, 120u);
  EXPECT_TRUE(viewer->Closed());
  EXPECT_EQ(starter_.started(), 0u);
}

TEST_F(ServiceTest, AnotherLocalUserGuessingKeysDoesNotBlockThisUsersViewer) {
  // Every local program comes from 127.0.0.1; the limiter tells them apart by the user.
  zvtest::OtherUser other;
  if (!other.available()) GTEST_SKIP() << "needs root to make a test user";
  const auto ports = service_->bound_ports();
  const int guesser = other.RunAs([&] {
    int refused = 0;
    for (int connection = 0; connection < 3; ++connection) {
      RawViewer v(ports.data, ports.usb, ports.sound);
      if (!v.connected() || !v.SendInitialInformation() || v.Handshake("guess") != 1) return 10;
      for (int attempt = 2; attempt <= 3; ++attempt) {
        if (v.ReceiveWord() != static_cast<int32_t>(protocol::kAuthScheme)) return 11;
        v.SendKey("guess", protocol::kAuthScheme);
        refused += v.ReceiveWord() == 1;
      }
    }
    RawViewer v(ports.data, ports.usb, ports.sound);
    if (!v.SendInitialInformation()) return 12;
    return refused == 6 && v.Handshake(kKey) == 4 ? 0 : 13;  // the guesser itself is blocked
  });
  ASSERT_EQ(guesser, 0);
  auto viewer = LiveViewer();
  EXPECT_EQ(starter_.started(), 1u);
}

TEST_F(ServiceTest, AViewerPastTheCapWaitsForAHandshakeSlotAndGetsInWhenOneFrees) {
  const auto ports = service_->bound_ports();
  std::vector<int> silent;
  for (int i = 0; i < SessionService::kMaxWaitingHandshakes; ++i) silent.push_back(testing::ConnectLoopback(ports.data));
  // Every slot this user may have is held: the viewer's connection waits instead of being reset.
  auto viewer = NewViewer();
  ASSERT_TRUE(viewer->SendInitialInformation());
  for (int fd : silent) close(fd);
  EXPECT_EQ(viewer->Handshake(kKey), 0);
}

TEST_F(ServiceTest, AnotherUsersSilentConnectionsDoNotKeepThisUsersViewerOut) {
  zvtest::OtherUser other;
  if (!other.available()) GTEST_SKIP() << "needs root to make a test user";
  const auto ports = service_->bound_ports();
  int ready[2], stop[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  int flood_result = -1;
  std::thread flood([&] {
    flood_result = other.RunAs([&] {
      close(ready[0]);
      close(stop[1]);
      std::vector<int> held;
      for (size_t i = 0; i < SessionService::kMaxParkedConnections; ++i) {
        const int fd = testing::ConnectLoopback(ports.data);
        if (fd >= 0) held.push_back(fd);
      }
      const char r = 'r';
      if (write(ready[1], &r, 1) != 1) return 3;
      char b = 0;
      while (read(stop[0], &b, 1) > 0) {
      }
      return held.size() >= static_cast<size_t>(SessionService::kMaxWaitingHandshakes) ? 0 : 4;
    });
  });
  // The parent's own ends stay open until the child has surely forked: the child's end of file on
  // `stop` comes when the parent closes its write end.
  pollfd p{ready[0], POLLIN, 0};
  const bool flooding = poll(&p, 1, 300'000) == 1;
  if (!flooding) {
    close(stop[1]);
    flood.join();
  }
  ASSERT_TRUE(flooding);
  // The flood holds every connection it could open; this user's viewer is served all the same.
  auto viewer = LiveViewer();
  EXPECT_EQ(starter_.started(), 1u);
  close(stop[1]);
  flood.join();
  for (int fd : {ready[0], ready[1], stop[0]}) close(fd);
  EXPECT_EQ(flood_result, 0);
}

TEST_F(ServiceTest, AHostThatDoesNotDescribeItselfIsDescribedByTheFallback) {
  starter_.describes_itself = false;
  StartService([] { return ScreenDescription{"FROMTEXTS", "1||1||800*600*0||0*0||800*600*1*1||"}; });
  auto viewer = NewViewer();
  ASSERT_TRUE(viewer->SendInitialInformation());
  ASSERT_EQ(viewer->Handshake(kKey), 0);
  EXPECT_EQ(viewer->ReceiveLengthText(), "FROMTEXTS");
  EXPECT_EQ(viewer->ReceiveLengthText(), "1||1||800*600*0||0*0||800*600*1*1||");
  EXPECT_EQ(viewer->Receive(2), (Bytes{69, 0}));
}

TEST_F(ServiceTest, AMonitorlessLinuxHostSaysSoInPlaceOfItsDisplayAndStartsNoHost) {
  StartService({}, [](ServiceOptions& o) {
    o.monitorless_desktop_name = "LINUXBOX";
  });
  auto viewer = NewViewer();
  ASSERT_TRUE(viewer->SendInitialInformation());
  ASSERT_EQ(viewer->Handshake(kKey), 0);
  EXPECT_EQ(viewer->ReceiveLengthText(), "LINUXBOX");
  EXPECT_EQ(viewer->ReceiveLengthText(), "||||||||||");
  EXPECT_TRUE(viewer->Closed());
  EXPECT_EQ(starter_.started(), 0u);
  // The next viewer is served the same way: the session was never held.
  auto next = NewViewer();
  ASSERT_TRUE(next->SendInitialInformation());
  ASSERT_EQ(next->Handshake(kKey), 0);
  EXPECT_EQ(next->ReceiveLengthText(), "LINUXBOX");
  EXPECT_EQ(next->ReceiveLengthText(), "||||||||||");
}

TEST_F(ServiceTest, WithoutAnyDescriptionTheViewerIsClosedAndTheHostEnded) {
  starter_.describes_itself = false;
  auto viewer = NewViewer();
  ASSERT_TRUE(viewer->SendInitialInformation());
  ASSERT_EQ(viewer->Handshake(kKey), 0);
  EXPECT_TRUE(viewer->Closed());
  ASSERT_TRUE(starter_.Host(0)->WaitClosed());
  for (int i = 0; i < 300 && service_->session_live(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(service_->session_live());
}

}  // namespace
}  // namespace session_service

namespace session_service {
namespace {

// The file-transfer viewer's connection joins the live session only after the session's viewer
// announced it (14 "1"); then message 7 goes both ways on it, print jobs stay with the session.
TEST_F(ServiceTest, AnnouncedFileTransferViewerJoinsTheLiveSessionForMessageSeven) {
  auto first = LiveViewer();
  EXPECT_EQ(first->Receive(2), (Bytes{69, 0}));
  auto host = starter_.Host(0);

  auto early = NewViewer();
  ASSERT_TRUE(early->SendInitialInformation());
  EXPECT_EQ(early->Handshake(kKey), 2);  // nothing announced yet: refused
  early.reset();

  first->Send(Bytes{14, '1'});
  ASSERT_TRUE(host->WaitWritten(1));
  auto ft = LiveViewer();
  const Bytes drives = {7, 7, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ft->Send(drives);
  ASSERT_TRUE(host->WaitWritten(2));
  EXPECT_EQ(host->Written().back().at(0), 7);
  EXPECT_EQ(host->Written().back().at(2), 1);
  // The host's listing reaches the file-transfer viewer; its print job the session's viewer.
  const Bytes listing = {7, 7, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  host->PushForViewer(listing);
  EXPECT_EQ(ft->Receive(listing.size()), listing);
  const Bytes print = {7, 7, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  host->PushForViewer(print);
  EXPECT_EQ(first->Receive(print.size()), print);
  // Anything but file transfer from that program is not passed on.
  ft->Send(Bytes{68});
  ft->Send(drives);
  ASSERT_TRUE(host->WaitWritten(3));
  EXPECT_EQ(host->Written().back().at(0), 7);

  // One announcement lets one program in.
  auto another = NewViewer();
  ASSERT_TRUE(another->SendInitialInformation());
  EXPECT_EQ(another->Handshake(kKey), 2);
  another.reset();
  ft.reset();
  // The session goes on without it.
  first->Send(Bytes{68});
  ASSERT_TRUE(host->WaitWritten(4));
  EXPECT_EQ(host->Written().back(), (Bytes{68}));
  EXPECT_TRUE(service_->session_live());
  EXPECT_EQ(starter_.started(), 1u);
}

}  // namespace
}  // namespace session_service

namespace session_service {
namespace {

TEST_F(ServiceTest, TheViewersFileTransferLockQuestionIsAnsweredLoggedOn) {
  auto viewer = LiveViewer();
  EXPECT_EQ(viewer->Receive(2), (Bytes{69, 0}));
  viewer->Send(Bytes{251});
  EXPECT_EQ(viewer->Receive(2), (Bytes{251, 1}));
  // Not the host's to answer: it is not passed on.
  viewer->Send(Bytes{68});
  auto host = starter_.Host(0);
  ASSERT_TRUE(host->WaitWritten(1));
  EXPECT_EQ(host->Written().front(), (Bytes{68}));
}

}  // namespace
}  // namespace session_service
