// A connected channel over a library whose stream reads bring nothing: a read ends with nothing and
// hands (null, 0) on, where asking the library again and again would hold the reader for as long as
// the stream stays up.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/p2p/p2p_library.h"
#include "common/p2p/p2p_session.h"
#include "tests/support/child_process.h"

namespace {

class Calls final : public common::IP2PSessionCallback {
 public:
  bool SendPairInfoToHost(const std::string&, int32_t) override { return true; }
  void P2PConnected(int32_t) override { Add("P2PConnected"); }
  void SetChannelSession(int32_t, protocol::P2PChannel*) override {}
  void processData(const uint8_t* data, size_t length, int32_t) override {
    Add(data ? "processData(" + std::to_string(length) + ")" : "processData(null," + std::to_string(length) + ")");
  }
  bool onP2PDisconnected(int32_t) override { return false; }
  void StopP2PListener() override {}
  bool StartP2PRestartTimer(int32_t) override { return false; }
  void startHostP2PConnect(int32_t) override {}
  bool DisableP2P() override { return true; }
  void StartP2PListener() override {}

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

TEST(P2PSilentStream, AReadThatBringsNothingEndsWithNothing) {
  ASSERT_TRUE(common::initP2PLib(P2P_SILENT_STREAM_DIR));
  {
    Calls cb;
    common::P2PSession session(common::kP2PMain, "stun.test.invalid");
    session.setP2PCallback(&cb);
    std::thread loop([&] { session.loopCallback(9); });
    ASSERT_TRUE(zvtest::WaitUntil([&] { return cb.Count("P2PConnected") == 1; }, 20'000));
    ASSERT_EQ(session.getStreamHandle(), 9);

    std::atomic<bool> done{false};
    bool read = true;
    std::thread reader([&] {
      read = session.readData(16);
      done = true;
    });
    const bool ended = zvtest::WaitUntil([&] { return done.load(); }, 20'000);
    // The library reports the stream lost: the loop callback returns, and a read still asking stops.
    session.stateChangeCallback(6);
    reader.join();
    loop.join();
    EXPECT_TRUE(ended) << "the read kept asking a stream that brings nothing";
    EXPECT_FALSE(read);
    EXPECT_EQ(session.getData(), nullptr);
    EXPECT_EQ(session.getDataLength(), 0);
    EXPECT_EQ(cb.Count("processData(null,0)"), 1u);
  }
  common::DestroyP2PLib();
}

}  // namespace
