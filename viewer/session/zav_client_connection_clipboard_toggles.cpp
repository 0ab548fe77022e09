// The Clipboard Sync switches and Send Clipboard as Keystrokes, answered by the clipboard part.
#include "viewer/session/session_clipboard.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::OnBlockV2HClipboard() { parts_.clipboard.OnBlockV2HClipboard(); }
void ZAVClientConnection::OnBlockH2VClipboard() { parts_.clipboard.OnBlockH2VClipboard(); }
void ZAVClientConnection::OnSendClipboardAsKeystrokes() { parts_.clipboard.OnSendClipboardAsKeystrokes(); }

}  // namespace viewer
