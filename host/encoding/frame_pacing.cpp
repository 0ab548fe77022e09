#include "host/encoding/frame_pacing.h"

#include "base/logger.h"

namespace host {

FramePacing::FramePacing(base::Clock* clock)
    : tcp_ack_event(base::ResetKind::kAuto, true, clock), udp_ack_event(base::ResetKind::kAuto, false, clock) {}

bool FramePacing::DecrementIfAboveOne(std::atomic<int>& counter) {
  int v = counter.load();
  while (v > 1) {
    if (counter.compare_exchange_weak(v, v - 1)) return true;
  }
  return false;
}

void FramePacing::Pace(bool& skip_wait, int viewer_type, bool web_frame_cnt_adv, int64_t ack_timer_ms, bool debug,
                       const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) return;
    const bool tcp = tcp_pacing.load();
    if (tcp && viewer_type == 15 && !web_frame_cnt_adv) {
      if (debug) WriteLog(0, "SENDER THREAD TCP cature=====for  VIEWER_WEB==cnt is=1");
      if (!skip_wait) tcp_ack_event.Wait(ack_timer_ms);
      skip_wait = false;
      if (debug) WriteLog(0, "SENDER THREAD DEBUG : ACK Received in Sender Thread");
      if (tcp_pacing.load() != tcp) continue;
      return;
    }
    if (tcp) {
      if (debug)
        WriteLog(0, "SENDER THREAD TCP cature advance frame cnt = %d and m_tcp_ack_counter =%d",
                 tcp_frames_in_advance.load(), tcp_ack_counter.load());
      while (tcp_ack_counter.load() > tcp_frames_in_advance.load() && tcp_pacing.load() && !stop.load()) {
        if (debug) WriteLog(0, "SENDER THREAD TCP cature waiting for 68 from viewer m_tcp_ack_counter = %d", tcp_ack_counter.load());
        if (!skip_wait) {
          if (!tcp_ack_event.Wait(kAckWaitMs)) {
            DecrementIfAboveOne(tcp_ack_counter);
            WriteLog(0, "SENDER THREAD viewer didnt send 68 from past 5 sec so after timeout sending 1 frame==%d",
                     tcp_ack_counter.load());
          } else if (debug) {
            WriteLog(0, "SENDER THREAD TCP capture event triggered m_tcp_ack_counter==%d", tcp_ack_counter.load());
          }
        }
        skip_wait = false;
      }
      if (!tcp_pacing.load()) continue;
      tcp_ack_counter.fetch_add(1);
    } else {
      if (debug)
        WriteLog(0, "SENDER THREAD UDP cature advanceframe cnt = %d and UDP m_udp_frame_sent_count =%d",
                 udp_frames_in_advance.load(), udp_frame_sent_count.load());
      while (udp_frame_sent_count.load() > udp_frames_in_advance.load() && !tcp_pacing.load() && !stop.load()) {
        if (debug)
          WriteLog(0, "SENDER THREAD UDP cature waiting for 68 from viewer m_udp_frame_sent_count = %d",
                   udp_frame_sent_count.load());
        if (!skip_wait) {
          if (!udp_ack_event.Wait(kAckWaitMs)) {
            DecrementIfAboveOne(udp_frame_sent_count);
            WriteLog(0,
                     "SENDER THREAD UDP ZAVVideoEncodeing:: viewer didnt send 68 from past 2 sec so sending 1 frame m_ack_counter=%d",
                     udp_frame_sent_count.load());
          } else if (debug) {
            WriteLog(0, "SENDER THREAD UDP capture event triggered m_udp_frame_sent_count==%d", udp_frame_sent_count.load());
          }
        }
        skip_wait = false;
      }
      if (tcp_pacing.load()) continue;
      // The UDP counter is raised once the frame is taken.
    }
    if (debug) WriteLog(0, "SENDER THREAD DEBUG : ACK Received in Sender Thread");
    return;
  }
}

void FramePacing::OnServiceAck(int viewer_type, bool web_frame_cnt_adv, bool debug) {
  if (!tcp_pacing.load()) {
    tcp_ack_counter.store(1);
    DecrementIfAboveOne(udp_frame_sent_count);
    if (debug)
      WriteLog(0, "ZAVMsgHandler:: 68 received from viewer for UDP advance frame cnt = %d, m_udp_frame_sent_count=%d",
               udp_frames_in_advance.load(), udp_frame_sent_count.load());
    if (udp_frame_sent_count.load() < udp_frames_in_advance.load()) udp_ack_event.Set();
    return;
  }
  udp_frame_sent_count.store(1);
  if (viewer_type == 15 && !web_frame_cnt_adv) {
    if (debug) WriteLog(0, "handler:::::TCP==========VIEWER_WEB===================just 1 frame cnt==========68 received");
    tcp_ack_event.Set();
    return;
  }
  DecrementIfAboveOne(tcp_ack_counter);
  if (debug)
    WriteLog(0, "ZAVMsgHandler:: 68 received from viewer for TCP advance frame cnt = %d, m_tcp_ack_counter==%d",
             tcp_frames_in_advance.load(), tcp_ack_counter.load());
  if (tcp_ack_counter.load() < tcp_frames_in_advance.load()) tcp_ack_event.Set();
}

void FramePacing::OnP2PAck(bool debug) {
  tcp_ack_counter.store(1);
  DecrementIfAboveOne(udp_frame_sent_count);
  if (udp_frame_sent_count.load() < udp_frames_in_advance.load()) udp_ack_event.Set();
  if (debug)
    WriteLog(0, "ZAVVideoEncoding::received 68 for UDP, frames left in the queue to render m_udp_frame_sent_count ===%d",
             udp_frame_sent_count.load());
}

void FramePacing::ReturnCredit() {
  DecrementIfAboveOne(tcp_ack_counter);
  DecrementIfAboveOne(udp_frame_sent_count);
}

void FramePacing::SetResetFrameAckRequired(bool tcp, int udp_frames) {
  udp_frames_in_advance.store(udp_frames);
  tcp_pacing.store(tcp);
  WriteLog(0, "SetResetFrameAckRequired====================================is ack required====%d=====capture===%d==frames in advance",
           tcp ? 1 : 0, udp_frames);
  if (tcp)
    udp_ack_event.Set();
  else
    tcp_ack_event.Set();
}

void FramePacing::WakeAll() {
  tcp_ack_event.Set();
  udp_ack_event.Set();
}

}  // namespace host
