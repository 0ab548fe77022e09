#pragma once
// One peer-to-peer channel (main, USB or stylus) over the bound library: obtains its pairing text,
// has the owner send it, waits for the peer's, connects, answers the peer's "ping" and then carries
// reads and writes until the library reports the connection lost; a lost main channel restarts.
//
// Every thread of a channel stops on a flag or a wake-up and is joined by the destructor; a blocked
// library call is released by closing the library session.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "common/p2p/p2p_api.h"
#include "common/p2p/p2p_session_callback.h"
#include "common/protocol/channel.h"

namespace common {

// Largest block one readData takes.
inline constexpr int64_t kP2PReadBufferSize = 5'242'880;

class P2PSession final : public protocol::P2PChannel {
 public:
  // `stun_host` is the STUN server's host name, from the settings; `role` 0 for the viewer, 1 for the host.
  P2PSession(int32_t channel_type, std::string stun_host, base::Clock* clock = nullptr, uint8_t role = 0);
  ~P2PSession() override;
  P2PSession(const P2PSession&) = delete;
  P2PSession& operator=(const P2PSession&) = delete;

  // IP2PInfo
  void OnHostpairinfo(std::string host_pair_info);
  int64_t receive(uint8_t* buffer, int64_t length);
  bool isConnected() const { return IsP2PConnected(); }
  int64_t getStreamHandle() const { return stream_handle_.load(); }
  int32_t write(const uint8_t* data, int64_t length);
  bool readData(int64_t length);
  void RestartP2PChannel(bool restart);
  void resetConnected() { connected_ = false; }
  const uint8_t* getData() const { return last_data_; }
  int64_t getDataLength() const { return last_data_length_; }
  void lock();
  void unlock();

  // protocol::P2PChannel: the handler's view of the main channel.
  bool IsConnected() const override { return IsP2PConnected(); }
  void HostPairInfo(const std::string& text) override { OnHostpairinfo(text); }
  void RestartRequested() override { RestartP2PChannel(false); }
  int WriteData(protocol::ByteView data) override;
  std::optional<protocol::Bytes> ReadData(size_t max_bytes) override;

  void setP2PCallback(IP2PSessionCallback* callback);
  bool startHolePunching();
  void stop();
  bool IsP2PConnected() const;

  // What the owner reads and sets around the pairing exchange.
  std::string LocalPairInfo() const;
  void SetSendPairInfo(bool send) { send_pair_info_ = send; }
  void ClearHolePunchInProgress() { hole_punch_in_progress_ = false; }
  void ClearLocalPairInfo();
  int32_t channel_type() const { return channel_; }
  int64_t session_handle() const { return session_handle_.load(); }

  // Library callbacks (through the C trampolines).
  void loopCallback(int64_t stream_handle);
  void stateChangeCallback(int64_t state);

  // One retry count for every channel of the process.
  static int RetryCount() { return retry_count_.load(); }
  static void ResetRetryCountForTest() { retry_count_ = 0; }

 private:
  // A channel thread, and whether its body has returned (then joining it does not wait).
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void ThreadFunction();
  bool _doHolePunch();
  void sendPairInfo();
  bool _doConnect(uint64_t generation);
  void updateRemotePairInfo(const std::string& text);
  bool isRemoteInfoReady() const;
  void disconnect();
  void updateConnectionStatus(bool connected);
  void RestartP2PThreadFunction();
  void StartTimerThread();
  void StopP2PChannelThread();
  void JoinAll();
  int64_t ReceiveLoop(uint8_t* buffer);
  // Waits on the channel's wake-up until `released` or the channel closes, at most `timeout_ms` (negative: no limit).
  bool WaitReleased(bool& released, int64_t timeout_ms);
  void Release(bool& released);
  // Starts `body` in `slot`. What ran there before is kept until it has finished and is joined then
  // (or by the destructor): a launch never waits, since the thread it replaces may be waiting for it.
  void Launch(Worker& slot, void (P2PSession::*body)());
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  IP2PSessionCallback* callback() const { return callback_.load(); }

  const int32_t channel_;
  const std::string stun_host_;
  base::Clock* const clock_;
  const uint8_t role_;

  std::atomic<bool> send_pair_info_{false};
  std::atomic<bool> hole_punch_in_progress_{false};
  std::atomic<bool> hole_punching_required_{true};
  std::atomic<bool> connected_{false};
  std::atomic<bool> remote_ready_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> p2p_connect_failed_{false};
  std::atomic<bool> closing_{false};
  std::atomic<int64_t> session_handle_{-1};
  std::atomic<int64_t> stream_handle_{-1};
  std::atomic<int64_t> pending_read_length_{0};
  std::atomic<IP2PSessionCallback*> callback_{nullptr};

  mutable std::mutex text_mu_;
  std::string local_pair_info_ = " ";
  std::string remote_pair_info_;

  // The read buffer and what the last readData left in it; used by the one reader of the channel.
  // Sized for the largest block, but a channel mostly reads small ones and the USB channel may never
  // read: left unwritten, only the pages reads reach cost memory.
  std::unique_ptr<uint8_t[]> read_buffer_;
  const uint8_t* last_data_ = nullptr;
  int64_t last_data_length_ = 0;

  // Wake-ups: the peer's pairing text arrived, the connection closed, the restart pause was cut short.
  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
  bool udp_connect_released_ = false;
  bool loop_released_ = false;
  bool restart_released_ = false;
  uint64_t generation_ = 0;        // of hole-punching attempts
  uint64_t timer_generation_ = 0;  // of restart timers
  std::atomic<bool> in_connect_{false};

  std::mutex status_lock_;
  std::recursive_mutex write_lock_;

  std::mutex threads_mu_;
  Worker hole_punch_thread_, restart_thread_, timer_thread_, stop_thread_;
  std::vector<Worker> retired_;

  static std::atomic<int> retry_count_;
};

}  // namespace common
