// The session's chat dialog and the host's chat messages.
#include "viewer/session/session_chat.h"

#include "base/logger.h"
#include "common/chat/chat_text.h"
#include "platform/ui/ui.h"
#include "viewer/commands/menu_ids.h"
#include "viewer/ports/session_callbacks.h"
#include "viewer/session/session_context.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

using protocol::ByteView;

std::shared_ptr<ChatDlg> SessionChat::Make() {
  ChatDlg::Sender sender;
  sender.code = [this](int32_t code) {
    const auto header = chat::ChatHeader(code);
    if (auto h = session_.GetHandler()) h->WriteExactWithMsg(ByteView(header.data(), header.size()), chat::kMsgTextChat, true);
  };
  sender.text = [this](const std::string& line) {
    const auto header = chat::ChatHeader(static_cast<int32_t>(line.size()));
    if (auto h = session_.GetHandler())
      h->WriteExactWithTwoParts(ByteView(header.data(), header.size()), chat::kMsgTextChat,
                                ByteView(reinterpret_cast<const uint8_t*>(line.data()), line.size()), true);
  };
  const SessionFacts& f = ctx_.facts;
  return std::make_shared<ChatDlg>(std::move(sender), f.settings_path, f.host_version_number, f.host_os,
                                   f.host_os_major, f.host_os_minor);
}
std::shared_ptr<ChatDlg> SessionChat::Dialog() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!dialog_ && session_.GetHandler()) dialog_ = Make();
  return dialog_;
}
void SessionChat::Init() {
  std::lock_guard<std::mutex> lock(mu_);
  dialog_ = Make();
  base::WriteLog(1, "CHAT : chat dialog made for host build %d, OS %d", ctx_.facts.host_version_number, ctx_.facts.host_os);
}
void SessionChat::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  if (dialog_) dialog_->CloseChatDlg();
}
void SessionChat::CloseAndTellHost() {
  std::shared_ptr<ChatDlg> chat;
  {
    std::lock_guard<std::mutex> lock(mu_);
    chat = dialog_;
  }
  if (!chat) return;
  chat->CloseChatDlg();
  // The host's chat window goes with the session window, not only when the user closes the chat.
  chat->SendChatClose();
}
void SessionChat::OnChatMessage(int32_t code, const std::string& text) {
  ICommandServices& c = *ctx_.services.commands;
  // The commands' own chat dialog when they have one, else the session's.
  std::shared_ptr<ChatDlg> chat = c.HasChatDialog() ? nullptr : Dialog();
  if (!chat && !c.HasChatDialog()) return;
  if (code == kChatOpen) {
    if (ui::HWND frame = ctx_.frame_window.load()) ui::PostMessage(frame, ui::WM_COMMAND, ui::MAKEWPARAM(menu::kChat, 0), 0);
    return;
  }
  if (chat) {
    switch (code) {
      case kChatClose: chat->CloseChatDlg(); break;
      case kChatPartnerTyping:
      case kChatPartnerStopped: chat->SetPartnerTyping(code); break;
      default: chat->AppendChatText(text); break;
    }
    return;
  }
  switch (code) {
    case kChatClose: c.CloseChatDlg(); break;
    case kChatPartnerTyping: c.SetPartnerTyping(true); break;
    case kChatPartnerStopped: c.SetPartnerTyping(false); break;
    default: c.AppendChatText(text); break;
  }
}

}  // namespace viewer
