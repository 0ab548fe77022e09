#include "platform/ui/message_box.h"

#include <algorithm>
#include <atomic>

#include "base/logger.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/text_renderer.h"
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

// What Escape or the close button answers: Cancel where the box has it, else its only or "No" button.
int EscapeAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

INT_PTR BoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // 0 keeps the keyboard where it is: the box is not focused on its button.
  if (msg == WM_INITDIALOG) return (static_cast<UINT>(lp) & MB_NOFOCUS) ? 0 : 1;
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

// As the system's box does, the text decides the size: as wide as its longest line (at least
// `least_cx` units, at most five eighths of the screen) and as tall as its lines wrapped to that
// width (two lines at least), so a long path or a long list is shown whole.
void FitLabel(const DialogTemplate& t, DialogItemTemplate& label, int least_cx) {
  int bx = 6, by = 13;
  DialogBaseUnits(t, &bx, &by);
  const Font font = DialogTextFont(t);
  TextRenderer& tr = TextRenderer::ForThisThread();
  int widest = 0;
  for (const auto& line : tr.Layout(font, label.text, 0, false)) widest = std::max(widest, line.width);
  const int most_cx = std::max(least_cx, (GetSystemMetrics(SM_CXSCREEN) * 5 / 8) * 4 / bx - 16);
  // A unit more than the pixels need: units map to whole pixels rounded down.
  const int cx = std::clamp((widest * 4 + bx - 1) / bx + 1, least_cx, most_cx);
  const int width_px = (label.x + cx) * bx / 4 - label.x * bx / 4;  // as the dialog maps it
  const int lines = std::max<int>(1, static_cast<int>(tr.Layout(font, label.text, width_px, true).size()));
  const int most_cy = std::max(16, GetSystemMetrics(SM_CYSCREEN) * 8 / by - 60);
  const int cy = std::clamp((lines * tr.LineHeight(font) * 8 + by - 1) / by + 1, 16, most_cy);
  label.cx = static_cast<int16_t>(cx);
  label.cy = static_cast<int16_t>(cy);
}

// Shows the box as a modal dialog on whatever backend the thread runs.
int ShowAsDialog(HWND owner, std::string_view text, std::string_view caption, UINT type) {
  const auto buttons = ButtonsFor(type);
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  // Stays over windows raised after it.
  if (type & MB_TOPMOST) t.ex_style |= WS_EX_TOPMOST;
  // A notice for someone else's desktop: shown and clickable, but the keyboard stays with the window
  // that has it.
  if (type & MB_NOFOCUS) t.ex_style |= WS_EX_NOACTIVATE;
  t.title = std::string(caption);
  DialogItemTemplate label;
  label.class_ordinal = 0x82;
  label.style = WS_VISIBLE | SS_LEFT;
  label.id = kMessageBoxTextId;
  label.x = 8, label.y = 8;
  label.text = std::string(text);
  FitLabel(t, label, static_cast<int>(std::max<size_t>(180, 12 + buttons.size() * 56)) - 16);
  const int16_t width = static_cast<int16_t>(std::max<size_t>(label.cx + 16, 12 + buttons.size() * 56));
  t.cx = width;
  t.cy = static_cast<int16_t>(label.cy + 34);
  t.items.push_back(label);
  const size_t default_index = (type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
  int16_t x = static_cast<int16_t>(width - 8 - static_cast<int>(buttons.size()) * 56 + 6);
  for (size_t i = 0; i < buttons.size(); ++i) {
    DialogItemTemplate b;
    b.class_ordinal = 0x80;
    b.style = WS_VISIBLE | WS_TABSTOP | (i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    b.x = x, b.y = static_cast<int16_t>(label.cy + 14), b.cx = 50, b.cy = 14;
    b.id = static_cast<uint32_t>(buttons[i].id);
    b.text = buttons[i].text;
    t.items.push_back(b);
    x = static_cast<int16_t>(x + 56);
  }
  const INT_PTR r = DialogBoxIndirectParam(nullptr, t, owner, BoxProc, static_cast<LPARAM>(type));
  // Ended by a stop request: answered as Escape would, with a button the box has.
  if (r == IDCANCEL) return EscapeAnswer(type);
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

ScriptedMessageBoxes::~ScriptedMessageBoxes() { std::lock_guard lock(mu_); }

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
