#pragma once
// Acknowledgement pacing of video frames. Two counters of unacknowledged frames (plus one): one for
// the service socket (TCP pacing), one for the peer-to-peer channel (UDP pacing). The sender raises
// them, both receive loops lower them on each acknowledgement, the sender's time-outs and drop path
// and the hardware encoders give credits back. Every change is a single atomic step, and a counter is
// never taken below 1.
#include <atomic>
#include <cstdint>

#include "base/event.h"

namespace host {

class FramePacing {
 public:
  static constexpr int64_t kAckWaitMs = 2000;  // silence after which one more frame is let out

  explicit FramePacing(base::Clock* clock = nullptr);

  // Lowers `counter` by one when it is above 1, as one indivisible step. True when it was lowered.
  static bool DecrementIfAboveOne(std::atomic<int>& counter);

  // Sender side, before taking a frame. Blocks until the frame may go, the stop flag is raised or
  // (viewer type 15 without advanced frames) the one-acknowledgement wait ends. `skip_wait` is the
  // sender's flag after a dropped frame: the first wait is skipped once.
  void Pace(bool& skip_wait, int viewer_type, bool web_frame_cnt_adv, int64_t ack_timer_ms, bool debug,
            const std::atomic<bool>& stop);

  // One acknowledgement (message 68) on the service socket / on the peer-to-peer channel.
  void OnServiceAck(int viewer_type, bool web_frame_cnt_adv, bool debug);
  void OnP2PAck(bool debug);
  // Gives one credit back on each counter (a dropped or discarded frame).
  void ReturnCredit();
  // Switches between TCP and UDP pacing and wakes a sender waiting under the old mode.
  void SetResetFrameAckRequired(bool tcp_pacing, int udp_frames_in_advance);
  // Wakes a waiting sender so it can see its stop flag.
  void WakeAll();

  std::atomic<int> tcp_ack_counter{1};
  std::atomic<int> udp_frame_sent_count{1};
  std::atomic<int> tcp_frames_in_advance{2};
  std::atomic<int> udp_frames_in_advance{2};
  std::atomic<bool> tcp_pacing{true};
  base::Event tcp_ack_event;  // auto-reset, starts signalled
  base::Event udp_ack_event;  // auto-reset
};

}  // namespace host
