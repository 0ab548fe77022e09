#include "viewer/commands/chat_dlg.h"

#include <unistd.h>

#include <ctime>

#include "base/logger.h"
#include "common/chat/chat_text.h"
#include "common/chat/chat_window.h"
#include "platform/ui/dialog_template_parser.h"
#include "platform/ui/gdi.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/app/viewer_events.h"
#include "viewer/commands/about_box.h"
#include "viewer/commands/chat_rules.h"

namespace viewer {
namespace {

constexpr int kTextTyping1 = 109, kTextChatTitle = 123;
constexpr int kEntryHeightTwips = 117;

ui::UINT RunMessage() {
  static const ui::UINT m = ui::RegisterWindowMessage("Zovizuvo.Viewer.ChatRun");
  return m;
}

ui::DialogItemTemplate Item(uint16_t ordinal, const char* cls, ui::DWORD style, int16_t x, int16_t y, int16_t cx,
                            int16_t cy, uint32_t id, const char* text) {
  ui::DialogItemTemplate i;
  i.class_ordinal = ordinal;
  i.window_class = cls ? cls : "";
  i.style = ui::WS_CHILD | ui::WS_VISIBLE | style;
  i.x = x, i.y = y, i.cx = cx, i.cy = cy;
  i.id = id;
  i.text = text;
  return i;
}

std::string LanguageText(int id, const char* english) {
  std::string t = GetUiTextTable().TextUtf8(static_cast<uint16_t>(id));
  return t.empty() ? english : t;
}

void SetFormat(ui::HWND rich, uint32_t colour) {
  ui::CHARFORMAT cf;
  cf.dwMask = ui::CFM_COLOR | ui::CFM_FACE | ui::CFM_SIZE;
  cf.crTextColor = colour;
  cf.szFaceName = "MS Sans Serif";
  cf.yHeight = kEntryHeightTwips;
  ui::SendMessage(rich, ui::EM_SETCHARFORMAT, ui::SCF_SELECTION, reinterpret_cast<ui::LPARAM>(&cf));
}

}  // namespace

ui::DialogTemplate ChatDialogTemplate(const std::optional<std::vector<uint8_t>>& library_template) {
  if (library_template) {
    if (auto parsed = ui::ParseDialogTemplate(*library_template)) return *parsed;
    WriteLog(0, "CHAT : dialog %d of the language library is not a dialog template; the English one is used", kChatDialog);
  }
  ui::DialogTemplate t;
  t.style = ui::DS_SETFONT | ui::DS_MODALFRAME | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX;
  t.ex_style = ui::WS_EX_TOPMOST;
  t.cx = 224;
  t.cy = 135;
  t.title = "Chat";
  t.point_size = 8;
  t.font_face = "MS Shell Dlg";
  t.items = {
      Item(0, ui::kRichEditClass, ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_READONLY, 15, 20, 194, 51,
           kChatConversation, ""),
      Item(0x81, nullptr, ui::WS_TABSTOP | ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_AUTOVSCROLL, 15, 84, 195, 27,
           kChatInput, ""),
      Item(0x80, nullptr, ui::WS_TABSTOP | ui::BS_DEFPUSHBUTTON, 160, 114, 50, 14, kChatSendButton, "Send"),
      Item(0x82, nullptr, ui::SS_LEFT, 15, 113, 62, 8, kChatTypingLabel, ""),
      Item(0x82, nullptr, ui::SS_LEFT, 16, 10, 120, 8, 0xFFFF, "Your conversation : "),
      Item(0x82, nullptr, ui::SS_LEFT, 16, 73, 120, 8, 0xFFFF, "Type your chat below :"),
  };
  return t;
}

ChatDlg::ChatDlg(Sender sender, std::string settings_path, int32_t host_version, int32_t host_os,
                 int32_t host_win_major, int32_t host_win_minor)
    : sender_(std::move(sender)),
      settings_path_(std::move(settings_path)),
      host_version_(host_version),
      host_os_(host_os),
      host_win_major_(host_win_major),
      host_win_minor_(host_win_minor) {}

ChatDlg::~ChatDlg() { CloseChatDlg(); }

void ChatDlg::IntializeChat(void*, ui::HWND owner, const std::string& host_desc) {
  partner_typing_ = false;
  timer_ = 0;
  typing_step_ = 1;
  host_desc_ = host_desc;
  WriteLog(0, "m_chatHostDesc= %s hostDesc = %s", host_desc_.c_str(), host_desc.c_str());
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  local_name_ = std::string(name).substr(0, 15);
  if (running_.exchange(true)) {
    if (ui::HWND h = window_) ui::ShowWindow(h, ui::SW_RESTORE);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_.clear();
    close_pending_ = false;
  }
  ui::RegisterDialogClasses();
  std::optional<std::vector<uint8_t>> localised;
  if (auto library = GetLanguageLibrary()) localised = LoadDialogTemplate(*library, kChatDialog);
  if (ui::DialogBoxIndirectParam(nullptr, ChatDialogTemplate(localised), owner, DialogProc, reinterpret_cast<ui::LPARAM>(this)) < 0)
    WriteLog(0, "CHAT : the chat dialog could not be opened");
  window_ = nullptr;
  running_ = false;
}

void ChatDlg::AppendChatText(const std::string& text) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!running_) return;
  pending_.push_back(text);
  if (ui::HWND h = window_) ui::PostMessage(h, RunMessage(), 0, 0);
}

void ChatDlg::SetPartnerTyping(int32_t code) { partner_typing_ = code == kChatTyping; }

void ChatDlg::CloseChatDlg() {
  std::lock_guard<std::mutex> lock(mu_);
  running_ = false;
  close_pending_ = true;
  if (ui::HWND h = window_) ui::PostMessage(h, RunMessage(), 0, 0);
}

void ChatDlg::SendChatClose() {
  running_ = false;
  if (sender_.code) sender_.code(kChatClosed);
}

void ChatDlg::OnInit(ui::HWND h) {
  // Bottom-right of the work area of the dialog's monitor.
  ui::RECT r;
  ui::GetWindowRect(h, &r);
  ui::MONITORINFO mi;
  ui::RECT work;
  if (ui::GetMonitorInfo(ui::MonitorFromWindow(h, ui::MONITOR_DEFAULTTONULL), &mi)) {
    work = mi.rcWork;
    WriteLog(0, "CHAT:GetMonitorInfoA success L %d, R %d, B %d, T %d", work.left, work.right, work.bottom, work.top);
  } else {
    WriteLog(0, "GetMonitorInfoA failed");
    ui::GetMonitorInfo(ui::MonitorFromPoint(ui::POINT{0, 0}, ui::MONITOR_DEFAULTTOPRIMARY), &mi);
    work = mi.rcWork;
  }
  ui::SetWindowPos(h, ui::HWND_NOTOPMOST, work.right - r.Width(), work.bottom - r.Height(), r.Width(), r.Height(),
                   ui::SWP_SHOWWINDOW);
  SetProgramSmallIcon(h);
  window_ = h;
  if (sender_.code) sender_.code(kChatOpened);
  ui::SetWindowText(h, ChatTitle(LanguageText(kTextChatTitle, "%s - Chat"), host_desc_));
  ui::SetFocus(ui::GetDlgItem(h, kChatInput));
  ui::HWND rich = ui::GetDlgItem(h, kChatConversation);
  chat::WatchLinks(rich);
  timer_ = ui::SetTimer(h, kChatTypingTimer, 1000, nullptr);
  Drain();
}

void ChatDlg::Drain() {
  ui::HWND h = window_;
  if (!h) return;
  for (;;) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (close_pending_) {
        close_pending_ = false;
        pending_.clear();
        if (timer_) ui::KillTimer(h, timer_);
        timer_ = 0;
        ui::EndDialog(h, 0);
        return;
      }
      if (pending_.empty()) return;
      text = std::move(pending_.front());
      pending_.pop_front();
    }
    AddEntry(host_desc_, kChatHostColour, text);
  }
}

void ChatDlg::AddEntry(const std::string& name, uint32_t colour, const std::string& text) {
  ui::HWND h = window_;
  ui::HWND rich = ui::GetDlgItem(h, kChatConversation);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  ui::SendMessage(rich, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
  SetFormat(rich, colour);
  const std::string header = chat::ChatEntryHeader(name, local);
  ui::SendMessage(rich, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(header.c_str()));
  ui::SendMessage(rich, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
  SetFormat(rich, 0);
  const std::string body = "\n" + text.substr(0, chat::kChatBufferSize - 1);
  ui::SendMessage(rich, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(body.c_str()));
  ui::SetFocus(ui::GetDlgItem(h, kChatInput));
  ui::SendMessage(rich, ui::WM_VSCROLL, ui::SB_BOTTOM, 0);
  if (ui::IsIconic(h)) ui::ShowWindow(h, ui::SW_RESTORE);
}

void ChatDlg::OnSend() {
  ui::HWND h = window_;
  const std::string typed = chat::InputText(h, kChatInput);
  if (!typed.empty()) {
    const std::string line = ChatLineForWire(typed);
    AddEntry(local_name_, kChatOwnColour, line);
    if (sender_.text) sender_.text(line);
    ui::SendDlgItemMessage(h, kChatInput, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(""));
  }
  ui::SetFocus(ui::GetDlgItem(h, kChatInput));
  ui::SendDlgItemMessage(h, kChatConversation, ui::WM_VSCROLL, ui::SB_BOTTOM, 0);
  SendTypingState();
}

void ChatDlg::SendTypingState() {
  if (!HostTakesTypingNotices(host_os_, host_version_, host_win_major_, host_win_minor_)) return;
  if (sender_.code) sender_.code(TypingCode(chat::InputText(window_, kChatInput)));
}

void ChatDlg::OnTimer() {
  ui::HWND h = window_;
  if (partner_typing_) {
    static const char* const kEnglish[] = {"Typing.", "Typing..", "Typing..."};
    ui::SetDlgItemText(h, kChatTypingLabel, LanguageText(kTextTyping1 + typing_step_ - 1, kEnglish[typing_step_ - 1]));
    typing_step_ = typing_step_ == 3 ? 1 : typing_step_ + 1;
  } else {
    ui::SetDlgItemText(h, kChatTypingLabel, "");
  }
}

void ChatDlg::OnClose() {
  ui::HWND h = window_;
  SendChatClose();
  if (timer_) ui::KillTimer(h, timer_);
  timer_ = 0;
  ui::EndDialog(h, 0);
  CreateTBChatCloseEvent(settings_path_);
}

ui::INT_PTR ChatDlg::DialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* self = reinterpret_cast<ChatDlg*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (msg == ui::WM_INITDIALOG) {
    self = reinterpret_cast<ChatDlg*>(lp);
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
    self->OnInit(h);
    return 0;  // the focus is set
  }
  if (!self) return 0;
  if (msg == RunMessage()) {
    self->Drain();
    return 1;
  }
  switch (msg) {
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::RECT c;
      ui::GetClientRect(h, &c);
      ui::FillRect(dc, c, chat::kChatBackground);
      ui::EndPaint(h, &ps);
      return 1;
    }
    case ui::WM_CTLCOLORBTN:
    case ui::WM_CTLCOLORDLG:
    case ui::WM_CTLCOLORSTATIC:
      return chat::ColourControl(wp, lp, kChatTypingLabel);
    case ui::WM_NOTIFY:
      return chat::OpenClickedLink(lp) ? 1 : 0;
    case ui::WM_TIMER:
      if (wp == kChatTypingTimer) self->OnTimer();
      return 1;
    case ui::WM_COMMAND:
      if (ui::LOWORD(wp) == kChatSendButton && ui::HIWORD(wp) == ui::BN_CLICKED) self->OnSend();
      else if (ui::LOWORD(wp) == kChatInput && ui::HIWORD(wp) == ui::EN_CHANGE) self->SendTypingState();
      else if (ui::LOWORD(wp) == ui::IDCANCEL) self->OnClose();
      return 1;
    case ui::WM_CLOSE:
      self->OnClose();
      return 1;
    default:
      return 0;
  }
}

}  // namespace viewer
