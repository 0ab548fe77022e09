// The session's input and remote-cursor overrides, answered by their parts.
#include "viewer/session/session_input.h"
#include "viewer/session/session_remote_cursor.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

bool ZAVClientConnection::IsMouseConnected() { return input_.IsMouseConnected(); }
void ZAVClientConnection::SetMouseConnected(bool connected) { input_.SetMouseConnected(connected); }

void ZAVClientConnection::SetRemoteCursorShape(bool valid, ui::HCURSOR__* cursor) { remote_cursor_.SetRemoteCursorShape(valid, cursor); }
ui::HCURSOR ZAVClientConnection::RemoteCursorForClient() { return remote_cursor_.RemoteCursorForClient(); }
void ZAVClientConnection::ApplyRemoteCursorPolicy() { remote_cursor_.ApplyRemoteCursorPolicy(); }
void ZAVClientConnection::OnShowRemoteCursor() { remote_cursor_.OnShowRemoteCursor(); }
bool ZAVClientConnection::IsShowRemoteCursor() { return remote_cursor_.IsShowRemoteCursor(); }

}  // namespace viewer
