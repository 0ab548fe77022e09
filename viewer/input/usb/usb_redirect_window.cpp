#include "viewer/input/usb/usb_redirect_window.h"

#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/list_box.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/ui.h"

namespace viewer::usb {
namespace {

constexpr ui::UINT_PTR kRefreshTimer = 1;
constexpr ui::UINT kRefreshMs = 100;
constexpr int kDpi = 96;
constexpr int kShareArrowImage = 783, kUnshareArrowImage = 784, kDeviceImage = 786, kAutoOnImage = 791,
              kAutoOffImage = 792, kDeviceAutoImage = 793, kLocalHeaderImage = 781, kRemoteHeaderImage = 782;
constexpr int kHeaderIcon = 48;
constexpr int kToggleMargin = 28;  // the toggle's right edge before the row's
constexpr ui::COLORREF kBoxFrame = ui::RGB(131, 136, 145);
constexpr char kEnableAuto[] = "Enable Auto Redirect", kDisableAuto[] = "Disable Auto Redirect";
constexpr ui::COLORREF kSelectedRow = ui::RGB(229, 242, 255), kSubtitle = ui::RGB(92, 104, 108),
                       kGreyText = ui::RGB(109, 109, 109), kWhite = ui::RGB(255, 255, 255), kBlack = 0;

ui::DialogItemTemplate ListItem(int id, int16_t x) {
  ui::DialogItemTemplate i;
  i.class_ordinal = 0x83;
  i.style = ui::WS_CHILD | ui::WS_VISIBLE | ui::LBS_NOTIFY | ui::LBS_OWNERDRAWFIXED | ui::LBS_NOINTEGRALHEIGHT;
  i.x = x, i.y = 47, i.cx = 222, i.cy = 157;
  i.id = static_cast<uint32_t>(id);
  return i;
}

ui::Font PointFont(int points, int weight) {
  ui::Font f;
  f.face = "Segoe UI";
  f.height = -(points * kDpi + 36) / 72;
  f.weight = weight;
  return f;
}

}  // namespace

ui::DialogTemplate UsbRedirectDialogTemplate() {
  ui::DialogTemplate t;
  t.style = ui::DS_SETFONT | ui::DS_MODALFRAME | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU;
  t.cx = 509;
  t.cy = 222;
  t.title = "USB Redirection";
  t.point_size = 8;
  t.font_face = "MS Shell Dlg";
  t.items = {ListItem(kUsbLocalList, 10), ListItem(kUsbRemoteList, 277)};
  return t;
}

bool UsbRedirectWindow::Shown::operator==(const Shown& o) const {
  auto same = [](const std::vector<RedirectDeviceRecord>& a, const std::vector<RedirectDeviceRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].bus_id != b[i].bus_id || a[i].product_name != b[i].product_name) return false;
    return true;
  };
  return same(local, o.local) && same(remote, o.remote) && local_selection == o.local_selection &&
         same(held, o.held) && remote_selection == o.remote_selection && shared == o.shared && greyed == o.greyed &&
         auto_on == o.auto_on && visible == o.visible && loader == o.loader && enabled == o.enabled;
}

UsbRedirectWindow::UsbRedirectWindow(UsbRedirectDialog& rules, const ui::ResourceTable* images, ui::HWND owner,
                                     Texts texts)
    : rules_(rules), images_(images), texts_(std::move(texts)) {
  if (images_) {
    device_auto_ = ui::LoadPngResource(kDeviceAutoImage, "PNG", *images_);
    local_header_ = ui::LoadPngResource(kLocalHeaderImage, "BITMAP", *images_);
    remote_header_ = ui::LoadPngResource(kRemoteHeaderImage, "BITMAP", *images_);
    share_ = ui::LoadPngResource(kShareArrowImage, "PNG", *images_);
    unshare_ = ui::LoadPngResource(kUnshareArrowImage, "PNG", *images_);
    device_ = ui::LoadPngResource(kDeviceImage, "PNG", *images_);
    auto_on_ = ui::LoadPngResource(kAutoOnImage, "PNG", *images_);
    auto_off_ = ui::LoadPngResource(kAutoOffImage, "PNG", *images_);
  }
  ui::RegisterDialogClasses();
  window_ = ui::CreateDialogIndirectParam(nullptr, UsbRedirectDialogTemplate(), owner, UsbRedirectionDialog,
                                          reinterpret_cast<ui::LPARAM>(this));
  if (!window_) return;
  // Centred on the owner, its top 70 pixels below the owner's bottom edge.
  if (owner) {
    ui::RECT o, r;
    ui::GetWindowRect(owner, &o);
    ui::GetWindowRect(window_, &r);
    ui::SetWindowPos(window_, nullptr, o.left + (o.Width() - r.Width()) / 2, o.bottom + 70, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  }
  ui::ShowWindow(window_, ui::SW_SHOW);
}

UsbRedirectWindow::~UsbRedirectWindow() {
  loader_.HideConnectingGif();
  if (window_) ui::DestroyWindow(window_);
}

std::string UsbRedirectWindow::Text(int number, const char* fallback) const {
  std::string t = texts_ ? texts_(number) : std::string();
  return t.empty() ? fallback : t;
}

ui::INT_PTR UsbRedirectWindow::UsbRedirectionDialog(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_MEASUREITEM) {
    // Asked by each list as it is made, before the dialog is initialised.
    reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lp)->itemHeight = static_cast<ui::UINT>(UsbRedirectDialog::RowHeight(kDpi));
    return 1;
  }
  if (msg == ui::WM_INITDIALOG) {
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
    reinterpret_cast<UsbRedirectWindow*>(lp)->OnInit(h);
    return 0;
  }
  auto* self = reinterpret_cast<UsbRedirectWindow*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (!self) return 0;
  switch (msg) {
    case ui::WM_PAINT: self->OnPaint(); return 1;
    case ui::WM_DRAWITEM: self->OnDrawItem(*reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lp)); return 1;
    case ui::WM_TIMER:
      // The session closes the dialog from its own threads through the rules.
      if (!self->rules_.visible() && ui::IsWindowVisible(h)) {
        if (self->rules_.ended()) ui::EndDialog(h, 1062);
        else ui::ShowWindow(h, ui::SW_HIDE);
      }
      if (self->Read() != self->shown_) self->Refresh();
      return 1;
    case ui::WM_MOUSEMOVE: {
      // The hand over an arrow that can be clicked now.
      const int x = ui::GET_X_LPARAM(lp), y = ui::GET_Y_LPARAM(lp);
      auto inside = [x, y](const ui::RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
      const bool live = (inside(self->share_arrow()) && !self->rules_.share_arrow_grey()) ||
                        (inside(self->unshare_arrow()) && !self->rules_.unshare_arrow_grey());
      ui::SetCursor(ui::LoadCursor(nullptr, live ? ui::IDC_HAND : ui::IDC_ARROW));
      return 1;
    }
    case ui::WM_LBUTTONDOWN: self->OnClick(ui::GET_X_LPARAM(lp), ui::GET_Y_LPARAM(lp)); return 1;
    case ui::WM_COMMAND:
      if (ui::HIWORD(wp) == ui::LBN_SELCHANGE) {
        const int row = static_cast<int>(ui::SendMessage(reinterpret_cast<ui::HWND>(lp), ui::LB_GETCURSEL, 0, 0));
        if (ui::LOWORD(wp) == kUsbLocalList) self->rules_.SelectLocal(row);
        if (ui::LOWORD(wp) == kUsbRemoteList) self->rules_.SelectRemote(row);
        self->Refresh();
        return 1;
      }
      if (ui::LOWORD(wp) == ui::IDCANCEL || ui::LOWORD(wp) == 1062) {
        self->rules_.Close(false);
        ui::ShowWindow(h, ui::SW_HIDE);
        return 1;
      }
      return 0;
    case ui::WM_DESTROY:
      ui::KillTimer(h, kRefreshTimer);
      if (self->tip_) ui::DestroyWindow(self->tip_);
      self->tip_ = nullptr;
      return 0;
    default: return 0;
  }
}

void UsbRedirectWindow::OnInit(ui::HWND h) {
  window_ = h;
  ui::SetWindowText(h, Text(198, "USB Redirection"));
  ui::HWND remote = ui::GetDlgItem(h, kUsbRemoteList);
  remote_home_ = ListRect(kUsbRemoteList);
  // The toggle's tooltip: its text is set while the pointer is over the toggle, empty elsewhere.
  tip_ = ui::CreateToolTipWindow(remote);
  if (tip_) {
    ui::TOOLINFO ti;
    ti.hwnd = remote;
    ti.uId = reinterpret_cast<ui::UINT_PTR>(remote);
    ui::SendMessage(tip_, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&ti));
  }
  // After the tooltip's own hook, so both see the list's messages.
  ui::SetWindowLongPtr(remote, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  remote_proc_ = reinterpret_cast<ui::WNDPROC>(
      ui::SetWindowLongPtr(remote, ui::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&RemoteListSubclassProc)));
  ui::SetTimer(h, kRefreshTimer, kRefreshMs, nullptr);
  Refresh();
}

ui::RECT UsbRedirectWindow::toggle_rect() const {
  ui::HWND remote = ui::GetDlgItem(window_, kUsbRemoteList);
  ui::RECT row{};
  if (ui::SendMessage(remote, ui::LB_GETITEMRECT, 1, reinterpret_cast<ui::LPARAM>(&row)) == ui::LB_ERR) return {};
  const ui::Surface* toggle = shown_.auto_on ? auto_on_.get() : auto_off_.get();
  const int w = toggle ? toggle->width() : 18, ht = toggle ? toggle->height() : 22;
  const int right = row.right - kToggleMargin, top = row.top + (row.Height() - ht) / 2;
  return ui::RECT{right - w, top, right, top + ht};
}

void UsbRedirectWindow::SetTipText(const std::string& text) {
  if (text == tip_text_ || !tip_) return;
  tip_text_ = text;
  ui::TOOLINFO ti;
  ti.hwnd = ui::GetDlgItem(window_, kUsbRemoteList);
  ti.uId = reinterpret_cast<ui::UINT_PTR>(ti.hwnd);
  ti.text = text;
  ui::SendMessage(tip_, ui::TTM_UPDATETIPTEXT, 0, reinterpret_cast<ui::LPARAM>(&ti));
}

ui::LRESULT UsbRedirectWindow::RemoteListSubclassProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* self = reinterpret_cast<UsbRedirectWindow*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (!self) return ui::DefWindowProc(h, msg, wp, lp);
  return self->OnRemoteList(h, msg, wp, lp);
}

ui::LRESULT UsbRedirectWindow::OnRemoteList(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg != ui::WM_MOUSEMOVE && msg != ui::WM_LBUTTONDOWN)
    return remote_proc_ ? ui::CallWindowProc(remote_proc_, h, msg, wp, lp) : ui::DefWindowProc(h, msg, wp, lp);
  const int x = ui::GET_X_LPARAM(lp), y = ui::GET_Y_LPARAM(lp);
  const ui::RECT t = toggle_rect();
  const bool on_toggle = shown_.visible && !shown_.remote.empty() && x >= t.left && x < t.right && y >= t.top &&
                         y < t.bottom;
  const auto row = static_cast<int>(ui::SendMessage(h, ui::LB_ITEMFROMPOINT, 0, lp));
  const bool header = (row & 0xFFFF) == 0 && (row >> 16) == 0;
  switch (msg) {
    case ui::WM_MOUSEMOVE:
      if (header) {
        SetTipText("");
        break;
      }
      if (on_toggle) ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_HAND));
      SetTipText(on_toggle ? (shown_.auto_on ? kDisableAuto : kEnableAuto) : "");
      break;
    case ui::WM_LBUTTONDOWN:
      if (header) return 0;  // the host's row is no choice
      if (on_toggle) {
        ui::SendMessage(h, ui::LB_SETCURSEL, 1, 0);
        rules_.SelectRemote(1);
        rules_.ClickRemoteToggle(1);
        shown_.auto_on = rules_.auto_redirect_on();
        SetTipText(shown_.auto_on ? kDisableAuto : kEnableAuto);
        Refresh();
        return 0;
      }
      break;
    default:
      break;
  }
  return remote_proc_ ? ui::CallWindowProc(remote_proc_, h, msg, wp, lp) : ui::DefWindowProc(h, msg, wp, lp);
}

void UsbRedirectWindow::PlaceHeldBox() {
  ui::HWND remote = ui::GetDlgItem(window_, kUsbRemoteList);
  if (shown_.held.empty()) {
    held_box_ = {};
    ui::SetWindowPos(remote, nullptr, remote_home_.left, remote_home_.top, remote_home_.Width(), remote_home_.Height(),
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    return;
  }
  const DialogRect home{remote_home_.left, remote_home_.top, remote_home_.right, remote_home_.bottom};
  const DialogRect box = UsbRedirectDialog::HeldBox(home, UsbRedirectDialog::RowHeight(kDpi), shown_.held.size());
  const DialogRect below = UsbRedirectDialog::RemoteListBelowBox(home, box);
  held_box_ = ui::RECT{box.left, box.top, box.right, box.bottom};
  ui::SetWindowPos(remote, nullptr, below.left, below.top, below.width(), std::max(0, below.height()),
                   ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void UsbRedirectWindow::DrawHeldBox(ui::HDC dc) {
  if (shown_.held.empty()) return;
  const ui::RECT& b = held_box_;
  ui::FillRect(dc, ui::RECT{b.left, b.top, b.right, b.top + 1}, kBoxFrame);
  ui::FillRect(dc, ui::RECT{b.left, b.bottom - 1, b.right, b.bottom}, kBoxFrame);
  ui::FillRect(dc, ui::RECT{b.left, b.top, b.left + 1, b.bottom}, kBoxFrame);
  ui::FillRect(dc, ui::RECT{b.right - 1, b.top, b.right, b.bottom}, kBoxFrame);
  const int row = UsbRedirectDialog::RowHeight(kDpi);
  int top = b.top;
  for (const RedirectDeviceRecord& d : shown_.held) {
    // The holder (the other host), then the device it holds.
    ui::RECT holder{b.left + 10, top, b.right - 4, top + row};
    ui::SelectFont(dc, PointFont(10, 400));
    ui::SetTextColor(dc, kBlack);
    ui::DrawText(dc, d.holder, &holder, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_VCENTER);
    top += row;
    DrawImage(dc, device_.get(), b.left + 2, top + (row - 30) / 2, false);
    const int mid = top + row / 2;
    ui::RECT name{b.left + 30 + 4, top + 2, b.right - 4, mid};
    ui::SelectFont(dc, PointFont(9, 700));
    ui::DrawText(dc, d.product_name, &name, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_BOTTOM);
    ui::RECT vendor{b.left + 30 + 4, mid, b.right - 4, top + row - 2};
    ui::SelectFont(dc, PointFont(7, 400));
    ui::DrawText(dc, d.vendor_name, &vendor, ui::DT_LEFT | ui::DT_SINGLELINE);
    top += row;
  }
}

UsbRedirectWindow::Shown UsbRedirectWindow::Read() {
  Shown s;
  s.local = rules_.local_row_records();
  s.remote = rules_.remote_row_records();
  s.local_selection = rules_.local_selection();
  s.remote_selection = rules_.remote_selection();
  s.shared = rules_.shared();
  s.greyed = rules_.greyed();
  s.auto_on = rules_.auto_redirect_on();
  s.visible = !rules_.remote_rows().empty();
  s.loader = rules_.loader_shown();
  s.enabled = rules_.enabled();
  s.held = rules_.held_devices();
  return s;
}

void UsbRedirectWindow::Refresh() {
  if (!window_) return;
  const Shown before = shown_;
  shown_ = Read();
  if (shown_.held.size() != before.held.size() || held_box_.Width() == 0) PlaceHeldBox();
  // The loader over the remote list while a binding runs; the window takes no input meanwhile.
  ui::HWND remote_list = ui::GetDlgItem(window_, kUsbRemoteList);
  if (shown_.loader && !loader_.dialog()) loader_.ShowConnectingGif(images_, remote_list, true);
  if (!shown_.loader && loader_.dialog()) loader_.HideConnectingGif();
  ui::EnableWindow(window_, shown_.enabled && !shown_.loader);
  const std::vector<std::string> remote_rows = rules_.remote_rows();
  host_description_ = remote_rows.empty() ? std::string() : remote_rows.front();
  ui::HWND local = ui::GetDlgItem(window_, kUsbLocalList), remote = ui::GetDlgItem(window_, kUsbRemoteList);
  ui::SendMessage(local, ui::LB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < shown_.local.size(); ++i) {
    const auto row = ui::SendMessage(local, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(shown_.local[i].product_name.c_str()));
    ui::SendMessage(local, ui::LB_SETITEMDATA, static_cast<ui::WPARAM>(row), static_cast<ui::LPARAM>(i));
  }
  ui::SendMessage(local, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(shown_.local_selection), 0);
  ui::SendMessage(remote, ui::LB_RESETCONTENT, 0, 0);
  if (shown_.visible) {
    // The header row (item data -1), then the shared device (0).
    ui::SendMessage(remote, ui::LB_SETITEMDATA, static_cast<ui::WPARAM>(ui::SendMessage(remote, ui::LB_ADDSTRING, 0,
                    reinterpret_cast<ui::LPARAM>(host_description_.c_str()))), -1);
    if (!shown_.remote.empty())
      ui::SendMessage(remote, ui::LB_SETITEMDATA, static_cast<ui::WPARAM>(ui::SendMessage(remote, ui::LB_ADDSTRING, 0,
                      reinterpret_cast<ui::LPARAM>(shown_.remote.front().product_name.c_str()))), 0);
  }
  ui::SendMessage(remote, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(shown_.remote_selection), 0);
  ui::InvalidateRect(window_, nullptr, false);
}

ui::RECT UsbRedirectWindow::ListRect(int id) const {
  ui::RECT r;
  ui::HWND list = ui::GetDlgItem(window_, id);
  ui::GetWindowRect(list, &r);
  ui::POINT tl{r.left, r.top};
  ui::ScreenToClient(window_, &tl);
  return ui::RECT{tl.x, tl.y, tl.x + r.Width(), tl.y + r.Height()};
}

ui::RECT UsbRedirectWindow::share_arrow() const {
  ui::RECT c;
  ui::GetClientRect(window_, &c);
  const ui::RECT l = ListRect(kUsbLocalList);
  const DialogRect a = UsbRedirectDialog::ShareArrow(DialogRect{l.left, l.top, l.right, l.bottom}, c.right);
  return ui::RECT{a.left, a.top, a.right, a.bottom};
}

ui::RECT UsbRedirectWindow::unshare_arrow() const {
  ui::RECT c;
  ui::GetClientRect(window_, &c);
  const ui::RECT l = ListRect(kUsbLocalList);
  const DialogRect a = UsbRedirectDialog::UnshareArrow(DialogRect{l.left, l.top, l.right, l.bottom}, c.right);
  return ui::RECT{a.left, a.top, a.right, a.bottom};
}

void UsbRedirectWindow::DrawImage(ui::HDC dc, const ui::Surface* image, int x, int y, bool grey) {
  if (!image) return;
  if (!grey) {
    ui::DrawImageAlpha(dc, x, y, image->width(), image->height(), *image);
    return;
  }
  ui::Surface g(*image);
  const size_t n = static_cast<size_t>(g.stride()) * static_cast<size_t>(g.height());
  const std::vector<uint8_t> grey_bits = UsbRedirectDialog::MakeGrayBitmap(std::vector<uint8_t>(g.bits(), g.bits() + n));
  std::copy(grey_bits.begin(), grey_bits.end(), g.bits());
  ui::DrawImageAlpha(dc, x, y, g.width(), g.height(), g);
}

void UsbRedirectWindow::OnPaint() {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(window_, &ps);
  ui::RECT c;
  ui::GetClientRect(window_, &c);
  ui::FillRect(dc, c, kWhite);
  ui::SetBkMode(dc, ui::TRANSPARENT);
  // Each list's header in the band above it: the title, and a line saying what the list holds.
  // Each list's header in the band above it: its icon, the title, and a line saying what the list holds.
  const struct {
    int list;
    std::string title, subtitle;
    const ui::Surface* icon;
  } headers[] = {{kUsbLocalList, Text(194, "LOCAL"), Text(195, "USB device available"), local_header_.get()},
                 {kUsbRemoteList, Text(196, "REMOTE"), Text(197, "Shared USB device (maximum 1 device)"),
                  remote_header_.get()}};
  for (const auto& hd : headers) {
    const ui::RECT l = hd.list == kUsbRemoteList ? remote_home_ : ListRect(hd.list);
    const int band = held_box_.Width() > 0 && hd.list == kUsbRemoteList ? held_box_.top : l.top;
    const int icon_top = (band - kHeaderIcon) / 2;
    if (hd.icon) DrawImage(dc, hd.icon, l.left, icon_top, false);
    const int text_left = l.left + kHeaderIcon + 4;
    ui::RECT title{text_left, 4, l.right - 4, band / 2};
    ui::SelectFont(dc, PointFont(12, 600));
    ui::SetTextColor(dc, kBlack);
    ui::DrawText(dc, hd.title, &title, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_VCENTER);
    ui::RECT sub{text_left, band / 2, l.right - 4, band - 4};
    ui::SelectFont(dc, PointFont(10, 600));
    ui::SetTextColor(dc, kSubtitle);
    ui::DrawText(dc, hd.subtitle, &sub, ui::DT_LEFT | ui::DT_WORDBREAK);
  }
  DrawHeldBox(dc);
  const ui::RECT s = share_arrow(), u = unshare_arrow();
  DrawImage(dc, share_.get(), s.left, s.top, rules_.share_arrow_grey());
  DrawImage(dc, unshare_.get(), u.left, u.top, rules_.unshare_arrow_grey());
  ui::EndPaint(window_, &ps);
}

void UsbRedirectWindow::OnDrawItem(const ui::DRAWITEMSTRUCT& dis) {
  ui::HDC dc = dis.hDC;
  const ui::RECT& r = dis.rcItem;
  const bool remote = dis.CtlID == kUsbRemoteList;
  const auto data = static_cast<int>(static_cast<intptr_t>(dis.itemData));
  ui::SetBkMode(dc, ui::TRANSPARENT);
  if (remote && data == -1) {
    ui::FillRect(dc, r, kWhite);
    ui::RECT t{r.left + 10, r.top, r.right, r.bottom};
    ui::SelectFont(dc, PointFont(10, 400));
    ui::SetTextColor(dc, shown_.greyed ? kGreyText : kBlack);
    ui::DrawText(dc, host_description_, &t, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_VCENTER);
    return;
  }
  const std::vector<RedirectDeviceRecord>& records = remote ? shown_.remote : shown_.local;
  if (data < 0 || static_cast<size_t>(data) >= records.size()) return;
  const RedirectDeviceRecord& rec = records[static_cast<size_t>(data)];
  const bool selected = (dis.itemState & ui::ODS_SELECTED) != 0 || (remote && shown_.remote_selection > 0);
  ui::FillRect(dc, r, selected ? kSelectedRow : kWhite);
  const int icon = 30;
  const ui::Surface* device = remote && shown_.auto_on && device_auto_ ? device_auto_.get() : device_.get();
  DrawImage(dc, device, r.left + 4, r.top + (r.Height() - icon) / 2, false);
  const ui::COLORREF text = remote && shown_.greyed ? kGreyText : kBlack;
  const int mid = r.top + r.Height() / 2;
  ui::RECT name{r.left + icon + 10, r.top + 2, r.right - 40, mid};
  ui::SelectFont(dc, PointFont(9, 700));
  ui::SetTextColor(dc, text);
  ui::DrawText(dc, rec.product_name, &name, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_BOTTOM);
  ui::RECT vendor{r.left + icon + 10, mid, r.right - 40, r.bottom - 2};
  ui::SelectFont(dc, PointFont(7, 400));
  ui::DrawText(dc, rec.vendor_name, &vendor, ui::DT_LEFT | ui::DT_SINGLELINE);
  if (remote) {
    const ui::Surface* toggle = shown_.auto_on ? auto_on_.get() : auto_off_.get();
    if (toggle)
      DrawImage(dc, toggle, r.right - kToggleMargin - toggle->width(), r.top + (r.Height() - toggle->height()) / 2, false);
  }
}

void UsbRedirectWindow::OnClick(int x, int y) {
  auto inside = [x, y](const ui::RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
  if (inside(share_arrow())) rules_.ClickShareArrow();
  else if (inside(unshare_arrow())) rules_.ClickUnshareArrow();
  else return;
  Refresh();
}

}  // namespace viewer::usb
