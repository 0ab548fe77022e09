#pragma once
// Tells the viewer when the host's user starts a drag: the product's hook program sets the named event
// "Global\DarezodoveAttendedDragReceived", and the listener's thread passes it on, over the
// peer-to-peer channel when that carries the session, else as the one-byte notice 'x' (120) on the
// service socket.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "host/encoding/drag_listener_h2v.h"
#include "platform/ipc/ipc.h"

namespace host {

class DragListener {
 public:
  static constexpr uint8_t kDragNotice = 120;  // 'x'

  DragListener(int service_socket, int32_t viewer_kind);
  ~DragListener();  // stops and joins the thread
  DragListener(const DragListener&) = delete;
  DragListener& operator=(const DragListener&) = delete;

  void SetCallback(IDragListnerH2V* callback) { m_callback = callback; }
  // The lock that every whole message on the service socket is written under.
  void SetServiceSendLock(std::mutex* lock) { m_sendLock = lock; }
  void Start();
  void Stop();

 private:
  void ThreadProc();

  IDragListnerH2V* m_callback = nullptr;
  int32_t m_viewerKind;
  int m_serviceSocket;
  std::string m_firstText;
  std::unique_ptr<platform::ipc::NamedEvent> m_event;
  std::string m_secondText;
  uint8_t m_flag = 0;

  std::mutex* m_sendLock = nullptr;
  platform::ipc::WaitStop m_stop;
  std::thread m_thread;
};

}  // namespace host
