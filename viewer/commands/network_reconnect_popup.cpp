#include "viewer/commands/network_reconnect_popup.h"

#include <mutex>

#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/image_resources.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/viewer_resources.h"

namespace viewer {
namespace {

// The popup shown now, its countdown timer and the seconds since it opened: one set per process.
struct Current {
  std::mutex mu;
  NetworkReconnectPopup* popup = nullptr;
  ui::UINT_PTR timer = 0;
  int elapsed = 0;
};
Current& Cur() {
  static Current* c = new Current();
  return *c;
}

std::string Lang(uint16_t id, const char* english) {
  std::string t = GetUiTextTable().TextUtf8(id);
  return t.empty() ? std::string(english) : t;
}

std::string ButtonText(const std::string& text, int seconds) { return text + " (" + std::to_string(seconds) + ")"; }

}  // namespace

NetworkReconnectPopup::NetworkReconnectPopup() = default;

NetworkReconnectPopup::~NetworkReconnectPopup() {
  std::lock_guard<std::mutex> g(Cur().mu);
  if (Cur().popup == this) Cur().popup = nullptr;
}

int NetworkReconnectPopup::CountdownFor(int64_t seconds_since_loss) {
  return seconds_since_loss >= kAllowanceSeconds ? 0 : static_cast<int>(kAllowanceSeconds - std::max<int64_t>(0, seconds_since_loss));
}

ui::DialogTemplate NetworkReconnectPopup::Template() {
  ui::DialogTemplate t;
  t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::DS_SETFONT;
  t.ex_style = ui::WS_EX_TOPMOST;
  t.cx = 212, t.cy = 95;
  t.title = "Zovizuvo\u2122";
  t.point_size = 8;
  t.font_face = "@Microsoft JhengHei UI";
  auto item = [](uint16_t cls, ui::DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, int id, const char* text) {
    ui::DialogItemTemplate i;
    i.class_ordinal = cls;
    i.style = style | ui::WS_VISIBLE;
    i.x = x, i.y = y, i.cx = cx, i.cy = cy;
    i.id = static_cast<uint32_t>(id);
    i.text = text;
    return i;
  };
  t.items = {item(0x80, ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, 117, 65, 88, 19, kEndSession, "End Session (200)"),
             item(0x82, ui::SS_LEFT, 57, 27, 142, 19, kMessage, "      Waiting for network to reconnect"),
             // The icon is drawn by the popup: the statics here show text only.
             item(0x82, ui::SS_OWNERDRAW, 25, 23, 16, 15, kIcon, "")};
  return t;
}

ui::HWND NetworkReconnectPopup::ShowNetworkReconnectPopup(void* instance, ui::HWND parent, int, int, bool counting,
                                                          int countdown) {
  {
    std::lock_guard<std::mutex> g(Cur().mu);
    if (Cur().popup && Cur().popup->dialog_ && ui::IsWindow(Cur().popup->dialog_)) return Cur().popup->dialog_.load();
  }
  instance_ = instance;
  parent_ = parent;
  button_text_ = Lang(173, "End Session");
  counting_ = counting;
  countdown_ = countdown;
  message_text_ = Lang(172, "Waiting for network to Reconnect");
  icon_ = ui::LoadIconResource(kIconId, instance ? *static_cast<const ui::ResourceTable*>(instance) : ViewerResources());
  dialog_ = ui::CreateDialogIndirectParam(instance, Template(), parent, NetworkReconnectPopupProc,
                                          reinterpret_cast<ui::LPARAM>(this));
  if (!dialog_) return nullptr;
  CenterNetworkReconnectPopup();
  ui::ShowWindow(dialog_, ui::SW_SHOW);
  return dialog_.load();
}

void NetworkReconnectPopup::CenterNetworkReconnectPopup() {
  const ui::HWND dialog = dialog_.load();
  if (!dialog) return;
  ui::RECT c{}, w{};
  ui::GetClientRect(parent_, &c);
  ui::GetWindowRect(dialog, &w);
  ui::POINT p{(c.right - w.Width()) / 2, (c.bottom - w.Height()) / 2};
  if (parent_) ui::ClientToScreen(parent_, &p);
  ui::SetWindowPos(dialog, parent_, p.x, p.y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
}

void NetworkReconnectPopup::End() {
  {
    std::lock_guard<std::mutex> g(Cur().mu);
    if (Cur().timer && dialog_) ui::KillTimer(dialog_, kTimerId);
    Cur().timer = 0;
    if (Cur().popup == this) Cur().popup = nullptr;
  }
  if (ui::HWND h = dialog_.exchange(nullptr)) {
    ui::EndDialog(h, result_);
    ui::DestroyWindow(h);
  }
}

void NetworkReconnectPopup::CloseNetworkReconnectPopup() {
  const ui::HWND h = dialog_.load();
  if (h && ui::GetWindowThreadProcessId(h) != ui::GetCurrentThreadId()) {
    ui::PostMessage(h, kMsgClose, 0, 0);
    return;
  }
  End();
}

ui::INT_PTR NetworkReconnectPopup::NetworkReconnectPopupProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_INITDIALOG) {
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
    auto* self = reinterpret_cast<NetworkReconnectPopup*>(lp);
    self->dialog_ = h;
    // An icon static takes the size of its 48-pixel icon.
    if (self->icon_)
      ui::SetWindowPos(ui::GetDlgItem(h, kIcon), nullptr, 0, 0, kIconPixels, kIconPixels,
                       ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::SetDlgItemText(h, kMessage, self->message_text_);
    ui::SetDlgItemText(h, kEndSession, self->button_text_);
    std::lock_guard<std::mutex> g(Cur().mu);
    Cur().popup = self;
    if (self->counting_) {
      Cur().elapsed = 0;
      ui::SetDlgItemText(h, kEndSession, ButtonText(self->button_text_, self->countdown_));
      Cur().timer = ui::SetTimer(h, kTimerId, 1000, nullptr);
    }
    return 0;
  }
  auto* self = reinterpret_cast<NetworkReconnectPopup*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (!self) return 0;
  static const ui::HBRUSH white = ui::CreateSolidBrush(kWhite), blue = ui::CreateSolidBrush(kBlue);
  switch (msg) {
    case kMsgClose:
      self->End();
      return 1;
    case ui::WM_TIMER: {
      if (wp != kTimerId) return 0;
      int left;
      {
        std::lock_guard<std::mutex> g(Cur().mu);
        left = self->countdown_ - ++Cur().elapsed;
        if (left <= 0) {
          ui::KillTimer(h, kTimerId);
          Cur().timer = 0;
        }
      }
      if (left <= 0) {
        ui::PostMessage(h, ui::WM_COMMAND, ui::MAKEWPARAM(kEndSession, 0), 0);
      } else {
        ui::SetDlgItemText(h, kEndSession, ButtonText(self->button_text_, left));
      }
      return 1;
    }
    case ui::WM_COMMAND: {
      self->result_ = ui::LOWORD(wp);
      if (self->result_ == kEndSession) {
        ui::HWND parent = self->parent_;
        self->End();
        // The session window ends the session; a window already gone simply misses the post.
        if (parent) ui::PostMessage(parent, ui::WM_COMMAND, ui::MAKEWPARAM(kEndSessionCommand, 0), 0);
      }
      return 1;
    }
    case ui::WM_ERASEBKGND: {
      ui::RECT c{};
      ui::GetClientRect(h, &c);
      ui::FillRect(reinterpret_cast<ui::HDC>(wp), c, white);
      return 1;
    }
    case ui::WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lp);
      if (!dis || dis->CtlID != static_cast<ui::UINT>(kIcon)) return 0;
      ui::FillRect(dis->hDC, dis->rcItem, white);
      if (const ui::Surface* picture = ui::IconPicture(self->icon_))
        ui::DrawImageAlpha(dis->hDC, dis->rcItem.left, dis->rcItem.top, kIconPixels, kIconPixels, *picture);
      return 1;
    }
    case ui::WM_CTLCOLORDLG:
    case ui::WM_CTLCOLORSTATIC:
      return reinterpret_cast<ui::INT_PTR>(white);
    case ui::WM_CTLCOLORBTN:
      if (reinterpret_cast<ui::HWND>(lp) != ui::GetDlgItem(h, kEndSession)) return reinterpret_cast<ui::INT_PTR>(white);
      // The blue button's text is white: black on that blue is hard to read.
      ui::SetTextColor(reinterpret_cast<ui::HDC>(wp), kWhite);
      return reinterpret_cast<ui::INT_PTR>(blue);
    default:
      return 0;
  }
}

}  // namespace viewer
