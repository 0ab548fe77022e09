// One peer-to-peer channel against a scripted host end (role 1) over the library stand-in, on a fake
// clock that runs fast: pairing, ping/pong, the stream, loss and restart, the retry limit.
#include "common/p2p/p2p_session.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "common/p2p/p2p_library.h"
#include "tests/support/child_process.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/peers/p2p/test_peer.h"

namespace {

class RecordingCallback final : public common::IP2PSessionCallback {
 public:
  bool SendPairInfoToHost(const std::string& pair_info, int32_t channel) override {
    Add("SendPairInfoToHost(" + std::to_string(channel) + ")");
    std::lock_guard<std::mutex> lock(mu_);
    pair_infos_.push_back(pair_info);
    return true;
  }
  void P2PConnected(int32_t channel) override { Add("P2PConnected(" + std::to_string(channel) + ")"); }
  void SetChannelSession(int32_t channel, protocol::P2PChannel* session) override {
    Add("SetChannelSession(" + std::to_string(channel) + ")");
    std::lock_guard<std::mutex> lock(mu_);
    channel_session_ = session;
  }
  void processData(const uint8_t*, size_t length, int32_t) override {
    std::lock_guard<std::mutex> lock(mu_);
    last_length_ = length;
  }
  bool onP2PDisconnected(int32_t channel) override {
    Add("onP2PDisconnected(" + std::to_string(channel) + ")");
    return answer_138_;
  }
  void StopP2PListener() override { Add("StopP2PListener"); }
  bool StartP2PRestartTimer(int32_t) override { return restart_timer_; }
  void startHostP2PConnect(int32_t channel) override { Add("startHostP2PConnect(" + std::to_string(channel) + ")"); }
  bool DisableP2P() override { return allowed_; }
  void StartP2PListener() override { Add("StartP2PListener"); }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  size_t Count(const std::string& call) {
    size_t n = 0;
    for (const auto& c : Calls()) n += c == call;
    return n;
  }
  bool WaitFor(const std::string& call, size_t times, int ms) {
    return zvtest::WaitUntil([&] { return Count(call) >= times; }, ms);
  }
  std::string PairInfo(size_t i) {
    std::lock_guard<std::mutex> lock(mu_);
    return i < pair_infos_.size() ? pair_infos_[i] : "";
  }
  size_t last_length() {
    std::lock_guard<std::mutex> lock(mu_);
    return last_length_;
  }

  bool answer_138_ = true, restart_timer_ = false, allowed_ = true;

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_, pair_infos_;
  protocol::P2PChannel* channel_session_ = nullptr;
  size_t last_length_ = 0;
};

class P2PSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(common::initP2PLib(P2P_LIBRARY_DIR)); }
  static void TearDownTestSuite() { common::DestroyP2PLib(); }
  void SetUp() override {
    common::P2PSession::ResetRetryCountForTest();
    ticker_ = std::thread([this] {
      while (!stop_ticker_) {
        if (hold_clock_)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        else
          clock_.AdvanceInSteps(100, 100);  // fifty times real time
      }
    });
  }
  void TearDown() override {
    stop_ticker_ = true;
    ticker_.join();
  }

  // The host's half of one pairing: answers the channel's text with its own and connects.
  void HostAnswers(common::P2PSession& session, zvtest::TestPeer& host, size_t index) {
    ASSERT_TRUE(cb_.WaitFor("SendPairInfoToHost(0)", index + 1, 20'000));
    host.StartConnect(cb_.PairInfo(index));
    session.OnHostpairinfo(host.PairText());
  }
  // The host's "ping", the channel's "pong".
  void PingPong(zvtest::TestPeer& host) {
    ASSERT_GT(host.WaitStream(30'000), 0);
    ASSERT_TRUE(host.Write("ping"));
    uint8_t pong[4];
    ASSERT_TRUE(host.ReadExact(pong, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pong), 4), "pong");
  }

  // A first pairing through to the channel's session: the stream is up both ways.
  void Connect(common::P2PSession& session, zvtest::TestPeer& host) {
    session.setP2PCallback(&cb_);
    session.SetSendPairInfo(true);
    ASSERT_TRUE(session.startHolePunching());
    ASSERT_NO_FATAL_FAILURE(HostAnswers(session, host, 0));
    ASSERT_NO_FATAL_FAILURE(PingPong(host));
    ASSERT_TRUE(cb_.WaitFor("SetChannelSession(0)", 1, 20'000));
  }

  base::FakeClock clock_;
  std::atomic<bool> stop_ticker_{false};
  std::atomic<bool> hold_clock_{false};
  std::thread ticker_;
  RecordingCallback cb_;
};

TEST_F(P2PSessionTest, PairsConnectsAnswersPingAndCarriesTheStream) {
  zvtest::TestPeer host(1);
  common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
  ASSERT_NO_FATAL_FAILURE(Connect(session, host));
  EXPECT_TRUE(session.IsP2PConnected());
  const std::vector<std::string> expected = {"SendPairInfoToHost(0)", "startHostP2PConnect(0)", "P2PConnected(0)",
                                             "SetChannelSession(0)"};
  EXPECT_EQ(cb_.Calls(), expected);
  EXPECT_EQ(common::P2PSession::RetryCount(), 0);

  // Both ways over the stream; a block arrives whole through readData.
  ASSERT_EQ(session.WriteData(protocol::ByteView(reinterpret_cast<const uint8_t*>("viewer"), 6)), 6);
  uint8_t got[6];
  ASSERT_TRUE(host.ReadExact(got, 6));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 6), "viewer");
  ASSERT_TRUE(host.Write("host says hello"));
  auto block = session.ReadData(15);
  ASSERT_TRUE(block);
  EXPECT_EQ(std::string(block->begin(), block->end()), "host says hello");
  EXPECT_EQ(cb_.last_length(), 15u);
}

// The buffer holds the largest block a read may take, but a channel reads far smaller ones (the USB
// channel often none): only the pages reads have reached may be resident.
TEST_F(P2PSessionTest, TheReadBufferIsResidentOnlyAsFarAsReadsReach) {
  zvtest::TestPeer host(1);
  common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
  ASSERT_NO_FATAL_FAILURE(Connect(session, host));

  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    size_t bytes;
  };
  size_t furthest = 0;
  for (const Case c : {Case{1}, Case{100'000}, Case{40}, Case{1'000'000}}) {
    std::vector<uint8_t> block(c.bytes);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + c.bytes);
    ASSERT_TRUE(host.Write(block.data(), block.size())) << c.bytes;
    ASSERT_TRUE(session.readData(static_cast<int64_t>(c.bytes))) << c.bytes;
    ASSERT_EQ(session.getDataLength(), static_cast<int64_t>(c.bytes));
    EXPECT_TRUE(std::equal(block.begin(), block.end(), session.getData())) << c.bytes;
    furthest = std::max(furthest, c.bytes);

    // Every read starts at the buffer's start: its whole pages are [first, end).
    const auto start = reinterpret_cast<uintptr_t>(session.getData());
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t end = (start + static_cast<size_t>(common::kP2PReadBufferSize)) / page * page;
    std::vector<unsigned char> in((end - first) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(first), end - first, in.data()), 0);
    size_t resident = 0;
    for (unsigned char r : in) resident += r & 1;
    EXPECT_LE(resident, furthest / page + 2) << "after a read of " << c.bytes << " bytes, of " << in.size() << " pages";
  }
}

TEST_F(P2PSessionTest, ALostHostGivesDisconnectedThenARestartWithANewPairing) {
  common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
  session.setP2PCallback(&cb_);
  session.SetSendPairInfo(true);
  {
    zvtest::TestPeer host(1);
    ASSERT_TRUE(session.startHolePunching());
    HostAnswers(session, host, 0);
    PingPong(host);
    ASSERT_TRUE(cb_.WaitFor("P2PConnected(0)", 1, 20'000));
  }  // the host end goes away
  ASSERT_TRUE(cb_.WaitFor("onP2PDisconnected(0)", 1, 30'000));
  EXPECT_FALSE(session.IsP2PConnected());
  ASSERT_TRUE(cb_.WaitFor("StartP2PListener", 1, 20'000));
  // After the restart pause the channel pairs again: a new text goes to the host.
  ASSERT_TRUE(cb_.WaitFor("SendPairInfoToHost(0)", 2, 30'000));
  EXPECT_NE(cb_.PairInfo(1), cb_.PairInfo(0));
  zvtest::TestPeer host(1);
  HostAnswers(session, host, 1);
  PingPong(host);
  ASSERT_TRUE(cb_.WaitFor("P2PConnected(0)", 2, 20'000));
}

// A new pairing while the last one is still inside its connect: the old library session is closed, so
// its connect returns at once and reports nothing for the new attempt, whose text goes to the host.
TEST_F(P2PSessionTest, ANewPairingEndsTheConnectStillUnderWay) {
  zvtest::LogCapture log;
  common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
  session.setP2PCallback(&cb_);
  session.SetSendPairInfo(true);
  ASSERT_TRUE(session.startHolePunching());
  ASSERT_TRUE(cb_.WaitFor("SendPairInfoToHost(0)", 1, 20'000));
  zvtest::TestPeer host(1);  // answers with its text but never connects
  session.OnHostpairinfo(host.PairText());
  // The library reports "Checking" from inside the connect.
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] { return log.Contains("P2PSession::CHANNEL_TYPE[0] stateChangeCallback checking "); }, 20'000))
      << log.Text();
  session.SetSendPairInfo(true);
  ASSERT_TRUE(session.startHolePunching());
  EXPECT_TRUE(zvtest::WaitUntil([&] { return log.Contains("P2PSession::CHANNEL_TYPE[0] _doConnect returned --->"); },
                                30'000));
  EXPECT_TRUE(cb_.WaitFor("SendPairInfoToHost(0)", 2, 20'000)) << log.Text();
  EXPECT_NE(cb_.PairInfo(1), cb_.PairInfo(0));
  EXPECT_FALSE(log.Contains("_doConnect connection is not established at all.")) << log.Text();
  EXPECT_EQ(cb_.Count("onP2PDisconnected(0)"), 0u);
  EXPECT_NE(session.LocalPairInfo(), " ");
}

TEST_F(P2PSessionTest, ReadsOfZeroOrOverTheCapDeliverNothing) {
  common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
  session.setP2PCallback(&cb_);
  struct Case {
    int64_t length;
  };
  for (const Case c : {Case{0}, Case{-1}, Case{common::kP2PReadBufferSize + 1}}) {
    EXPECT_FALSE(session.readData(c.length)) << c.length;
    EXPECT_EQ(session.getData(), nullptr);
    EXPECT_EQ(session.getDataLength(), 0);
    EXPECT_EQ(cb_.last_length(), 0u);
  }
  EXPECT_EQ(session.write(reinterpret_cast<const uint8_t*>("x"), 1), 0);  // no stream yet
}

TEST_F(P2PSessionTest, PairingIsNotStartedWhenDisallowedOrWithoutCallback) {
  common::P2PSession without(common::kP2PMain, "stun.example.invalid", &clock_);
  EXPECT_FALSE(without.startHolePunching());
  cb_.allowed_ = false;
  common::P2PSession disallowed(common::kP2PMain, "stun.example.invalid", &clock_);
  disallowed.setP2PCallback(&cb_);
  EXPECT_FALSE(disallowed.startHolePunching());
  EXPECT_EQ(common::P2PSession::RetryCount(), 0);
  EXPECT_TRUE(cb_.Calls().empty());
}

// The restart timer reports the channel down after 20 s; whether that restarts it depends on the one
// retry count of all channels.
TEST_F(P2PSessionTest, TheRestartTimerRestartsOnlyUpToTenFailedStarts) {
  struct Case {
    int starts;
    bool restarts;
  };
  for (const Case c : {Case{1, true}, Case{10, true}, Case{11, false}}) {
    common::P2PSession::ResetRetryCountForTest();
    RecordingCallback cb;
    cb.restart_timer_ = true;
    common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
    // The timer skips a restart while a hole punch runs, so on a slow machine each start's punch must
    // end (its pairing text is out) before the timer's 20 s of channel time do.
    hold_clock_ = true;
    session.setP2PCallback(&cb);
    for (int i = 0; i < c.starts; ++i) {
      session.ClearLocalPairInfo();
      ASSERT_TRUE(session.startHolePunching());
      ASSERT_TRUE(zvtest::WaitUntil([&] { return session.LocalPairInfo() != " "; }, 20'000)) << i;
    }
    hold_clock_ = false;
    EXPECT_EQ(common::P2PSession::RetryCount(), c.starts);
    if (c.restarts) {
      EXPECT_TRUE(cb.WaitFor("onP2PDisconnected(0)", 1, 20'000)) << c.starts;
      EXPECT_TRUE(cb.WaitFor("StartP2PListener", 1, 20'000)) << c.starts;
    } else {
      // 20 s of channel time and more pass; nothing is asked of the session.
      const int64_t until = clock_.NowMs() + 40'000;
      ASSERT_TRUE(zvtest::WaitUntil([&] { return clock_.NowMs() >= until; }, 20'000));
      EXPECT_EQ(cb.Count("onP2PDisconnected(0)"), 0u);
      EXPECT_EQ(cb.Count("StartP2PListener"), 0u);
    }
  }
}

TEST_F(P2PSessionTest, OtherChannelsAreNotRestarted) {
  cb_.restart_timer_ = true;
  common::P2PSession usb(common::kP2PUsb, "stun.example.invalid", &clock_);
  usb.setP2PCallback(&cb_);
  const int64_t until = clock_.NowMs() + 40'000;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock_.NowMs() >= until; }, 20'000));
  EXPECT_EQ(cb_.Count("onP2PDisconnected(1)"), 0u);
  EXPECT_EQ(cb_.Count("StartP2PListener"), 0u);
}

TEST_F(P2PSessionTest, AnUnboundLibraryFailsTheHolePunchAndSendsNothing) {
  common::DestroyP2PLib();
  {
    common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
    session.setP2PCallback(&cb_);
    session.SetSendPairInfo(true);
    ASSERT_TRUE(session.startHolePunching());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return session.session_handle() == -1 && common::P2PSession::RetryCount() == 1; },
                                  10'000));
  }
  EXPECT_EQ(cb_.Count("SendPairInfoToHost(0)"), 0u);
  ASSERT_TRUE(common::initP2PLib(P2P_LIBRARY_DIR));
}

}  // namespace

namespace {

// A read left with a length (here one refused as too long, which keeps it) makes the disconnect pause
// 100 ms before the library session is closed.
TEST_F(P2PSessionTest, ADisconnectPausesForAReadThatHoldsALength) {
  zvtest::TestPeer host(1);
  common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
  ASSERT_NO_FATAL_FAILURE(Connect(session, host));
  ASSERT_GT(session.session_handle(), 0);
  EXPECT_FALSE(session.readData(common::kP2PReadBufferSize + 1));
  const size_t mark = clock_.Sleeps().size();
  session.stop();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return session.session_handle() == -1; }, 20'000));
  const std::vector<int64_t> sleeps = clock_.Sleeps();
  EXPECT_NE(std::find(sleeps.begin() + static_cast<std::ptrdiff_t>(mark), sleeps.end(), 100), sleeps.end());
}

// While the disconnect pauses for a read under way the handles are still up, but the channel no longer
// counts as connected: a new reader must not start on a channel that is going.
TEST_F(P2PSessionTest, AChannelBeingDisconnectedNoLongerCountsAsConnectedDuringItsPause) {
  zvtest::TestPeer host(1);
  common::P2PSession session(common::kP2PMain, "stun.example.invalid", &clock_);
  ASSERT_NO_FATAL_FAILURE(Connect(session, host));
  ASSERT_TRUE(session.IsP2PConnected());
  EXPECT_FALSE(session.readData(common::kP2PReadBufferSize + 1));  // leaves a length: the disconnect pauses
  hold_clock_ = true;
  session.stop();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock_.SleepersWaiting() > 0; }, 20'000));
  EXPECT_GT(session.session_handle(), 0) << "the pause is over already";
  EXPECT_FALSE(session.IsP2PConnected());
  hold_clock_ = false;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return session.session_handle() == -1; }, 20'000));
  EXPECT_FALSE(session.IsP2PConnected());
}

}  // namespace
