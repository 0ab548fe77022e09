#include "platform/ui/message_box.h"

#include <atomic>

#include "base/logger.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

std::atomic<MessageBoxService*> g_service{nullptr};

struct Button {
  int id;
  const char* text;
};

std::vector<Button> ButtonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
    default: return {{IDOK, "OK"}};
  }
}

INT_PTR BoxProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return 1;
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wp);
    // A box without Cancel still closes on Escape or the close button, answering its only button.
    if (id == IDCANCEL && !GetDlgItem(h, IDCANCEL)) {
      EndDialog(h, GetDlgItem(h, IDOK) ? IDOK : IDNO);
      return 1;
    }
    if (GetDlgItem(h, id)) EndDialog(h, id);
    return 1;
  }
  return 0;
}

// Shows the box as a modal dialog on whatever backend the thread runs.
int ShowAsDialog(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  const auto buttons = ButtonsFor(type);
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  t.title = std::string(caption);
  const int16_t width = static_cast<int16_t>(std::max<size_t>(180, 12 + buttons.size() * 56));
  t.cx = width;
  t.cy = 70;
  DialogItemTemplate label;
  label.class_ordinal = 0x82;
  label.style = WS_VISIBLE | SS_LEFT;
  label.x = 8, label.y = 8, label.cx = static_cast<int16_t>(width - 16), label.cy = 36;
  label.text = std::string(text);
  t.items.push_back(label);
  const size_t default_index = (type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
  int16_t x = static_cast<int16_t>(width - 8 - static_cast<int>(buttons.size()) * 56 + 6);
  for (size_t i = 0; i < buttons.size(); ++i) {
    DialogItemTemplate b;
    b.class_ordinal = 0x80;
    b.style = WS_VISIBLE | WS_TABSTOP | (i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    b.x = x, b.y = 50, b.cx = 50, b.cy = 14;
    b.id = static_cast<uint32_t>(buttons[i].id);
    b.text = buttons[i].text;
    t.items.push_back(b);
    x = static_cast<int16_t>(x + 56);
  }
  const INT_PTR r = DialogBoxIndirectParam(nullptr, t, owner, BoxProc, 0);
  return r < 0 ? 0 : static_cast<int>(r);
}

}  // namespace

void SetMessageBoxService(MessageBoxService* service) { g_service = service; }

int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  if (MessageBoxService* s = g_service.load()) return s->Show(owner, text, caption, type);
  return ShowAsDialog(owner, text, caption, type);
}

int DefaultMessageBoxAnswer(UINT type) {
  const auto buttons = ButtonsFor(type);
  return (type & MB_DEFBUTTON2) && buttons.size() > 1 ? buttons[1].id : buttons[0].id;
}

void ScriptedMessageBoxes::PushAnswer(int answer) {
  std::lock_guard<std::mutex> g(mu_);
  answers_.push_back(answer);
}

std::vector<ScriptedMessageBoxes::Shown> ScriptedMessageBoxes::shown() {
  std::lock_guard<std::mutex> g(mu_);
  return shown_;
}

int ScriptedMessageBoxes::Show(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  std::lock_guard<std::mutex> g(mu_);
  shown_.push_back(Shown{owner, std::string(text), std::string(caption), type});
  if (answers_.empty()) return DefaultMessageBoxAnswer(type);
  const int a = answers_.front();
  answers_.pop_front();
  return a;
}

}  // namespace ui
