// The session's input and remote-cursor overrides, answered by their parts.
#include "viewer/session/session_input.h"
#include "viewer/session/session_remote_cursor.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::IsMouseConnected() { return parts_.input.IsMouseConnected(); }
void ZAVClientConnection::SetMouseConnected(bool connected) { parts_.input.SetMouseConnected(connected); }

void ZAVClientConnection::SetRemoteCursorShape(bool valid, ui::HCURSOR__* cursor) {
  parts_.remote_cursor.SetRemoteCursorShape(valid, cursor);
}
ui::HCURSOR ZAVClientConnection::RemoteCursorForClient() { return parts_.remote_cursor.RemoteCursorForClient(); }
void ZAVClientConnection::ApplyRemoteCursorPolicy() { parts_.remote_cursor.ApplyRemoteCursorPolicy(); }
void ZAVClientConnection::OnShowRemoteCursor() { parts_.remote_cursor.OnShowRemoteCursor(); }
bool ZAVClientConnection::IsShowRemoteCursor() { return parts_.remote_cursor.IsShowRemoteCursor(); }

}  // namespace viewer
