#include "viewer/session/remote_stylus_channel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

#include "base/ini.h"
#include "viewer/input/side_channel_counter.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

constexpr char kSection[] = "HOST-1";

// A stylus websocket whose relay answer the test gives. Once told to, it reports a loss the relay makes
// (Drop) as the session hears of it; a close of ours is no loss.
class FakeStylusSocket final : public IStylusWebSocket {
 public:
  FakeStylusSocket(std::string answer, std::function<void()> on_loss)
      : answer_(std::move(answer)), on_loss_(std::move(on_loss)) {}
  // kNoAnswerYet: the relay keeps the viewer waiting until the socket is closed.
  static constexpr char kNoAnswerYet[] = "(no answer yet)";
  std::string ReceiveText(int32_t) override {
    if (answer_ != kNoAnswerYet) return answer_;
    std::unique_lock l(mu_);
    waiting_ = true;
    cv_.wait(l, [&] { return closed_; });
    return "";
  }
  bool waiting() const {
    std::lock_guard l(mu_);
    return waiting_;
  }
  void SendBinary(const uint8_t* d, int32_t n) override {
    std::lock_guard l(mu_);
    sent_.emplace_back(d, d + n);
  }
  std::optional<std::vector<uint8_t>> ReceiveBinary(int32_t) override {
    std::unique_lock l(mu_);
    cv_.wait(l, [&] { return closed_; });
    return std::nullopt;
  }
  bool IsOpen() const override {
    std::lock_guard l(mu_);
    return !closed_;
  }
  void Close() override {
    std::lock_guard l(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  void ReportLossToSession() override { reporting_ = true; }
  void Drop() {
    Close();
    if (reporting_.load() && on_loss_) on_loss_();
  }
  std::vector<std::vector<uint8_t>> sent() {
    std::lock_guard l(mu_);
    return sent_;
  }
  bool closed() const { return !IsOpen(); }
  std::atomic<bool> reporting_{false};

 private:
  std::string answer_;
  std::function<void()> on_loss_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  bool waiting_ = false;
  std::vector<std::vector<uint8_t>> sent_;
};

class RemoteStylusTest : public ::testing::Test {
 protected:
  void SetUp() override { ini_ = dir_.File("ZAVSettings.ini"); }
  void TearDown() override {
    if (channel_) channel_->Stop();
    stop_.Set();  // the session closes: a restart's pause ends
    JoinThreads();
    channel_.reset();
    stop_.Reset();
  }
  // `reachable` false: the relay cannot be reached, so no stylus websocket opens.
  void Make(std::string answer, bool windows_7680 = true, bool reachable = true) {
    RemoteStylusDeps d;
    d.settings_path = ini_;
    d.host_section = [] { return std::string(kSection); };
    d.relay_host = [] { return std::string("relay.example:443"); };
    d.viewer_id = [] { return std::string("V1"); };
    d.monitor_window_count = [] { return 0; };
    d.check_menu_item = [this](bool c) {
      std::lock_guard l(mu_);
      checks_.push_back(c);
    };
    d.send_request = [this](const std::array<uint8_t, protocol::kRemoteStylusRequestBytes>& b) {
      std::lock_guard l(mu_);
      requests_.push_back(protocol::RemoteStylusRequest::Parse(b));
      return 0;
    };
    d.start_p2p = [this] { ++p2p_starts_; };
    d.write_p2p = [this](protocol::ByteView r) {
      if (!p2p_connected_) return false;
      p2p_sent_.emplace_back(r.begin(), r.end());
      return true;
    };
    d.stop_p2p = [this] { ++p2p_stops_; };
    d.host_takes_websocket = [windows_7680] { return windows_7680; };
    d.open_websocket = [this, answer, reachable](int32_t) -> std::unique_ptr<IStylusWebSocket> {
      if (!reachable) return nullptr;
      // The session restarts the channel on its own thread when the kind-5 websocket closes.
      auto s = std::make_unique<FakeStylusSocket>(answer, [this] {
        ++restarts_;
        std::lock_guard l(mu_);
        threads_.emplace_back([this] { channel_->RestartRemoteStylusChannel(); });
      });
      std::lock_guard l(mu_);
      sockets_.push_back(s.get());
      return s;
    };
    d.channel_joined = [this] { ++joined_; };
    d.start_thread = [this](const char*, std::function<void()> body) {
      std::lock_guard l(mu_);
      threads_.emplace_back(std::move(body));
    };
    d.session_stop = &stop_;
    channel_ = std::make_unique<RemoteStylusChannel>(std::move(d));
  }
  template <typename P>
  bool WaitFor(P p) {
    for (int i = 0; i < 2000 && !p(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return p();
  }
  // Joins every thread, also those started while others are joined.
  void JoinThreads() {
    for (;;) {
      std::vector<std::thread> some;
      {
        std::lock_guard l(mu_);
        some.swap(threads_);
      }
      if (some.empty()) return;
      for (auto& t : some) t.join();
    }
  }
  size_t Requests() {
    std::lock_guard l(mu_);
    return requests_.size();
  }
  std::string Setting() { return base::ReadIniString(ini_, kSection, "EnableStylus", "", 8); }

  zvtest::TempDir dir_;
  std::string ini_;
  std::mutex mu_;
  std::vector<bool> checks_;
  std::vector<protocol::RemoteStylusRequest> requests_;
  std::vector<FakeStylusSocket*> sockets_;
  std::vector<std::thread> threads_;
  std::atomic<int> p2p_starts_{0}, p2p_stops_{0};
  std::atomic<bool> p2p_connected_{false};
  std::vector<std::vector<uint8_t>> p2p_sent_;
  std::atomic<int> restarts_{0};
  std::atomic<int> joined_{0};
  base::FakeClock clock_;  // the restart's pause ends when the test advances it
  base::Event stop_{base::ResetKind::kManual, false, &clock_};
  std::unique_ptr<RemoteStylusChannel> channel_;
};

TEST_F(RemoteStylusTest, OnAndOffAskTheHostCheckTheItemAndRememberTheChoice) {
  Make(R"({"success_code":"202","message":"joined"})");
  const int32_t before = SideChannelCounter::Current();
  channel_->OnEnableRemoteStylus();
  ASSERT_TRUE(WaitFor([&] { return channel_->ready(); }));
  EXPECT_TRUE(channel_->enabled());
  EXPECT_EQ(Setting(), "1");
  EXPECT_EQ(p2p_starts_.load(), 1);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].enable, 1);
  EXPECT_EQ(requests_[0].relay_host, "relay.example:443");
  EXPECT_EQ(requests_[0].channel_id, "V1_HOST-1_" + std::to_string(before + 1) + "_stylus");
  EXPECT_TRUE(sockets_[0]->reporting_.load());
  EXPECT_EQ(joined_.load(), 1) << "the joined websocket counts among the session's";

  // Pen records: the websocket, or the peer-to-peer channel while it is connected.
  std::array<uint8_t, 22> record{};
  record[21] = 1;
  channel_->OnPenEvent(record);
  p2p_connected_ = true;
  channel_->OnPenEvent(record);
  EXPECT_EQ(sockets_[0]->sent().size(), 1u);
  EXPECT_EQ(p2p_sent_.size(), 1u);

  channel_->OnEnableRemoteStylus();
  EXPECT_FALSE(channel_->enabled());
  EXPECT_FALSE(channel_->ready());
  EXPECT_EQ(Setting(), "0");
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[1].enable, 0);
  EXPECT_NE(requests_[1].channel_id, requests_[0].channel_id);  // each switch takes the next counter
  EXPECT_TRUE(sockets_[0]->closed());
  EXPECT_EQ(p2p_stops_.load(), 1);
  EXPECT_EQ(checks_, (std::vector<bool>{true, false}));
  EXPECT_FALSE(channel_->OnPenMessage(WM_POINTERDOWN, 1, 1, {}));  // the pen is a mouse again
}

TEST_F(RemoteStylusTest, WithoutTheJoinedAnswerTheStylusFailsAndStaysOff) {
  for (std::string answer : {"", R"({"error_code":"404"})", R"({"success_code": "202"})"}) {
    SCOPED_TRACE(answer);
    Make(answer);
    checks_.clear();
    channel_->OnEnableRemoteStylus();
    ASSERT_TRUE(WaitFor([&] { return Setting() == "0"; }));
    EXPECT_FALSE(channel_->enabled());
    EXPECT_FALSE(channel_->ready());
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard l(mu_);
      return checks_ == std::vector<bool>{true, false};
    }));
    EXPECT_EQ(joined_.load(), 0);
    // The next first frame does not restart it.
    const size_t sent = requests_.size();
    channel_->RestartRemoteStylusChannel();
    EXPECT_EQ(requests_.size(), sent);
    TearDown();
    requests_.clear();
    sockets_.clear();
  }
}

// A relay that cannot be reached fails the stylus as a relay that does not answer does: the item is
// unchecked and the choice forgotten, so the next choice switches it on again rather than leaving a
// checked item that nothing can turn off.
TEST_F(RemoteStylusTest, AStylusWebsocketThatCannotOpenFailsTheStylus) {
  Make(R"({"success_code":"202"})", true, false);
  channel_->OnEnableRemoteStylus();
  ASSERT_TRUE(WaitFor([&] { return Setting() == "0"; }));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard l(mu_);
    return checks_ == std::vector<bool>{true, false};
  }));
  EXPECT_FALSE(channel_->enabled());
  EXPECT_FALSE(channel_->ready());
}

// Chosen again while the relay has not answered yet, the item turns the stylus off: the host is told,
// the waiting websocket closes and the item is unchecked; the late end of the first attempt changes
// nothing.
TEST_F(RemoteStylusTest, ChosenAgainWhileConnectingTheStylusTurnsOff) {
  Make(FakeStylusSocket::kNoAnswerYet);
  channel_->OnEnableRemoteStylus();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard l(mu_);
    return !sockets_.empty() && sockets_[0]->waiting();
  }));
  EXPECT_EQ(Setting(), "1");
  channel_->OnEnableRemoteStylus();
  EXPECT_EQ(Setting(), "0");
  {
    std::lock_guard l(mu_);
    EXPECT_EQ(checks_, (std::vector<bool>{true, false}));
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[1].enable, 0);
    EXPECT_TRUE(sockets_[0]->closed());
  }
  JoinThreads();
  EXPECT_FALSE(channel_->enabled());
  EXPECT_FALSE(channel_->ready());
  EXPECT_EQ(Setting(), "0");
  std::lock_guard l(mu_);
  EXPECT_EQ(checks_, (std::vector<bool>{true, false}));
  EXPECT_EQ(sockets_.size(), 1u);
}

TEST_F(RemoteStylusTest, OlderHostsGetNoWebsocketAndRelyOnThePeerToPeerChannel) {
  Make(R"({"success_code":"202"})", false);
  channel_->OnEnableRemoteStylus();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard l(mu_);
    return !threads_.empty();
  }));
  JoinThreads();
  EXPECT_TRUE(sockets_.empty());
  EXPECT_FALSE(channel_->ready());
  p2p_connected_ = true;
  std::array<uint8_t, 22> record{};
  channel_->OnPenEvent(record);
  EXPECT_EQ(p2p_sent_.size(), 1u);
}

TEST_F(RemoteStylusTest, ARelayCloseRestartsTheChannelOnceFiveSecondsLater) {
  Make(R"({"success_code":"202"})");
  channel_->OnEnableRemoteStylus();
  ASSERT_TRUE(WaitFor([&] { return channel_->ready(); }));
  FakeStylusSocket* first = sockets_[0];
  const int32_t counter = SideChannelCounter::Current();

  first->Drop();
  EXPECT_EQ(restarts_.load(), 1);
  // The restart takes its pause on the session's clock; until five seconds pass nothing is asked.
  ASSERT_TRUE(WaitFor([&] { return clock_.WaitPolls() > 0; }));
  EXPECT_FALSE(channel_->ready());
  clock_.Advance(4'999);
  const int64_t polls = clock_.WaitPolls();
  ASSERT_TRUE(WaitFor([&] { return clock_.WaitPolls() > polls + 2; }));  // it looked at the clock again
  EXPECT_EQ(Requests(), 1u);
  clock_.Advance(1);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard l(mu_);
    return sockets_.size() == 2;
  }));
  ASSERT_TRUE(WaitFor([&] { return channel_->ready(); }));
  {
    std::lock_guard l(mu_);
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_EQ(requests_[1].enable, 1);
    EXPECT_EQ(requests_[1].channel_id, "V1_HOST-1_" + std::to_string(counter + 1) + "_stylus");
    EXPECT_FALSE(sockets_[1]->closed());
  }
  EXPECT_EQ(Setting(), "1");

  // Closing the replaced and the running websocket ourselves is no loss: one restart, two requests.
  TearDown();
  EXPECT_EQ(restarts_.load(), 1);
  EXPECT_EQ(requests_.size(), 2u);
}

}  // namespace
TEST_F(RemoteStylusTest, TheMainConnectionsLossTakesThePenBackUntilTheRestart) {
  Make(R"({"success_code":"202"})");
  channel_->OnEnableRemoteStylus();
  ASSERT_TRUE(WaitFor([&] { return channel_->ready(); }));

  channel_->OnMainConnectionLost();
  EXPECT_FALSE(channel_->ready()) << "pen messages go to the window as mouse input again";
  EXPECT_FALSE(channel_->enabled()) << "the listener ends";
  // The user's choice stands: the next first frame's restart switches the channel on again.
  EXPECT_TRUE(channel_->switched_on());
  EXPECT_EQ(Setting(), "1");
  EXPECT_EQ(Requests(), 1u) << "nothing is asked of the host, whose connection is gone";
}

}  // namespace viewer
