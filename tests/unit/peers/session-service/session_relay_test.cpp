#include "peers/session-service/session_relay.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>
#include <thread>

#include "base/clock.h"
#include "peers/session-service/relay_conversions.h"
#include "tests/support/child_process.h"
#include "tests/unit/peers/session-service/fake_host_link.h"

namespace session_service {
namespace {

using protocol::Bytes;
using testing::FakeHostLink;

// A relay over a socket pair for the viewer's side and an in-process host.
class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    viewer_stream_ = std::make_unique<protocol::SocketStream>(fds[0]);
    viewer_ = fds[1];
  }
  void TearDown() override {
    if (viewer_ >= 0) close(viewer_);
    if (viewer_sound_ >= 0) close(viewer_sound_);
    if (thread_.joinable()) {
      relay_->Stop();
      thread_.join();
    }
  }
  void StartRelay(std::vector<Bytes> written_before = {}) {
    relay_ = std::make_unique<SessionRelay>(*viewer_stream_, sound_stream_.get(), host_, clock_);
    relay_->SetOnStickyNote(on_sticky_note_);
    relay_->SetOnHostCommand(on_host_command_);
    relay_->StartHost(nullptr);
    for (auto& message : written_before) host_.PushForViewer(message);
    thread_ = std::thread([this] { relay_->Run(); });
    // The keep-alive has taken its first deadline once it polls the clock.
    for (int i = 0; i < 300 && clock_.WaitPolls() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(clock_.WaitPolls(), 0);
  }
  // The viewer's sound socket, for the relay started next.
  void OpenViewerSound() {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    sound_stream_ = std::make_unique<protocol::SocketStream>(fds[0]);
    viewer_sound_ = fds[1];
  }
  void ViewerSends(const Bytes& bytes) { ASSERT_EQ(write(viewer_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  Bytes ViewerReceives(size_t n) {
    Bytes out(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = read(viewer_, out.data() + got, n - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
  // Nothing new reaches the host for a short real while.
  void ExpectNoNewHostMessage(size_t count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(host_.Written().size(), count);
  }

  base::FakeClock clock_;
  FakeHostLink host_;
  std::unique_ptr<protocol::SocketStream> viewer_stream_;
  int viewer_ = -1;
  std::unique_ptr<protocol::SocketStream> sound_stream_;
  int viewer_sound_ = -1;
  std::unique_ptr<SessionRelay> relay_;
  std::thread thread_;
  std::function<void()> on_sticky_note_;
  std::function<void(const ViewerMessage&)> on_host_command_;
};

TEST_F(RelayTest, KeepAliveIsTheSingleByte251AfterFiveQuietSeconds) {
  StartRelay();
  clock_.Advance(kKeepAliveIdleMs - 1);
  ExpectNoNewHostMessage(0);
  clock_.Advance(1);
  ASSERT_TRUE(host_.WaitWritten(1));
  EXPECT_EQ(host_.Written()[0], (Bytes{251}));
  clock_.Advance(kKeepAliveIdleMs);
  ASSERT_TRUE(host_.WaitWritten(2));
  EXPECT_EQ(host_.Written()[1], (Bytes{251}));
}

TEST_F(RelayTest, ViewerTrafficPostponesTheKeepAlive) {
  StartRelay();
  clock_.Advance(4000);
  ViewerSends({68});  // a frame acknowledgement
  ASSERT_TRUE(host_.WaitWritten(1));
  clock_.Advance(kKeepAliveIdleMs - 1);  // 8999 ms since the start, 4999 since the viewer spoke
  ExpectNoNewHostMessage(1);
  clock_.Advance(1);
  ASSERT_TRUE(host_.WaitWritten(2));
  EXPECT_EQ(host_.Written(), (std::vector<Bytes>{{68}, {251}}));
}

TEST_F(RelayTest, ConvertsOnTheWayAndEndsTheHostSessionWhenTheViewerGoes) {
  StartRelay();
  ViewerSends({4, 4, 1, 0, 0, 0, 0, 0xFF, 0x0D});                     // key event, unchanged
  ViewerSends({200, 0, 0, 0, 11, 200, 0, 0, 0});                     // resolution change ...
  ViewerSends(Bytes{'8', '0', '0', '*', '6', '0', '0', '*', '4', '*', '1'});
  HostOutput recording;  // the host reports that it records (0, 1280, 720)
  recording.kind = HostOutput::Kind::kRecording;
  recording.type = 240;
  recording.wire = {240, 0, 0, 0, 0, 0, 5, 0, 0, 0xD0, 2, 0, 0};
  host_.Push(recording);
  host_.PushForViewer({60});  // read after the report: once it arrives, the relay knows
  ASSERT_EQ(ViewerReceives(1), (Bytes{60}));
  ViewerSends({240, 0});                                             // recording stop
  ASSERT_TRUE(host_.WaitWritten(3));
  close(viewer_);
  viewer_ = -1;
  thread_.join();
  const auto written = host_.Written();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0], (Bytes{4, 4, 1, 0, 0, 0, 0, 0xFF, 0x0D}));
  EXPECT_EQ(written[1], (Bytes{200, 0x58, 2, 0, 0, 0x20, 3, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(written[2], (Bytes{240, 0, 0, 0, 0}));
  EXPECT_EQ(written[3], (Bytes{123}));  // the session ended
  EXPECT_TRUE(host_.closed());
}

TEST_F(RelayTest, TheStickyNoteIsTheServicesOwnAndNeverReachesTheHost) {
  std::atomic<int> asked{0};
  on_sticky_note_ = [&] { ++asked; };
  StartRelay();
  ViewerSends({113});
  ViewerSends({68});  // read after the sticky note: once it is written, 113 has been handled
  ASSERT_TRUE(host_.WaitWritten(1));
  EXPECT_EQ(host_.Written(), (std::vector<Bytes>{{68}}));
  EXPECT_EQ(asked.load(), 1);
}

// The stand-in explains a command on the host's screen only once the host has it, and never one the
// relay kept back.
TEST_F(RelayTest, CommandsPassedToTheHostAreReportedAfterTheHostHasThem) {
  std::mutex mu;
  std::vector<Bytes> reported;
  std::vector<size_t> written_then;
  on_host_command_ = [&](const ViewerMessage& m) {
    std::lock_guard<std::mutex> lock(mu);
    reported.push_back(m.wire);
    written_then.push_back(host_.Written().size());
  };
  StartRelay();
  ViewerSends({81});
  ViewerSends({113});     // the service's own: not passed on
  ViewerSends({240, 0});  // kept back: this host does not record
  ViewerSends({80});
  ASSERT_TRUE(host_.WaitWritten(2));
  ASSERT_TRUE(zvtest::WaitUntil([&] { std::lock_guard<std::mutex> lock(mu); return reported.size() == 2; }, 5'000));
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(reported, (std::vector<Bytes>{{81}, {80}}));
  EXPECT_EQ(written_then, (std::vector<size_t>{1, 2}));
}

TEST_F(RelayTest, TheViewersRecordingStopReachesOnlyARecordingHost) {
  StartRelay();
  ViewerSends({240, 0});  // the host does not record: 240 would start a recording there
  ViewerSends({68});
  ASSERT_TRUE(host_.WaitWritten(1));
  EXPECT_EQ(host_.Written()[0], (Bytes{68}));
  HostOutput progress;  // a progress report alone does not say that a recording runs now
  progress.kind = HostOutput::Kind::kRecording;
  progress.type = 240;
  progress.wire = {240, 0x10, 0x27, 0, 0};
  host_.Push(progress);
  host_.PushForViewer({60});
  ASSERT_EQ(ViewerReceives(1), (Bytes{60}));
  ViewerSends({240, 0});
  ViewerSends({68});
  ASSERT_TRUE(host_.WaitWritten(2));
  EXPECT_EQ(host_.Written()[1], (Bytes{68}));
}

TEST_F(RelayTest, HostMessagesReachTheViewerInOrderAndNoticesStayHere) {
  StartRelay({{69, 0}});
  HostOutput notice;
  notice.kind = HostOutput::Kind::kNotice;
  notice.type = 93;
  notice.wire = {93, 1, 0, 0, 0};
  host_.Push(notice);
  host_.PushForViewer({60});
  host_.PushForViewer({9, 9, 1, 0, 0});
  EXPECT_EQ(ViewerReceives(2 + 1 + 5), (Bytes{69, 0, 60, 9, 9, 1, 0, 0}));
}

// On the channel the host only passes the viewer's lock-on-session-end choice on (u32 LE); it gets the
// choice back in the form the service route gives it, reported once written, and none of it reaches
// the viewer. The block-input state it passes on it has already acted on.
TEST_F(RelayTest, TheLockChoicePassedOnFromTheChannelGoesBackToTheHostInTheServiceForm) {
  std::mutex mu;
  std::vector<Bytes> reported;
  on_host_command_ = [&](const ViewerMessage& m) {
    std::lock_guard<std::mutex> lock(mu);
    reported.push_back(m.wire);
  };
  StartRelay();
  auto forwarded = [](uint8_t type, uint8_t state) {
    HostOutput out;
    out.kind = HostOutput::Kind::kNotice;
    out.type = type;
    out.wire = {type, state, 0, 0, 0};
    return out;
  };
  host_.Push(forwarded(124, 1));
  host_.Push(forwarded(128, 1));
  host_.Push(forwarded(124, 0));
  host_.Push(forwarded(124, 7));  // only 1 sets it
  host_.PushForViewer({60});
  EXPECT_EQ(ViewerReceives(1), (Bytes{60}));
  ASSERT_TRUE(host_.WaitWritten(3));
  ExpectNoNewHostMessage(3);
  EXPECT_EQ(host_.Written(), (std::vector<Bytes>{{124, 1}, {124, 0}, {124, 0}}));
  ASSERT_TRUE(zvtest::WaitUntil([&] { std::lock_guard<std::mutex> lock(mu); return reported.size() == 3; }, 5'000));
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(reported, (std::vector<Bytes>{{124, 1}, {124, 0}, {124, 0}}));
}

// A Windows host tells its viewer of a print job with 66 and one frame: the host's 67 stays here and
// only the next frame carries the notice.
TEST_F(RelayTest, ThePrintNoticeGoesToTheViewerAsTheTypeOfTheNextFrame) {
  StartRelay();
  host_.PushForViewer({64, 1, 2, 3});
  host_.PushForViewer({67});
  host_.PushForViewer({60});
  host_.PushForViewer({64, 4, 5, 6});
  host_.PushForViewer({64, 7, 8, 9});
  EXPECT_EQ(ViewerReceives(4 + 1 + 4 + 4), (Bytes{64, 1, 2, 3, 60, 66, 4, 5, 6, 64, 7, 8, 9}));
}

// The host's bare drag notice reaches the viewer with the paths the host keeps for it; without paths
// nothing goes, and the messages around it pass in order.
TEST_F(RelayTest, TheHostsDragNoticeGoesToTheViewerWithItsPaths) {
  StartRelay();
  HostOutput drag;
  drag.kind = HostOutput::Kind::kDragNotice;
  drag.type = 120;
  drag.wire = {120};
  host_.Push(drag);  // no paths yet
  host_.PushForViewer({60});
  EXPECT_EQ(ViewerReceives(1), (Bytes{60}));
  const std::string paths = "C:\\a b.txt|C:\\\xC3\xA9";
  host_.SetDragPaths(paths);
  host_.Push(drag);
  host_.PushForViewer({60});
  Bytes want{120, static_cast<uint8_t>(paths.size()), 0, 0, 0};
  want.insert(want.end(), paths.begin(), paths.end());
  want.push_back(60);
  EXPECT_EQ(ViewerReceives(want.size()), want);
}

// The viewer redirects its microphone again only when told the host has one (97 "1"); that needs the
// viewer's sound socket and the host's redirect port both.
struct MicOfferCase {
  bool viewer_sound, host_microphone;
  Bytes expected;
};
class RelayMicOfferTest : public RelayTest, public ::testing::WithParamInterface<MicOfferCase> {};

TEST_P(RelayMicOfferTest, OfferedFirstOnlyWhenBothEndsHaveIt) {
  host_.microphone = GetParam().host_microphone;
  if (GetParam().viewer_sound) OpenViewerSound();
  StartRelay({{69, 0}});
  host_.PushForViewer({60});
  EXPECT_EQ(ViewerReceives(GetParam().expected.size()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelayMicOfferTest,
                         ::testing::Values(MicOfferCase{true, true, {97, '1', 69, 0, 60}},
                                           MicOfferCase{true, false, {69, 0, 60}},
                                           MicOfferCase{false, true, {69, 0, 60}}));

TEST_F(RelayTest, TheHostGoingEndsTheViewerConnection) {
  StartRelay();
  host_.Close();
  thread_.join();
  Bytes byte(1);
  EXPECT_EQ(read(viewer_, byte.data(), 1), 0);
}

}  // namespace
}  // namespace session_service
