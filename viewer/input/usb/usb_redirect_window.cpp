#include "viewer/input/usb/usb_redirect_window.h"

#include <algorithm>

#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/list_box.h"
#include "platform/ui/ui.h"

namespace viewer::usb {
namespace {

constexpr ui::UINT_PTR kRefreshTimer = 1;
constexpr ui::UINT kRefreshMs = 100;
constexpr int kDpi = 96;
constexpr int kShareArrowImage = 783, kUnshareArrowImage = 784, kDeviceImage = 786, kAutoOnImage = 791,
              kAutoOffImage = 792;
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
         remote_selection == o.remote_selection && shared == o.shared && greyed == o.greyed && auto_on == o.auto_on &&
         visible == o.visible;
}

UsbRedirectWindow::UsbRedirectWindow(UsbRedirectDialog& rules, const ui::ResourceTable* images, ui::HWND owner)
    : rules_(rules), images_(images) {
  if (images_) {
    share_ = ui::LoadPngResource(kShareArrowImage, "PNG", *images_);
    unshare_ = ui::LoadPngResource(kUnshareArrowImage, "PNG", *images_);
    device_ = ui::LoadPngResource(kDeviceImage, "PNG", *images_);
    auto_on_ = ui::LoadPngResource(kAutoOnImage, "PNG", *images_);
    auto_off_ = ui::LoadPngResource(kAutoOffImage, "PNG", *images_);
  }
  ui::RegisterDialogClasses();
  window_ = ui::CreateDialogIndirectParam(nullptr, UsbRedirectDialogTemplate(), owner, DialogProc,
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
  if (window_) ui::DestroyWindow(window_);
}

ui::INT_PTR UsbRedirectWindow::DialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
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
      if (!self->rules_.visible() && ui::IsWindowVisible(h)) ui::ShowWindow(h, ui::SW_HIDE);
      if (self->Read() != self->shown_) self->Refresh();
      return 1;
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
      return 0;
    default: return 0;
  }
}

void UsbRedirectWindow::OnInit(ui::HWND h) {
  window_ = h;
  ui::SetTimer(h, kRefreshTimer, kRefreshMs, nullptr);
  Refresh();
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
  return s;
}

void UsbRedirectWindow::Refresh() {
  if (!window_) return;
  shown_ = Read();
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
  const struct {
    int list;
    const char* title;
    const char* subtitle;
  } headers[] = {{kUsbLocalList, "LOCAL", "USB device available"},
                 {kUsbRemoteList, "REMOTE", "Shared USB device (maximum 1 device)"}};
  for (const auto& hd : headers) {
    const ui::RECT l = ListRect(hd.list);
    ui::RECT title{l.left + 4, 4, l.right - 4, l.top / 2};
    ui::SelectFont(dc, PointFont(12, 600));
    ui::SetTextColor(dc, kBlack);
    ui::DrawText(dc, hd.title, &title, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_VCENTER);
    ui::RECT sub{l.left + 4, l.top / 2, l.right - 4, l.top - 4};
    ui::SelectFont(dc, PointFont(10, 600));
    ui::SetTextColor(dc, kSubtitle);
    ui::DrawText(dc, hd.subtitle, &sub, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_VCENTER);
  }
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
  DrawImage(dc, device_.get(), r.left + 4, r.top + (r.Height() - icon) / 2, false);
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
    if (toggle) DrawImage(dc, toggle, r.right - 28 - toggle->width(), r.top + (r.Height() - toggle->height()) / 2, false);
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
