// The session's file transfer: print jobs announced by the host, message 7 on the window thread.
#include "base/ini.h"
#include "viewer/session/session_file_transfer.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::EnsureFileTransfer() {
  if (file_transfer_) return;
  FileTransferSession::Config c;
  c.host_platform = window_state_.host_os;
  c.print_folder = ctx_.facts.data_folder;
  c.settings_path = ctx_.facts.settings_path;
  // The reachability probe's target is a setting with no default: a viewer probes only an address
  // its installation names (the launcher names one), never some public host of our choosing.
  c.probe_target = ctx_.facts.settings_path.empty()
                       ? std::string()
                       : base::ReadIniString(ctx_.facts.settings_path, "General Settings", "FTProbeTarget", "", 64);
  SessionFileTransfer::Hooks hooks;
  hooks.frame = [this] { return ctx_.frame_window.load(); };
  hooks.handler = [this] { return GetHandler(); };
  hooks.lan_route = [this] { return ConnectionTypeText() == "LAN CONNECTION"; };
  file_transfer_ = std::make_unique<SessionFileTransfer>(std::move(hooks), std::move(c));
}

void ZAVClientConnection::OnFileTransferCommand() {
  EnsureFileTransfer();
  window_state_.file_transfer_window_open = true;
  print_window_open_.store(true);
  file_transfer_->OnCommand();
  print_window_open_.store(false);
  window_state_.file_transfer_window_open = false;
}

void ZAVClientConnection::OnFileTransferPacket(const void* host_message) {
  if (file_transfer_) file_transfer_->OnPacket(*static_cast<const protocol::HostMessage*>(host_message));
}

void ZAVClientConnection::SendFileChunk() {
  if (file_transfer_) file_transfer_->SendFileChunk();
}

}  // namespace viewer
