// The session's clipboard monitor and the wire it sends through: the current message handler.
#include "base/logger.h"
#include "common/protocol/message_types.h"
#include "viewer/input/print_screen_watch.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {

class SessionClipboardWire final : public IClipboardWire {
 public:
  explicit SessionClipboardWire(ZAVClientConnection& s) : s_(s) {}
  bool HasHandler() override { return s_.GetHandler() != nullptr; }
  protocol::HostIdentity Host() override {
    auto h = s_.GetHandler();
    return h ? h->host() : protocol::HostIdentity{};
  }
  bool Reconnecting() override { return s_.IsReconnecting(); }
  bool Allowed(ClipboardKind kind, bool local_to_remote) override {
    return s_.GetClipboardPermission(static_cast<int32_t>(kind), local_to_remote);
  }
  int SendProtocolAnnounce() override {
    auto h = s_.GetHandler();
    return h ? h->WriteOneByteMsg(protocol::ToByte(protocol::ViewerMsg::kClipboardProtocol), true) : -1;
  }
  int SendItem(const protocol::ClipboardHeader& header, protocol::ByteView data) override {
    auto h = s_.GetHandler();
    return h ? h->SendClipboardMessage(header, data) : -1;
  }
  int SendOldText(std::string_view text) override {
    auto h = s_.GetHandler();
    return h ? h->SendClipboardOldForm(text) : -1;
  }
  int SendFileList(std::string_view paths) override {
    auto h = s_.GetHandler();
    if (!h) return -1;
    const int r = h->SendCopiedFilePaths(paths);
    s_.ClearHostToHostCopyPending();
    return r;
  }

 private:
  ZAVClientConnection& s_;
};

}  // namespace

void ZAVClientConnection::StartClipboardMonitor() {
  if (clipboard_monitor_ || !ctx_.env.make_clipboard) return;
  auto clipboard = ctx_.env.make_clipboard();
  if (!clipboard) {
    base::WriteLog(1, "CLIPBOARD : no clipboard on this display");
    return;
  }
  clipboard_wire_ = std::make_unique<SessionClipboardWire>(*this);
  clipboard_monitor_ = std::make_unique<ClipboardMonitor>(std::move(clipboard), *clipboard_wire_, clock());
  clipboard_monitor_->SetHostFilesHandler([this](const std::string& paths) {
    SetH2VCopiedFilePaths(paths);
    OnHostFilesCopied();
  });
  if (auto h = GetHandler()) h->SetClipboardReceiver(clipboard_monitor_.get());
  clipboard_monitor_->SetPrintScreenWatch(
      StartPrintScreenWatch([monitor = clipboard_monitor_.get()] { monitor->MarkPrintScreen(); }));
}

bool ZAVClientConnection::ClearClipboardIfOwned() {
  if (!GetHandler() || !clipboard_monitor_) return false;
  return clipboard_monitor_->ClearIfWritten();
}

void ZAVClientConnection::OnHostFilesCopied() {
  // A paste of the offered list here starts the paste helper, then the host-to-viewer copy.
  clipboard_monitor_->OfferHostFiles([this] {
    helper_launches_->LaunchGAE();
    clock().SleepMs(3000);
    base::WriteLog(1, "ZAV : Clipboard : Recived Paste event from Viewer,Initiate paste operation");
    OnCopyPasteUtility();
  });
}

}  // namespace viewer
