// The session's file transfer: print jobs announced by the host, message 7 on the window thread.
#include "viewer/session/session_helpers.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::OnFileTransferCommand() { helpers_.OnFileTransferCommand(); }
bool ZAVClientConnection::HasFileTransfer() { return helpers_.HasFileTransfer(); }
void ZAVClientConnection::OnFileTransferPacket(const void* host_message) {
  helpers_.OnFileTransferPacket(*static_cast<const protocol::HostMessage*>(host_message));
}
void ZAVClientConnection::SendFileChunk() { helpers_.SendFileChunk(); }

}  // namespace viewer
