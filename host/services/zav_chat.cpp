#include "host/services/zav_chat.h"

#include <ctime>

#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/chat/chat_text.h"
#include "common/chat/chat_window.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/ui.h"

namespace host {
namespace {

constexpr unsigned kTypingTimer = 9999;
constexpr uint32_t kChatSmallIcon = 102;
constexpr int kEntryHeightTwips = 117;
constexpr size_t kViewerNameMax = 100, kTitleMax = 149;
constexpr int64_t kDialogStartWaitMs = 100;

ui::UINT RunMessage() {
  static const ui::UINT m = ui::RegisterWindowMessage("Zovizuvo.Host.ChatRun");
  return m;
}

struct Texts {
  int language;
  const char* caption;
  const char* history;
  const char* input;
  const char* input_second;  // a second input caption some templates carry
  const char* button;
};

// Each language's dialog 101; 1033 and 1046 name a sub-language, the others a primary language.
constexpr Texts kTemplates[] = {
    {7, "Chat", "Ihre Chat-Unterhaltung :", "Geben Sie Ihren Text unten ein :", nullptr, "Senden"},
    {9, "Chat", "Your Conversation:", "Type your chat below", nullptr, "Send"},
    {1033, "Chat", "Your Conversation:", "Type your chat below", nullptr, "Send"},
    {10, "Chatear", "Su conversación de chat :", "Escriba el texto a continuación :", nullptr, "Enviar"},
    {12, "Chat", "Conversazione in chat :", "Inserisci il testo nel campo sottostante :", nullptr, "Invia"},
    {16, "Chatten", "Uw chatgesprek :", "Vul hieronder uw tekst in :", "Type your chat below", "Verzenden"},
    {17, "チャット", "チャットの会話 :", "ここにメッセージを入力してください :", nullptr, "送信"},
    {18, "채팅", "내 채팅 대화 :", "아래에 텍스트를 입력하세요. :", nullptr, "보내기"},
    {19, "Chatten", "Uw chatgesprek :", "Vul hieronder uw tekst in :", "Type your chat below", "Verzenden"},
    {22, "Chatear", "A sua conversa de chat :", "Introduza o seu texto abaixo :", nullptr, "Enviar"},
    {1046, "Chatear", "Sua conversa de chat :", "Digite seu texto abaixo :", "Escriba el texto a continuación :",
     "Enviar"},
};

const Texts& TextsFor(int primary, int sub) {
  const int full = (sub << 10) | primary;
  for (const Texts& t : kTemplates)
    if (t.language == full) return t;
  for (const Texts& t : kTemplates)
    if (t.language == primary) return t;
  return kTemplates[1];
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

std::string CutUtf8(std::string s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

bool IsHostProgram(const std::string& path) {
  const std::string base = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  for (const char* name : {"ZovizuvoDesktop", "ZovizuvoDesktop.exe", "KVTYTADesktopUAC", "KVTYTADesktopUAC.exe"})
    if (base == name) return true;
  return false;
}

}  // namespace

ui::DialogTemplate ChatWindowTemplate(int primary_language, int sub_language) {
  const Texts& tx = TextsFor(primary_language, sub_language);
  ui::DialogTemplate t;
  t.style = ui::DS_SETFONT | ui::DS_MODALFRAME | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX;
  t.cx = 224;
  t.cy = 135;
  t.title = tx.caption;
  t.point_size = 8;
  t.font_face = "MS Shell Dlg";
  t.items = {
      Item(0, ui::kRichEditClass, ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_READONLY, 15, 20, 194, 51, kChatHistory, ""),
      Item(0x81, nullptr, ui::WS_TABSTOP | ui::WS_VSCROLL | ui::ES_MULTILINE, 15, 84, 195, 27, kChatInput, ""),
      Item(0x80, nullptr, ui::WS_TABSTOP | ui::BS_DEFPUSHBUTTON, 160, 114, 50, 14, kChatSend, tx.button),
      Item(0x82, nullptr, ui::SS_LEFT, 15, 113, 62, 8, kChatTyping, ""),
      Item(0x82, nullptr, ui::SS_LEFT, 16, 10, 190, 8, kChatLabels, tx.history),
      Item(0x82, nullptr, ui::SS_LEFT, 16, 73, 190, 8, kChatLabels, tx.input),
  };
  if (tx.input_second) t.items.push_back(Item(0x82, nullptr, ui::SS_LEFT, 15, 73, 190, 8, kChatLabels, tx.input_second));
  return t;
}

std::string ChatTitle(const std::string& format, const std::string& viewer_name) {
  // The library's text is not a format for printf: only its first "%s" takes the name.
  std::string title = format;
  const size_t at = title.find("%s");
  if (at != std::string::npos) title.replace(at, 2, viewer_name);
  return title;
}

ZAVChat::ZAVChat(ZAVChatDeps deps) : deps_(std::move(deps)) {}

void ZAVChat::SetCharFormat(ui::HWND rich, bool bold, bool italic, int height, const char* face, ui::COLORREF colour) {
  ui::SetSelectionCharFormat(rich, bold, italic, height, face, colour);
}

ZAVChat::~ZAVChat() { Close(); }

std::string ZAVChat::viewer_name() const {
  std::lock_guard<std::mutex> lock(name_mu_);
  return viewer_name_;
}

void ZAVChat::DisplayChatStatus(void*, ui::HWND, const std::string& viewer_name) {
  std::string name = viewer_name;
  if (name.empty() && !deps_.settings_path.empty())
    name = base::ReadIniString(deps_.settings_path, "ConnectedMachine", "Viewer", "", kViewerNameMax + 1);
  WriteLog(0, "DisplayChatStatus m_chatViewrName:%s:%s", name.c_str(), viewer_name.c_str());
  {
    std::lock_guard<std::mutex> lock(name_mu_);
    viewer_name_ = name;
  }
  if (running_.exchange(true)) {
    ShowChatWindow(true);
    return;
  }
  if (thread_.joinable()) thread_.join();  // a window the host's user closed before
  {
    std::lock_guard<std::mutex> lock(mu_);
    close_pending_ = false;
    show_pending_ = ShowPending::kNone;
  }
  viewer_typing_ = false;
  thread_ = std::thread([this] { DialogThread(); });
  base::GetClock().SleepMs(kDialogStartWaitMs);
}

void ZAVChat::DialogThread() {
  timer_ = 0;
  typing_phase_ = 1;
  sender_label_ = deps_.self_label;
  ui::RegisterDialogClasses();
  if (ui::DialogBoxIndirectParam(nullptr, ChatWindowTemplate(deps_.primary_language, deps_.sub_language), nullptr,
                                 DialogProc, reinterpret_cast<ui::LPARAM>(this)) < 0)
    WriteLog(0, "ZAV : Desktop : the chat window could not be opened");
  std::lock_guard<std::mutex> lock(mu_);
  window_ = nullptr;
  running_ = false;
  pending_.clear();
}

void ZAVChat::ShowChatWindow(bool restore) {
  std::lock_guard<std::mutex> lock(mu_);
  show_pending_ = restore ? ShowPending::kRestore : ShowPending::kMinimise;
  if (ui::HWND h = window_) ui::PostMessage(h, RunMessage(), 0, 0);
}

void ZAVChat::AppendChatMessage(const std::string& text, const std::string& sender) {
  ShowChatWindow(true);
  std::lock_guard<std::mutex> lock(mu_);
  if (!running_) return;
  pending_.push_back(Entry{text, sender, kChatViewerLabelColour});
  if (ui::HWND h = window_) ui::PostMessage(h, RunMessage(), 0, 0);
}

void ZAVChat::SetViewerTyping(int code) { viewer_typing_ = code == -5; }

void ZAVChat::CloseChatWindow() {
  std::lock_guard<std::mutex> lock(mu_);
  close_pending_ = true;
  if (ui::HWND h = window_) ui::PostMessage(h, RunMessage(), 0, 0);
}

void ZAVChat::Close() {
  CloseChatWindow();
  if (thread_.joinable()) thread_.join();
}

int ZAVChat::PlaceLeft(const ui::RECT& work, int width, const std::function<std::string(int, int)>& program_at) {
  WriteLog(0, "=========================Width of chat window - ======111111111111111111111111");
  WriteLog(0, "=========================Width of chat window - ================%d======", width);
  int offset = 0;
  // A bounded walk: the work area holds only so many windows side by side.
  while (program_at && offset < work.Width()) {
    const std::string program = program_at(work.right - width - offset, work.top);
    if (program.empty()) {
      WriteLog(0, "Get last error at GetModuleFileNameEx - %d", 0);
      break;
    }
    WriteLog(0, "Full path of window added to buffer");
    if (!IsHostProgram(program)) break;
    offset += 60;
  }
  WriteLog(0, "=========================showing=========chat window");
  return work.right - width - offset;
}

void ZAVChat::PlaceChatWindow(ui::HWND h) {
  auto* self = reinterpret_cast<ZAVChat*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (!self) {
    WriteLog(0, "===========ZAVChat==============thisclass   is null");
    return;
  }
  ui::RECT r;
  ui::GetWindowRect(h, &r);
  ui::MONITORINFO mi;
  ui::GetMonitorInfo(ui::MonitorFromPoint(ui::POINT{0, 0}, ui::MONITOR_DEFAULTTOPRIMARY), &mi);
  const int x = PlaceLeft(mi.rcWork, r.Width(), self->deps_.program_at);
  ui::SetWindowPos(h, ui::HWND_NOTOPMOST, x, mi.rcWork.top, r.Width(), r.Height(), ui::SWP_SHOWWINDOW);
}

void ZAVChat::OnInit(ui::HWND h) {
  PlaceChatWindow(h);
  if (deps_.icon_module)
    if (ui::HICON icon = ui::LoadIconResource(kChatSmallIcon, *deps_.icon_module))
      ui::SendMessage(h, ui::WM_SETICON, ui::ICON_SMALL, reinterpret_cast<ui::LPARAM>(icon));
  const std::string title = CutUtf8(ChatTitle(deps_.title_format, viewer_name()), kTitleMax);
  ui::SetWindowText(h, title);
  ui::SetFocus(ui::GetDlgItem(h, kChatInput));
  ui::HWND rich = ui::GetDlgItem(h, kChatHistory);
  chat::WatchLinks(rich);
  timer_ = ui::SetTimer(h, kTypingTimer, 1000, nullptr);
  window_ = h;
  Drain();
}

void ZAVChat::Drain() {
  ui::HWND h = window_;
  if (!h) return;
  for (;;) {
    Entry e;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (close_pending_) {
        close_pending_ = false;
        if (timer_) ui::KillTimer(h, timer_);
        timer_ = 0;
        ui::EndDialog(h, 0);
        return;
      }
      if (show_pending_ != ShowPending::kNone) {
        ui::ShowWindow(h, show_pending_ == ShowPending::kRestore ? ui::SW_RESTORE : ui::SW_MINIMIZE);
        show_pending_ = ShowPending::kNone;
        ui::SetForegroundWindow(h);
      }
      if (pending_.empty()) return;
      e = std::move(pending_.front());
      pending_.pop_front();
    }
    Append(e);
  }
}

void ZAVChat::Append(const Entry& e) {
  ui::HWND h = window_;
  ui::HWND rich = ui::GetDlgItem(h, kChatHistory);
  if (!e.label.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string header = chat::ChatEntryHeader(e.label, local);
    ui::SendMessage(rich, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
    SetCharFormat(rich, false, false, kEntryHeightTwips, "MS Sans Serif", e.colour);
    ui::SendMessage(rich, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(header.c_str()));
  }
  if (!e.text.empty()) {
    ui::SendMessage(rich, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
    SetCharFormat(rich, false, false, kEntryHeightTwips, "MS Sans Serif", 0);
    const std::string body = "\n" + ReplaceCurlyQuotes(e.text).substr(0, chat::kChatBufferSize - 1);
    ui::SendMessage(rich, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(body.c_str()));
  }
  ui::SetFocus(ui::GetDlgItem(h, kChatInput));
  ui::SendMessage(rich, ui::WM_VSCROLL, ui::SB_BOTTOM, 0);
}

void ZAVChat::OnSend() {
  ui::HWND h = window_;
  std::string text = chat::InputText(h, kChatInput);
  if (!text.empty()) {
    text += "\n";
    Append(Entry{text, sender_label_, kChatOwnLabelColour});
    if (deps_.queue) deps_.queue(text);
    ui::SetDlgItemText(h, kChatInput, "");
  }
  ui::SetFocus(ui::GetDlgItem(h, kChatInput));
  ui::SendDlgItemMessage(h, kChatHistory, ui::WM_VSCROLL, ui::SB_BOTTOM, 0);
  if (deps_.queue) deps_.queue("-6");
}

void ZAVChat::OnInputChanged() {
  WriteLog(0, "typing change happening...");
  if (deps_.queue) deps_.queue(chat::InputText(window_, kChatInput).empty() ? "-6" : "-5");
}

void ZAVChat::OnTimer() {
  ui::HWND h = window_;
  if (viewer_typing_) {
    ui::SetDlgItemText(h, kChatTyping, deps_.typing_texts[static_cast<size_t>(typing_phase_ - 1)]);
    typing_phase_ = typing_phase_ == 3 ? 1 : typing_phase_ + 1;
  } else {
    ui::SetDlgItemText(h, kChatTyping, "");
  }
}

void ZAVChat::OnClose() {
  ui::HWND h = window_;
  if (deps_.queue) deps_.queue("-2");
  if (timer_) ui::KillTimer(h, timer_);
  timer_ = 0;
  ui::EndDialog(h, 0);
}

ui::INT_PTR ZAVChat::DialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* self = reinterpret_cast<ZAVChat*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (msg == ui::WM_INITDIALOG) {
    self = reinterpret_cast<ZAVChat*>(lp);
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
    self->OnInit(h);
    return 0;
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
      ui::FillRect(dc, ui::RECT{0, 0, 1024, 1024}, chat::kChatBackground);
      ui::EndPaint(h, &ps);
      return 1;
    }
    case ui::WM_CTLCOLORBTN:
    case ui::WM_CTLCOLORDLG:
    case ui::WM_CTLCOLORSTATIC:
      return chat::ColourControl(wp, lp, kChatTyping);
    case ui::WM_NOTIFY:
      return chat::OpenClickedLink(lp) ? 1 : 0;
    case ui::WM_TIMER:
      if (wp == kTypingTimer) self->OnTimer();
      return 1;
    case ui::WM_COMMAND:
      if (ui::LOWORD(wp) == kChatSend && ui::HIWORD(wp) == ui::BN_CLICKED) self->OnSend();
      else if (ui::LOWORD(wp) == kChatInput && ui::HIWORD(wp) == ui::EN_CHANGE) self->OnInputChanged();
      else if (ui::LOWORD(wp) == ui::IDCANCEL) self->OnClose();
      return 1;
    case ui::WM_CLOSE:
      self->OnClose();
      return 1;
    default:
      return 0;
  }
}

}  // namespace host
