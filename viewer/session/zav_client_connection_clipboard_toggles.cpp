// The Clipboard Sync switches and Send Clipboard as Keystrokes.
#include <algorithm>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/menu.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/keystroke_text.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {
constexpr uint8_t kMsgClipboardKeystrokes = 141;
// Another program may hold the clipboard for a moment; the window thread waits no longer than this.
constexpr int kClipboardTries = 10;
constexpr int64_t kClipboardRetryMs = 100;
constexpr char kKeystrokesCaption[] = "Virivezaz\u2122";
}  // namespace

void ZAVClientConnection::OnBlockV2HClipboard() {
  base::WriteLog(1, "ZAV : m_isClipboard_policy_set:%d", permissions_.clipboard_policy().load() ? 1 : 0);
  if (permissions_.clipboard_policy().load()) {
    ShowPolicyMessageBox("OnBlockV2HClipboard");
    return;
  }
  const bool on = !permissions_.clipboard_v2h().load();
  permissions_.clipboard_v2h().store(on);
  menus_.ForEachToolBar([on](ToolBar& bar) { CheckItem(bar.actions_menu(), menu::kClipboardLocalToRemote, on); });
  base::WriteIniString(ctx_.facts.settings_path, HostSection(), "ClipboardSyncV2H", on ? "1" : "0");
}

void ZAVClientConnection::OnBlockH2VClipboard() {
  base::WriteLog(1, "ZAV : m_isClipboard_policy_set:%d", permissions_.clipboard_policy().load() ? 1 : 0);
  if (permissions_.clipboard_policy().load()) {
    ShowPolicyMessageBox("OnBlockH2VClipboard");
    return;
  }
  // As the product does: the flag becomes the negated permission, and the item shows the permission
  // asked again. Without content copy-paste the flag turns true while the item stays unchecked.
  permissions_.clipboard_h2v().store(!permissions_.ClipboardAllowed(ClipboardKind::kContent, false));
  const bool shown = permissions_.ClipboardAllowed(ClipboardKind::kContent, false);
  menus_.ForEachToolBar([shown](ToolBar& bar) { CheckItem(bar.actions_menu(), menu::kClipboardRemoteToLocal, shown); });
  base::WriteIniString(ctx_.facts.settings_path, HostSection(), "ClipboardSyncH2V", shown ? "1" : "0");
}

std::u16string ZAVClientConnection::ReadClipboardText() {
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
    clock().SleepMs(kClipboardRetryMs);
  }
  return {};
}

void ZAVClientConnection::OnSendClipboardAsKeystrokes() {
  base::WriteLog(1, "ZAV : m_isKeystrokes_policy_set :%d", permissions_.keystrokes_policy().load() ? 1 : 0);
  if (permissions_.keystrokes_policy().load()) {
    boxes_.ShowPolicyMessageBox("CLIPBOARD_KEYSTROKE", GetUiTextTable().TextUtf8(171), ctx_.tool_bar.window(), ctx_.frame_window.load(),
                         kKeystrokesCaption);
    return;
  }
  if (IsViewOnlyPolicy()) {
    ShowViewOnlyBox();
    return;
  }
  const std::u16string text = ReadClipboardText();
  if (text.empty()) {
    base::WriteLog(1, "CLIPBOARD_KEYSTROKE : Nothing is send to host since clipboard text is empty");
    return;
  }
  SendKeystrokeText(text);
}

void ZAVClientConnection::SendKeystrokeText(const std::u16string& text) {
  auto h = GetHandler();
  if (!h) return;
  const std::vector<uint8_t> body = KeystrokeText(text);
  base::WriteLog(1, "CLIPBOARD_KEYSTROKE : wClipboardText length : %d", static_cast<int>(text.size()));
  uint8_t length[4];
  base::WriteBE32(length, static_cast<uint32_t>(body.size()));
  // Type, length and text go out as one message: nothing may come between them.
  h->WriteExactWithTwoParts(protocol::ByteView(length, 4), kMsgClipboardKeystrokes,
                            protocol::ByteView(body.data(), body.size()), true);
}

}  // namespace viewer
