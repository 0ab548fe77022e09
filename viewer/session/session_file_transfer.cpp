#include "viewer/session/session_file_transfer.h"

#include "base/logger.h"
#include "platform/ui/ui.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/connection/udp_hole_puncher.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/transfer/print_dialog.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {

SessionFileTransfer::SessionFileTransfer(Hooks hooks, FileTransferSession::Config config)
    : hooks_(std::move(hooks)),
      printer_(CreateViewerPrintSystem()),
      session_(*this, *printer_, clock_, std::move(config)) {}

SessionFileTransfer::~SessionFileTransfer() = default;

void SessionFileTransfer::OpenFileTransferWindow() {
  if (ui::HWND f = hooks_.frame()) ui::PostMessage(f, ui::WM_COMMAND, kCmdOpenFileTransfer, 0);
}

void SessionFileTransfer::OnFileTransferMessage(const protocol::HostMessage& message) {
  // The listener waits while the window thread handles the message.
  static const ui::UINT packet = ui::RegisterWindowMessage(kFileTransferPacketMessage);
  if (ui::HWND f = hooks_.frame()) ui::SendMessage(f, packet, 1, reinterpret_cast<ui::LPARAM>(&message));
}

void SessionFileTransfer::OnCommand() {
  WriteLog(1, "ZAV : File Transfer : print job announced");
  session_.OpenPrintJobWindow(&ViewerResources());
}

void SessionFileTransfer::OnPacket(const protocol::HostMessage& message) { session_.OnFileTransferMessage(message); }

void SessionFileTransfer::SendFileChunk() { session_.SendFileChunk(); }

void SessionFileTransfer::OnSessionLost() { session_.OnSessionLost(); }

int SessionFileTransfer::Send(const filetransfer::Message& message) {
  auto h = hooks_.handler();
  if (!h) return -1;
  const filetransfer::Bytes all = message.Serialize();
  // One write under the send lock, so no other writer's message lands between header and trailer.
  return h->WriteExactWithMsg(filetransfer::ByteView(all).subspan(1), filetransfer::kMessageType, false);
}

void SessionFileTransfer::SetOldProtocol(bool old) {
  if (auto h = hooks_.handler()) h->SetFileTransferOldProtocol(old);
}

bool SessionFileTransfer::LanMode() const { return hooks_.lan_route && hooks_.lan_route(); }

int SessionFileTransfer::SendFileTransferRunning(bool running) {
  auto h = hooks_.handler();
  if (!h) return -1;
  const uint8_t body = running ? '1' : '0';
  return h->WriteExactWithMsg(filetransfer::ByteView(&body, 1), 14, false);
}

void SessionFileTransfer::SetReceiveTimeout(int milliseconds) {
  if (auto h = hooks_.handler()) h->SetMainReceiveTimeout(milliseconds);
  if (UdpHolePuncher* puncher = UdpHolePuncher::GetInstance()) puncher->SetUdpRecvTimeout(milliseconds);
}

}  // namespace viewer
