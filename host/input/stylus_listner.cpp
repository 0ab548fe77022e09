#include "host/input/stylus_listner.h"

#include "host/app/host_loggers.h"

namespace host {

StylusListner::StylusListner(IpenInjectorHost& callback, std::function<PenInjectorDeps()> make_injector,
                             base::Clock* clock)
    : callback_(callback),
      make_injector_(std::move(make_injector)),
      clock_(clock),
      stop_event_(base::ResetKind::kManual, false, clock) {}

StylusListner::~StylusListner() { StopStylusListnerThread(); }

void StylusListner::StartStylusListnerThread() {
  if (listener_.joinable()) return;
  WriteStylusLog(0, "REMOTE_STYLUS : Starting StartStylusListnerThread");
  m_is_stop_listner_thread = false;
  stop_event_.Reset();
  session_alive_ = std::thread([this] { StartSessionAliveThreadForStylusWebSock(); });
  listener_ = std::thread([this] { ThreadFunction(); });
}

void StylusListner::StopStylusListnerThread() {
  m_is_stop_listner_thread = true;
  stop_event_.Set();
  if (listener_.joinable()) {
    WriteStylusLog(0, "REMOTE_STYLUS : StopStylusListnerThread");
    listener_.join();
  }
  if (session_alive_.joinable()) session_alive_.join();
  if (callback_.GetWebSocket()) callback_.CloseWebSocket();
  WriteStylusLog(0, "REMOTE_STYLUS : Thread joined and exited");
}

void StylusListner::ThreadFunction() {
  PenInjectorHost injector(make_injector_ ? make_injector_() : PenInjectorDeps{});
  WriteStylusLog(0, "REMOTE_STYLUS : ThreadFunction started m_is_stop_listner_thread=%d",
                 m_is_stop_listner_thread.load() ? 1 : 0);
  bool idle_logged = false;
  while (!m_is_stop_listner_thread.load()) {
    std::optional<protocol::PenEventRecord> record;
    if (callback_.IsStylusP2PConnected()) {
      idle_logged = false;
      if (callback_.ReadP2PChannel(protocol::kPenRecordBytes, kStylusP2PChannel)) {
        const uint8_t* data = callback_.GetP2PReadBuffer(kStylusP2PChannel);
        const int64_t length = callback_.GetP2PReadLength(kStylusP2PChannel);
        // A short read is dropped whole, never completed with an earlier record's bytes.
        if (data && length == static_cast<int64_t>(protocol::kPenRecordBytes)) {
          record = protocol::PenEventRecord::Parse({data, protocol::kPenRecordBytes});
        }
      }
    } else if (auto ws = callback_.GetWebSocket()) {
      idle_logged = false;
      if (!ws->IsOpen()) {
        // A websocket that never opened or has closed answers at once: wait for the peer-to-peer
        // channel or the stop instead of spinning.
        stop_event_.Wait(100);
      } else if (auto message = ws->RecieveDataAsBinary(kReceiveWait, &m_is_stop_listner_thread);
                 message && message->size() >= protocol::kPenRecordBytes) {
        record = protocol::PenEventRecord::Parse(std::span(*message).first(protocol::kPenRecordBytes));
      }
    } else {
      if (!idle_logged) WriteStylusLog(0, "REMOTE_STYLUS : ThreadFunction m_callback  is null");
      idle_logged = true;
      // Nothing to read from: wait for a channel or the stop.
      stop_event_.Wait(100);
    }
    if (record) injector.InjectPen(*record, callback_.GetMonitorLeft(), callback_.GetMonitorTop());
  }
  injector.Reset();
  WriteStylusLog(0, "REMOTE_STYLUS : ThreadFunction Exited");
}

void StylusListner::StartSessionAliveThreadForStylusWebSock() {
  WriteStylusLog(0, "REMOTE_STYLUS : StartSessionAliveThreadForStylusWebSock launched... ");
  while (!m_is_stop_listner_thread.load()) {
    auto ws = callback_.GetWebSocket();
    if (!ws) break;
    ws->SendDataAsBinary(&kSessionAliveByte, 1);
    ws.reset();
    stop_event_.Wait(kSessionAlivePeriodMs);
  }
  WriteStylusLog(0, "REMOTE_STYLUS : StartSessionAliveThreadForStylusWebSock Exited ");
}

}  // namespace host
