#include "common/chat/chat_window.h"

#include "common/chat/chat_link.h"
#include "common/chat/chat_text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/rich_edit.h"

namespace chat {

std::string InputText(ui::HWND dialog, int input_id) {
  std::string t = ui::GetDlgItemText(dialog, input_id);
  if (t.size() > kChatBufferSize - 1) t.resize(kChatBufferSize - 1);
  return t;
}

void WatchLinks(ui::HWND conversation) {
  const auto mask = ui::SendMessage(conversation, ui::EM_GETEVENTMASK, 0, 0);
  ui::SendMessage(conversation, ui::EM_SETEVENTMASK, 0, mask | ui::ENM_LINK | ui::ENM_CHANGE);
  ui::SendMessage(conversation, ui::EM_AUTOURLDETECT, 1, 0);
}

bool OpenClickedLink(ui::LPARAM lp) {
  const auto* hdr = reinterpret_cast<const ui::NMHDR*>(lp);
  if (!hdr || hdr->code != ui::EN_LINK) return false;
  const auto* link = reinterpret_cast<const ui::ENLINK*>(lp);
  if (link->msg == ui::WM_LBUTTONDOWN) {
    ui::TEXTRANGE range;
    range.chrg = link->chrg;
    ui::SendMessage(hdr->hwndFrom, ui::EM_GETTEXTRANGE, 0, reinterpret_cast<ui::LPARAM>(&range));
    OpenChatLink(range.text);
  }
  return true;
}

ui::INT_PTR ColourControl(ui::WPARAM wp, ui::LPARAM lp, int typing_id) {
  ui::HDC dc = reinterpret_cast<ui::HDC>(wp);
  ui::SetBkColor(dc, kChatBackground);
  if (ui::GetDlgCtrlID(reinterpret_cast<ui::HWND>(lp)) == typing_id) ui::SetTextColor(dc, kChatTypingColour);
  return reinterpret_cast<ui::INT_PTR>(ui::CreateSolidBrush(kChatBackground));
}

}  // namespace chat
