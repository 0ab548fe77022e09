#pragma once
// The session's file transfer: takes the listeners' print-job announcement and message 7 to the
// frame window's thread, opens the print-job window there, and writes the engine's messages through
// the connection's handler (message 7 on the service link only, never the peer-to-peer channel).
#include <functional>
#include <memory>

#include "base/clock.h"
#include "platform/print/print.h"
#include "platform/ui/ui_types.h"
#include "viewer/session/file_transfer_route.h"
#include "viewer/transfer/file_transfer_session.h"

namespace viewer {

class ZAVMsgHandler;

class SessionFileTransfer final : public FileTransferRoute, public FileTransferSessionLink {
 public:
  struct Hooks {
    std::function<ui::HWND()> frame;
    std::function<std::shared_ptr<ZAVMsgHandler>()> handler;
    std::function<bool()> lan_route;
  };
  SessionFileTransfer(Hooks hooks, FileTransferSession::Config config);
  ~SessionFileTransfer();

  // ---- FileTransferRoute (listener threads) ----
  void OpenFileTransferWindow() override;
  void OnFileTransferMessage(const protocol::HostMessage& message) override;

  // ---- The frame window's thread ----
  void OnCommand();
  void OnPacket(const protocol::HostMessage& message);
  void SendFileChunk();
  bool HasEngine() const { return session_.HasEngine(); }
  void OnSessionLost();

  // ---- FileTransferSessionLink ----
  int Send(const filetransfer::Message& message) override;
  void SetOldProtocol(bool old) override;
  bool LanMode() const override;
  int SendFileTransferRunning(bool running) override;
  void SetReceiveTimeout(int milliseconds) override;

 private:
  Hooks hooks_;
  std::unique_ptr<platform::PrintSystem> printer_;
  base::RealClock clock_;
  FileTransferSession session_;
};

}  // namespace viewer
