#pragma once
// The stylus channel's two threads: the listener reads pen records from the peer-to-peer channel while
// it is connected, else from the websocket, and injects them; the session-alive thread sends 0x3C on
// the websocket every 10 seconds. Stopping wakes both and joins them.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "base/event.h"
#include "host/input/pen_injector_host.h"
#include "host/input/stylus_video_enc_callback.h"
#include "host/input/zav_web_socket.h"

namespace host {

// What the listener reads through: the current websocket and the encoding object's channel.
class IpenInjectorHost : public IstylusVideoEncCallbk {
 public:
  virtual std::shared_ptr<ZAVWebSocket> GetWebSocket() = 0;
  virtual void CloseWebSocket() = 0;

 protected:
  ~IpenInjectorHost() = default;
};

class StylusListner {
 public:
  static constexpr int64_t kSessionAlivePeriodMs = 10'000;
  static constexpr int32_t kReceiveWait = 20;
  static constexpr uint8_t kSessionAliveByte = 0x3C;

  // `make_injector` builds the pen injector when the listener thread starts.
  StylusListner(IpenInjectorHost& callback, std::function<PenInjectorDeps()> make_injector, base::Clock* clock = nullptr);
  ~StylusListner();
  StylusListner(const StylusListner&) = delete;
  StylusListner& operator=(const StylusListner&) = delete;

  void SetScreenSize(int32_t width, int32_t height) { width_ = width; height_ = height; }
  void StartStylusListnerThread();
  void StopStylusListnerThread();

 private:
  void ThreadFunction();
  void StartSessionAliveThreadForStylusWebSock();

  IpenInjectorHost& callback_;
  std::function<PenInjectorDeps()> make_injector_;
  base::Clock* clock_;
  std::atomic<int32_t> width_{0}, height_{0};
  std::atomic<bool> m_is_stop_listner_thread{false};
  base::Event stop_event_;
  std::thread listener_, session_alive_;
};

}  // namespace host
