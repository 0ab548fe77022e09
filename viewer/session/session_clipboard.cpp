// The session's clipboard: the monitor and the wire it sends through (the current message handler),
// the Clipboard Sync switches, Send Clipboard as Keystrokes and the helpers' path texts.
#include "viewer/session/session_clipboard.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/text.h"
#include "common/protocol/message_types.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/menu.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/command_boxes.h"
#include "viewer/commands/keystroke_text.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/input/clipboard_monitor.h"
#include "viewer/input/print_screen_watch.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgClipboardKeystrokes = 141;
// Another program may hold the clipboard for a moment; the window thread waits no longer than this.
constexpr int kClipboardTries = 10;
constexpr int64_t kClipboardRetryMs = 100;
constexpr char kKeystrokesCaption[] = "Virivezaz\u2122";

class SessionClipboardWire final : public IClipboardWire {
 public:
  SessionClipboardWire(ZAVClientConnection& s, const SessionPermissions& permissions) : s_(s), permissions_(permissions) {}
  bool HasHandler() override { return s_.GetHandler() != nullptr; }
  protocol::HostIdentity Host() override {
    auto h = s_.GetHandler();
    return h ? h->host() : protocol::HostIdentity{};
  }
  bool Reconnecting() override { return s_.IsReconnecting(); }
  bool Allowed(ClipboardKind kind, bool local_to_remote) override {
    return permissions_.ClipboardAllowed(kind, local_to_remote);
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
    s_.parts().launcher_events.ClearHostToHostCopyPending();
    return r;
  }

 private:
  ZAVClientConnection& s_;
  const SessionPermissions& permissions_;
};

}  // namespace

SessionClipboard::SessionClipboard(SessionContext& ctx, ZAVClientConnection& session, SessionPermissions& permissions)
    : ctx_(ctx), session_(session), permissions_(permissions) {}

SessionClipboard::~SessionClipboard() = default;

void SessionClipboard::StartClipboardMonitor() {
  if (clipboard_monitor_ || !ctx_.env.make_clipboard) return;
  auto clipboard = ctx_.env.make_clipboard();
  if (!clipboard) {
    base::WriteLog(1, "CLIPBOARD : no clipboard on this display");
    return;
  }
  clipboard_wire_ = std::make_unique<SessionClipboardWire>(session_, permissions_);
  clipboard_monitor_ = std::make_unique<ClipboardMonitor>(std::move(clipboard), *clipboard_wire_, ctx_.clock());
  clipboard_monitor_->SetHostFilesHandler([this](const std::string& paths) {
    SetH2VCopiedFilePaths(paths);
    OnHostFilesCopied();
  });
  if (auto h = session_.GetHandler()) h->SetClipboardReceiver(clipboard_monitor_.get());
  clipboard_monitor_->SetPrintScreenWatch(
      StartPrintScreenWatch([monitor = clipboard_monitor_.get()] { monitor->MarkPrintScreen(); }));
}

bool SessionClipboard::ClearClipboardIfOwned() {
  if (!session_.GetHandler() || !clipboard_monitor_) return false;
  return clipboard_monitor_->ClearIfWritten();
}

void SessionClipboard::OnHostFilesCopied() {
  // A paste of the offered list here starts the paste helper, then the host-to-viewer copy.
  clipboard_monitor_->OfferHostFiles([this] {
    session_.parts().helpers.helper_launches().LaunchGAE();
    ctx_.clock().SleepMs(3000);
    base::WriteLog(1, "ZAV : Clipboard : Recived Paste event from Viewer,Initiate paste operation");
    session_.OnCopyPasteUtility();
  });
}

void SessionClipboard::OnBlockV2HClipboard() {
  base::WriteLog(1, "ZAV : m_isClipboard_policy_set:%d", permissions_.clipboard_policy().load() ? 1 : 0);
  if (permissions_.clipboard_policy().load()) {
    session_.ShowPolicyMessageBox("OnBlockV2HClipboard");
    return;
  }
  const bool on = !permissions_.clipboard_v2h().load();
  permissions_.clipboard_v2h().store(on);
  session_.menus().ForEachToolBar([on](ToolBar& bar) { CheckItem(bar.actions_menu(), menu::kClipboardLocalToRemote, on); });
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ClipboardSyncV2H", on ? "1" : "0");
}

void SessionClipboard::OnBlockH2VClipboard() {
  base::WriteLog(1, "ZAV : m_isClipboard_policy_set:%d", permissions_.clipboard_policy().load() ? 1 : 0);
  if (permissions_.clipboard_policy().load()) {
    session_.ShowPolicyMessageBox("OnBlockH2VClipboard");
    return;
  }
  // As the product does: the flag becomes the negated permission, and the item shows the permission
  // asked again. Without content copy-paste the flag turns true while the item stays unchecked.
  permissions_.clipboard_h2v().store(!permissions_.ClipboardAllowed(ClipboardKind::kContent, false));
  const bool shown = permissions_.ClipboardAllowed(ClipboardKind::kContent, false);
  session_.menus().ForEachToolBar([shown](ToolBar& bar) { CheckItem(bar.actions_menu(), menu::kClipboardRemoteToLocal, shown); });
  base::WriteIniString(ctx_.facts.settings_path, session_.HostSection(), "ClipboardSyncH2V", shown ? "1" : "0");
}

std::u16string SessionClipboard::ReadClipboardText() {
  base::WriteLog(1, "CLIPBOARD_KEYSTROKE : going to read clipboard");
  if (!ctx_.env.make_clipboard) return {};
  std::unique_ptr<ui::Clipboard> clipboard = ctx_.env.make_clipboard();
  if (!clipboard) return {};
  for (int attempt = 1; attempt <= kClipboardTries; ++attempt) {
    const std::vector<ui::ClipFormat> formats = clipboard->Formats();
    if (std::find(formats.begin(), formats.end(), ui::ClipFormat::kText) == formats.end()) return {};
    std::vector<uint8_t> bytes;
    if (clipboard->Read(ui::ClipFormat::kText, bytes))
      return base::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    base::WriteLog(1, "CLIPBOARD_KEYSTROKE : OpenClipboard failed going to retry : error : %d", attempt);
    ctx_.clock().SleepMs(kClipboardRetryMs);
  }
  return {};
}

void SessionClipboard::OnSendClipboardAsKeystrokes() {
  base::WriteLog(1, "ZAV : m_isKeystrokes_policy_set :%d", permissions_.keystrokes_policy().load() ? 1 : 0);
  if (permissions_.keystrokes_policy().load()) {
    session_.parts().command_boxes.ShowPolicyMessageBox("CLIPBOARD_KEYSTROKE", GetUiTextTable().TextUtf8(171),
                                                        ctx_.tool_bar.window(), ctx_.frame_window.load(),
                                                        kKeystrokesCaption);
    return;
  }
  if (session_.IsViewOnlyPolicy()) {
    session_.ShowViewOnlyBox();
    return;
  }
  const std::u16string text = ReadClipboardText();
  if (text.empty()) {
    base::WriteLog(1, "CLIPBOARD_KEYSTROKE : Nothing is send to host since clipboard text is empty");
    return;
  }
  SendKeystrokeText(text);
}

void SessionClipboard::SendKeystrokeText(const std::u16string& text) {
  auto h = session_.GetHandler();
  if (!h) return;
  const std::vector<uint8_t> body = KeystrokeText(text);
  base::WriteLog(1, "CLIPBOARD_KEYSTROKE : wClipboardText length : %d", static_cast<int>(text.size()));
  uint8_t length[4];
  base::WriteBE32(length, static_cast<uint32_t>(body.size()));
  // Type, length and text go out as one message: nothing may come between them.
  h->WriteExactWithTwoParts(protocol::ByteView(length, 4), kMsgClipboardKeystrokes,
                            protocol::ByteView(body.data(), body.size()), true);
}

void SessionClipboard::EndMonitor() { clipboard_monitor_.reset(); }

IHostClipboardReceiver* SessionClipboard::Receiver() { return clipboard_monitor_.get(); }

void SessionClipboard::SetV2HCopiedFilePaths(std::string paths) {
  std::lock_guard<std::mutex> g(helper_text_mu_);
  v2h_copied_paths_ = std::move(paths);
}
std::string SessionClipboard::GetV2HCopiedFilePaths() {
  std::lock_guard<std::mutex> g(helper_text_mu_);
  return v2h_copied_paths_;
}
void SessionClipboard::SetDroppedPaths(std::string paths) {
  std::lock_guard<std::mutex> g(helper_text_mu_);
  dropped_paths_ = std::move(paths);
}
std::string SessionClipboard::GetDroppedPaths() {
  std::lock_guard<std::mutex> g(helper_text_mu_);
  return dropped_paths_;
}

}  // namespace viewer
