// The Clipboard Sync switches and Send Clipboard as Keystrokes, answered by the clipboard part.
#include "viewer/session/session_clipboard.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::OnBlockV2HClipboard() { clipboard_.OnBlockV2HClipboard(); }
void ZAVClientConnection::OnBlockH2VClipboard() { clipboard_.OnBlockH2VClipboard(); }
void ZAVClientConnection::OnSendClipboardAsKeystrokes() { clipboard_.OnSendClipboardAsKeystrokes(); }

}  // namespace viewer
