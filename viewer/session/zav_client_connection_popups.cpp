// The session's popups: its answers forward to SessionPopups.
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::UpdateAdminPopup(int32_t kind) { parts_.popups.UpdateAdminPopup(kind); }
bool ZAVClientConnection::IsAdminPopupPending() { return parts_.popups.IsAdminPopupPending(); }
void ZAVClientConnection::SetAdminPopupFlag(bool flag) {
  parts_.popups.SetAdminPopupFlag(flag);
}  // admin mode from the host
// After each painted frame (the display's paint and the render thread).
void ZAVClientConnection::StopConnectingAnimation() {
  if (parts_.popups.StopConnectingAnimation()) ConnectStart();
}

}  // namespace viewer
