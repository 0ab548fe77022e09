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

// A stylus websocket whose relay answer the test gives.
class FakeStylusSocket final : public IStylusWebSocket {
 public:
  explicit FakeStylusSocket(std::string answer) : answer_(std::move(answer)) {}
  std::string ReceiveText(int32_t) override { return answer_; }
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
  std::vector<std::vector<uint8_t>> sent() {
    std::lock_guard l(mu_);
    return sent_;
  }
  bool closed() const { return !IsOpen(); }
  std::atomic<bool> reporting_{false};

 private:
  std::string answer_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
  std::vector<std::vector<uint8_t>> sent_;
};

class RemoteStylusTest : public ::testing::Test {
 protected:
  void SetUp() override { ini_ = dir_.File("ZAVSettings.ini"); }
  void TearDown() override {
    if (channel_) channel_->Stop();
    for (auto& t : threads_) t.join();
    channel_.reset();
  }
  void Make(std::string answer, bool windows_7680 = true) {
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
    d.open_websocket = [this, answer](int32_t) -> std::unique_ptr<IStylusWebSocket> {
      auto s = std::make_unique<FakeStylusSocket>(answer);
      std::lock_guard l(mu_);
      sockets_.push_back(s.get());
      return s;
    };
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
  base::FakeClock clock_{1'000'000, true};  // the restart's 5-second pause passes at once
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
    // The next first frame does not restart it.
    const size_t sent = requests_.size();
    channel_->RestartRemoteStylusChannel();
    EXPECT_EQ(requests_.size(), sent);
    TearDown();
    requests_.clear();
    sockets_.clear();
    threads_.clear();
  }
}

TEST_F(RemoteStylusTest, OlderHostsGetNoWebsocketAndRelyOnThePeerToPeerChannel) {
  Make(R"({"success_code":"202"})", false);
  channel_->OnEnableRemoteStylus();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard l(mu_);
    return !threads_.empty();
  }));
  for (auto& t : threads_) t.join();
  threads_.clear();
  EXPECT_TRUE(sockets_.empty());
  EXPECT_FALSE(channel_->ready());
  p2p_connected_ = true;
  std::array<uint8_t, 22> record{};
  channel_->OnPenEvent(record);
  EXPECT_EQ(p2p_sent_.size(), 1u);
}

}  // namespace
}  // namespace viewer
