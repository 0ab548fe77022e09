#pragma once
// One end of a peer-to-peer session driven through the programs' binding, for the stand-in's tests and
// its benchmark: records the states and the stream handle the library reports, and runs the blocking
// connect on a thread of its own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/p2p/p2p_library.h"

namespace zvtest {

// The byte at `offset` of the test streams: no period short enough to hide a misplaced block.
inline uint8_t StreamByte(uint64_t offset) { return static_cast<uint8_t>((offset * 2654435761u) >> 13 ^ offset >> 20); }

class TestPeer {
 public:
  explicit TestPeer(uint8_t role = 0) {
    const P2PText stun{"stun:stun.invalid", 17};
    handle_ = common::P2PLibInit(role, &Loop, &State, P2PServerList{&stun, 1, 1}, this, "");
  }
  ~TestPeer() {
    Close();
    if (connect_thread_.joinable()) connect_thread_.join();
    // The library's callback threads may still be inside this object.
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return !in_loop_ && closed_seen_; });
  }
  int64_t handle() const { return handle_; }
  std::string PairText() const {
    const P2PPairInfoResult r = common::P2PLibPairInfo(handle_);
    return r.error == 0 && r.text ? r.text : "";
  }
  void StartConnect(const std::string& remote, int limit = 15) {
    connect_thread_ = std::thread([this, remote, limit] {
      const int64_t r = common::P2PLibConnect(handle_, P2PText{remote.c_str(), static_cast<intptr_t>(remote.size())}, limit);
      std::lock_guard<std::mutex> lock(mu_);
      connect_result_ = r;
      connect_returned_ = true;
      cv_.notify_all();
    });
  }
  // The stream handle once the loop callback has run, or -1 after `ms`.
  int64_t WaitStream(int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stream_ > 0; });
    return stream_;
  }
  bool WaitState(int64_t state, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (int64_t s : states_)
        if (s == state) return true;
      return false;
    });
  }
  bool WaitConnectReturned(int ms, int64_t* result = nullptr) {
    std::unique_lock<std::mutex> lock(mu_);
    const bool ok = cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return connect_returned_; });
    if (result) *result = connect_result_;
    return ok;
  }
  std::vector<int64_t> States() {
    std::lock_guard<std::mutex> lock(mu_);
    return states_;
  }
  void Close() {
    if (handle_ > 0 && !close_called_.exchange(true)) common::P2PLibClose(handle_);
    std::lock_guard<std::mutex> lock(mu_);
    loop_release_ = true;
    if (handle_ <= 0 || !connect_thread_.joinable()) closed_seen_ = true;
    cv_.notify_all();
  }
  // Writes all of `data`; false on failure.
  bool Write(const uint8_t* data, size_t n) {
    return common::P2PLibWriteMsg(WaitStream(0), P2PBuffer{const_cast<uint8_t*>(data), static_cast<intptr_t>(n),
                                                           static_cast<intptr_t>(n)}) == static_cast<int64_t>(n);
  }
  bool Write(const std::string& s) { return Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // Reads exactly `n` bytes with reads of at most `capacity`; false when the stream ends first.
  bool ReadExact(uint8_t* out, size_t n, size_t capacity = 1 << 20) {
    size_t got = 0;
    while (got < n) {
      const intptr_t room = static_cast<intptr_t>(std::min(capacity, n - got));
      const P2PReadResult r = common::P2PLibReadMsg(WaitStream(0), P2PBuffer{out + got, room, room});
      if (r.count <= 0 || r.count > room) return false;
      got += static_cast<size_t>(r.count);
    }
    return true;
  }

 private:
  static int64_t Loop(int64_t, int64_t stream, void* user) {
    auto* self = static_cast<TestPeer*>(user);
    std::unique_lock<std::mutex> lock(self->mu_);
    self->in_loop_ = true;
    self->stream_ = stream;
    self->cv_.notify_all();
    self->cv_.wait(lock, [self] { return self->loop_release_; });
    self->in_loop_ = false;
    self->cv_.notify_all();
    return 1;
  }
  static void State(int64_t, int64_t state, void* user) {
    auto* self = static_cast<TestPeer*>(user);
    std::lock_guard<std::mutex> lock(self->mu_);
    self->states_.push_back(state);
    if (state == P2P_STATE_CLOSED || state == P2P_STATE_FAILED || state == P2P_STATE_DISCONNECTED) {
      self->closed_seen_ = true;
      self->loop_release_ = true;  // the stream has ended: the loop callback returns
    }
    self->cv_.notify_all();
  }

  int64_t handle_ = -1;
  std::thread connect_thread_;
  std::atomic<bool> close_called_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t stream_ = -1;
  std::vector<int64_t> states_;
  bool in_loop_ = false, loop_release_ = false, closed_seen_ = false;
  bool connect_returned_ = false;
  int64_t connect_result_ = 0;
};

}  // namespace zvtest
