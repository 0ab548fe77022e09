#pragma once
// One peer-to-peer session of the library stand-in: a UDP socket, a pairing text with a random
// credential, a connectivity check with the paired peer only, and an ordered, reliable byte stream
// (cumulative acknowledgements, retransmission, a bounded window, keep-alives).
#include <netinet/in.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/p2p/p2p_api.h"

namespace p2pstandin {

inline constexpr size_t kCredentialBytes = 16;
using Credential = std::array<uint8_t, kCredentialBytes>;

// The remote pairing text is parsed only up to this size.
inline constexpr size_t kMaxPairText = 256;
// Payload of one data datagram: the stand-in runs on loopback, where a datagram of this size is one packet.
inline constexpr size_t kMaxPayload = 8192;
// Bytes in flight and bytes the receiver buffers beyond what its reader took.
inline constexpr uint64_t kWindow = 256 * 1024;
// Bytes a writer may queue before it waits.
inline constexpr size_t kSendQueueCap = 4 * 1024 * 1024;
inline constexpr int kKeepAliveMs = 200;
// A peer silent for this long is gone.
inline constexpr int kSilenceMs = 5000;
inline constexpr int kCheckIntervalMs = 100;

// Parsed pairing text: "zvp2p 1 <IPv4> <port> <32 hex digits>".
struct PairText {
  sockaddr_in address{};
  Credential credential{};
};
std::optional<PairText> ParsePairText(std::string_view text);

// Share of datagrams, in percent, that the fault switch drops, duplicates and reorders.
struct Faults {
  int drop = 0, duplicate = 0, reorder = 0;
};
// Reads the file named by ZV_P2P_FAULTS ("drop=N dup=N reorder=N"); all zero without it.
Faults ReadFaults();

class UdpSession : public std::enable_shared_from_this<UdpSession> {
 public:
  UdpSession(P2PLoopCallback loop_cb, P2PStateCallback state_cb, void* user);
  ~UdpSession();
  UdpSession(const UdpSession&) = delete;
  UdpSession& operator=(const UdpSession&) = delete;

  // Opens and binds the socket and starts the session's threads; false when the socket cannot be made.
  bool Open(int64_t stream_handle);
  const std::string& pair_text() const { return pair_text_; }
  int64_t Connect(std::string_view remote, int limit_seconds);
  int64_t Write(const uint8_t* data, size_t length);
  intptr_t Read(uint8_t* data, size_t capacity);
  // Marks the session closed and wakes every waiter; the threads end by themselves.
  void Close();

 private:
  enum class Phase { kIdle, kChecking, kConnected, kEnded };
  enum Type : uint8_t { kCheck = 1, kCheckAck = 2, kData = 3, kAck = 4, kKeepAlive = 5, kBye = 6 };

  void IoLoop(std::shared_ptr<UdpSession> self);
  void EventLoop(std::shared_ptr<UdpSession> self);
  void LoopCallbackThread(std::shared_ptr<UdpSession> self);
  void OnDatagram(const uint8_t* data, size_t length, const sockaddr_in& from);
  void OnTimers();
  void PumpLocked();
  void SendLocked(Type type, const uint8_t* body, size_t length);
  void SendDataLocked(uint64_t offset);
  void SendAckLocked();
  void RawSend(const uint8_t* data, size_t length);
  void EndLocked(int state);
  void PostState(int state);
  // Wakes every thread waiting on the session, for a change of phase or a close.
  void WakeAllLocked();
  // Sets the I/O thread's timer to an absolute steady-clock time in ms; kNever stops it.
  void ArmLocked(int64_t deadline_ms);
  void AfterSendLocked();
  // When the I/O thread must next act on a timer; kNever when only a datagram or a wake matters.
  int64_t NextDeadlineLocked() const;
  static constexpr int64_t kNever = INT64_MAX;

  P2PLoopCallback loop_cb_;
  P2PStateCallback state_cb_;
  void* user_;
  int fd_ = -1;
  int timer_fd_ = -1;  // in the I/O thread's poll beside the socket
  int64_t stream_handle_ = -1;
  Credential credential_{};
  std::string pair_text_;

  std::mutex mu_;
  // One per kind of waiter, so a datagram wakes only the thread that wants it.
  std::condition_variable state_cv_, data_cv_, room_cv_;
  std::atomic<bool> closed_{false};
  Phase phase_ = Phase::kIdle;
  std::optional<PairText> peer_;
  int64_t now_ms_ = 0;
  int64_t last_heard_ms_ = 0, last_sent_ms_ = 0, last_check_ms_ = 0;
  bool loop_started_ = false;
  int64_t armed_ms_ = kNever;  // what the timer is set to

  // Sending side: bytes from snd_una_ on, of which those below snd_nxt_ are in flight.
  std::deque<uint8_t> send_queue_;
  uint64_t snd_una_ = 0, snd_nxt_ = 0, peer_window_end_ = kWindow;
  int dup_acks_ = 0;
  int64_t rto_ms_ = 30, rto_deadline_ms_ = 0;

  // Receiving side: in-order bytes waiting for the reader, and early segments by offset.
  std::deque<uint8_t> recv_queue_;
  uint64_t rcv_nxt_ = 0, rcv_read_ = 0, advertised_end_ = kWindow;
  std::map<uint64_t, std::vector<uint8_t>> early_;

  // Fault switch.
  Faults faults_;
  int64_t faults_read_ms_ = -1000;
  std::vector<uint8_t> held_;  // a datagram held back to be sent after the next one

  std::deque<int> states_;
  bool delivering_ = false;  // a state callback runs
};

}  // namespace p2pstandin
