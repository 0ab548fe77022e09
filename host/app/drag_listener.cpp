#include "host/app/drag_listener.h"

#include <sys/socket.h>

#include "base/logger.h"
#include "host/app/edition_policy.h"
#include "host/app/host_events.h"

namespace host {

DragListener::DragListener(int service_socket, int32_t viewer_kind)
    : m_viewerKind(viewer_kind), m_serviceSocket(service_socket) {}

DragListener::~DragListener() { Stop(); }

void DragListener::Start() {
  WriteLog(0, "DRAGDROP : started drag listner.");
  m_stop.Clear();
  m_thread = std::thread([this] { ThreadProc(); });
}

void DragListener::Stop() {
  m_stop.Request();
  if (m_thread.joinable()) m_thread.join();
}

void DragListener::ThreadProc() {
  if (!CreateWaitingForEventFromDragDropConsole(m_event)) return;
  while (!m_stop.requested()) {
    platform::ipc::WaitResult r = m_event->Wait(-1, &m_stop);
    if (r == platform::ipc::WaitResult::kTimeout) continue;
    if (r != platform::ipc::WaitResult::kSignaled) break;
    WriteLog(0, CurrentEdition().older_release ? "DRAGDROP : Received drag event from DragDop-Console."
                                               : "DRAGDROP : Received drag event from EasyHook.");
    // Web and mobile viewers (kinds 13 and 14) take no drags from the host.
    if (m_viewerKind != 13 && m_viewerKind != 14) {
      if (m_callback && m_callback->IsP2PConnected()) {
        m_callback->SendDragPath();
      } else {
        const uint8_t notice = kDragNotice;
        std::unique_lock<std::mutex> lock;
        if (m_sendLock) lock = std::unique_lock<std::mutex>(*m_sendLock);
        if (::send(m_serviceSocket, &notice, 1, MSG_NOSIGNAL) != 1)
          WriteLog(0, "DRAGDROP : cannot send drag notice on service socket : %d", errno);
      }
    }
    m_event->Reset();
  }
}

}  // namespace host
