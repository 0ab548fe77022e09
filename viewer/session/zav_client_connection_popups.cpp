// The session's popups: its answers forward to SessionPopups.
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::UpdateAdminPopup(int32_t kind) { popups_.UpdateAdminPopup(kind); }
bool ZAVClientConnection::IsAdminPopupPending() { return popups_.IsAdminPopupPending(); }
void ZAVClientConnection::SetAdminPopupFlag(bool flag) { popups_.SetAdminPopupFlag(flag); }  // admin mode from the host
// After each painted frame (the display's paint and the render thread).
void ZAVClientConnection::StopConnectingAnimation() {
  if (popups_.StopConnectingAnimation()) ConnectStart();
}

}  // namespace viewer
