#pragma once
// One host peer-to-peer channel (main, USB or stylus) over the bound library. The host is the side
// that sends "ping" and waits for "pong"; it hands its pairing text to its owner for the viewer, and
// reports losses to the owner instead of restarting itself.
//
// Every thread of a channel stops on a flag or a wake-up and is joined (by the next start or by the
// destructor); a blocked library call is released by closing the library session.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "host/p2p/p2p_session_callback.h"

namespace host {

// Largest block one readData takes.
inline constexpr int64_t kHostP2PReadBufferSize = 1'048'576;

class P2PSession final {
 public:
  // How long a new hole punch waits for a connected channel to close first.
  static constexpr int64_t kDisconnectWaitMs = 10'000;
  // The restart timer's pause after the owner is set.
  static constexpr int64_t kRestartTimerMs = 20'000;

  explicit P2PSession(int channel, std::string stun_host = "stun.zovizuvo.invalid", base::Clock* clock = nullptr);
  ~P2PSession();
  P2PSession(const P2PSession&) = delete;
  P2PSession& operator=(const P2PSession&) = delete;

  void setCallback(IP2PSessionCallback* owner);
  void updateRemotePairInfo(const std::string& text);
  void updateRemoteReady(bool state);
  bool startHolePunching();
  void stop();
  // Ends the channel and the session's threads for good; readers and writers then get nothing, and the
  // object stays usable until it is destroyed (the destructor calls it).
  void Close();
  void lockWrite();
  void unlockWrite();
  bool isConnected() const;
  bool isRemoteReady() const;
  // What the library wrote (0 when the channel has no stream).
  int32_t write(const uint8_t* data, int64_t length);
  bool writeData(const uint8_t* data, int64_t length) { return write(data, length) == length && length > 0; }
  // Reads exactly `length` bytes (fewer when the stream ends) and reports them to the owner.
  bool readData(int64_t length);

  int channel() const { return channel_; }
  int64_t stream_handle() const { return stream_handle_.load(); }
  std::string OwnPairInfo() const;

  // Library callbacks (through the C trampolines).
  void loopCallback(int64_t stream_handle);
  void stateChangeCallback(int64_t state);

  // One retry count for every channel of the process.
  static unsigned RetryCount() { return retry_count_.load(); }
  static void ResetRetryCountForTest() { retry_count_ = 0; }

 private:
  void StopLocked();  // threads_mu_ held
  void ThreadFunction(uint64_t generation);
  bool _doHolePunch();
  void sendPairInfo();
  bool _doConnect();
  void disconnect();
  void updateConnectionStatus(bool connected);
  void StopP2PChannelThread();
  void TimerThread(uint64_t generation);
  int64_t receive(uint8_t* buffer, int64_t length);
  void Wake(bool& flag);
  void JoinThread(std::thread& t);
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  IP2PSessionCallback* owner() const { return owner_.load(); }

  const int channel_;
  const std::string stun_host_;
  base::Clock* const clock_;

  std::recursive_mutex write_lock_;
  std::mutex status_lock_;
  mutable std::mutex text_mu_;
  std::string own_pair_info_ = " ";
  std::string remote_pair_info_;

  std::atomic<int64_t> stream_handle_{-1};
  std::atomic<int64_t> session_handle_{-1};
  std::atomic<int64_t> requested_read_length_{0};
  std::atomic<bool> connected_{false};
  std::atomic<bool> remote_ready_{false};
  std::atomic<bool> hole_punching_required_{true};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> hole_punching_in_progress_{false};
  std::atomic<bool> connect_failed_{false};
  std::atomic<bool> destroying_{false};
  std::atomic<IP2PSessionCallback*> owner_{nullptr};

  // Three sessions are made at start and a LAN session never reads through them: left unwritten, the
  // buffer costs no memory until a read.
  std::unique_ptr<uint8_t[]> buffer_;

  // Wake-ups: the viewer is ready, the connection closed, the stop thread finished its disconnect.
  std::mutex wake_mu_;
  std::condition_variable wake_cv_;
  bool udp_connect_released_ = false;
  bool loop_released_ = false;
  bool disconnect_done_ = false;
  uint64_t generation_ = 0;        // of hole-punch attempts
  uint64_t timer_generation_ = 0;  // of restart timers

  std::mutex threads_mu_;  // taken by the owner's starter threads and the destructor, never by a channel thread
  std::thread hole_punch_thread_, stop_thread_, timer_thread_;

  static std::atomic<unsigned> retry_count_;
};

// The process-wide binding: bound once at start-up, unloaded at shutdown after every channel closed.
bool InitializeP2P(const std::string& folder);
void ShutdownP2P();

}  // namespace host
