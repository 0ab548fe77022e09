// The channel's set-up over a library whose STUN step reports "Failed" before it answers and whose
// connect always fails: the failed state leaves the channel up, and a host that answers the pairing
// text at once still wakes the channel to connect.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/p2p/p2p_library.h"
#include "common/p2p/p2p_session.h"
#include "tests/support/child_process.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

class Calls final : public common::IP2PSessionCallback {
 public:
  bool SendPairInfoToHost(const std::string& text, int32_t channel) override {
    Add("SendPairInfoToHost(" + std::to_string(channel) + "," + text + ")");
    if (on_send) on_send();
    return true;
  }
  void P2PConnected(int32_t) override { Add("P2PConnected"); }
  void SetChannelSession(int32_t, protocol::P2PChannel*) override { Add("SetChannelSession"); }
  void processData(const uint8_t*, size_t, int32_t) override {}
  bool onP2PDisconnected(int32_t channel) override {
    Add("onP2PDisconnected(" + std::to_string(channel) + ")");
    return true;
  }
  void StopP2PListener() override {}
  bool StartP2PRestartTimer(int32_t) override { return false; }
  void startHostP2PConnect(int32_t) override { Add("startHostP2PConnect"); }
  bool DisableP2P() override { return true; }
  void StartP2PListener() override { Add("StartP2PListener"); }

  std::function<void()> on_send;  // the host's answer, given while the text is being sent

  size_t Count(const std::string& call) {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const auto& c : calls_) n += c == call;
    return n;
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
};

TEST(P2PStunFailure, AFailedStateDuringTheStunStepLeavesTheChannelUp) {
  ASSERT_TRUE(common::initP2PLib(P2P_FAILING_STUN_DIR));
  void* module = ::dlopen((std::string(P2P_FAILING_STUN_DIR) + "/libp2p-win.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto closes = reinterpret_cast<int (*)()>(::dlsym(module, "p2p_failing_stun_closes"));
  ASSERT_NE(closes, nullptr);
  const int closes_before = closes();
  {
    zvtest::LogCapture log;
    Calls cb;
    common::P2PSession::ResetRetryCountForTest();
    common::P2PSession session(common::kP2PMain, "stun.test.invalid");
    session.setP2PCallback(&cb);
    session.SetSendPairInfo(true);
    ASSERT_TRUE(session.startHolePunching());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return cb.Count("SendPairInfoToHost(0,scripted pair text)") == 1; }, 20'000))
        << log.Text();
    EXPECT_EQ(session.session_handle(), 7);
    EXPECT_EQ(closes(), closes_before) << "the library session was closed under the STUN step";
    EXPECT_EQ(cb.Count("onP2PDisconnected(0)"), 1u);
    EXPECT_TRUE(log.Contains("P2PSession::CHANNEL_TYPE[0]RestartP2PChannel holepunch already in progress")) << log.Text();
    EXPECT_EQ(cb.Count("StartP2PListener"), 0u) << "no restart thread";
    EXPECT_EQ(common::P2PSession::RetryCount(), 1);
  }
  ::dlclose(module);
  common::DestroyP2PLib();
}

// The host's pairing text arrives before the channel's thread has begun to wait for it.
TEST(P2PStunFailure, AnAnswerThatComesWhileTheTextIsSentStillStartsTheConnect) {
  ASSERT_TRUE(common::initP2PLib(P2P_FAILING_STUN_DIR));
  {
    zvtest::LogCapture log;
    Calls cb;
    common::P2PSession::ResetRetryCountForTest();
    common::P2PSession session(common::kP2PMain, "stun.test.invalid");
    cb.on_send = [&session] { session.OnHostpairinfo("host pair text"); };
    session.setP2PCallback(&cb);
    session.SetSendPairInfo(true);
    ASSERT_TRUE(session.startHolePunching());
    EXPECT_TRUE(zvtest::WaitUntil([&] { return cb.Count("startHostP2PConnect") == 1; }, 20'000)) << log.Text();
    EXPECT_TRUE(zvtest::WaitUntil(
        [&] { return log.Contains("P2PSession::CHANNEL_TYPE[0] _doConnect connection is not established at all."); },
        20'000))
        << log.Text();
  }
  common::DestroyP2PLib();
}

}  // namespace
