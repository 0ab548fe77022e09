#include "viewer/commands/zav_connection_type_dlg.h"

#include <cstdio>
#include <cstring>

#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/dialog_template_parser.h"
#include "platform/ui/image_resources.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/commands/utf8_cut.h"

namespace viewer {
namespace {

constexpr ui::UINT kRefreshMessage = ui::WM_APP + 0x128;  // a notice changed a member: show it
constexpr ui::UINT kCloseMessage = ui::WM_APP + 0x129;
constexpr const char* kEnglishTitle = "%s - Connection Details";

ui::DialogItemTemplate Item(uint16_t cls, ui::DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, int id,
                            const char* text) {
  ui::DialogItemTemplate i;
  i.class_ordinal = cls;
  i.style = style | ui::WS_VISIBLE;
  i.x = x, i.y = y, i.cx = cx, i.cy = cy;
  i.id = static_cast<uint32_t>(id);
  i.text = text;
  return i;
}

std::string Lang(uint16_t id, const char* english) {
  std::string t = GetUiTextTable().TextUtf8(id);
  return t.empty() ? std::string(english) : t;
}

}  // namespace

void ZAVConnectionTypeDlg::CenterConnectionInfoDialog(ui::HWND h) {
  ui::RECT r{};
  ui::GetWindowRect(h, &r);
  const int w = r.Width(), nh = r.Height() - 50;
  base::WriteLog(1, "CONNECTION INFO: nwidth %d  nheight %d", w, nh);
  ui::MONITORINFO mi;
  bool have_area = false;
  if (ui::HMONITOR mon = ui::MonitorFromWindow(h, ui::MONITOR_DEFAULTTONULL)) {
    have_area = ui::GetMonitorInfo(mon, &mi);
    if (have_area)
      base::WriteLog(1, "CONNECTION INFO:GetMonitorInfoA success L %d, R %d, B %d, T %d", mi.rcWork.left,
                     mi.rcWork.right, mi.rcWork.bottom, mi.rcWork.top);
    else
      base::WriteLog(1, "GetMonitorInfoA failed");
  } else {
    base::WriteLog(1, "currentMonitor NULL try 2");
    if (ui::HMONITOR again = ui::MonitorFromWindow(h, ui::MONITOR_DEFAULTTONULL)) {
      have_area = ui::GetMonitorInfo(again, &mi);
      if (have_area)
        base::WriteLog(1, "CONNECTION INFO:GetMonitorInfoA success 2 R %d, L %d, B %d, T %d", mi.rcWork.right,
                       mi.rcWork.left, mi.rcWork.bottom, mi.rcWork.top);
      else
        base::WriteLog(1, "GetMonitorInfoA failed 2");
    } else {
      base::WriteLog(1, "currentMonitor NULL 2");
    }
  }
  if (!have_area) ui::GetMonitorInfo(ui::MonitorFromPoint(ui::POINT{0, 0}, ui::MONITOR_DEFAULTTOPRIMARY), &mi);
  const ui::RECT& a = mi.rcWork;
  const int x = (a.left + a.right) / 2 - w / 2, y = (a.top + a.bottom) / 2 - nh / 2 - 30;
  base::WriteLog(1, "x: %d y: %d  width: %d  height: %d", x, y, w, nh);
  ui::SetWindowPos(h, ui::HWND_NOTOPMOST, x, y, w, nh, ui::SWP_SHOWWINDOW);
}

ui::DialogTemplate ZAVConnectionTypeDlg::Template(const std::optional<std::vector<uint8_t>>& library_template) {
  if (library_template) {
    if (auto parsed = ui::ParseDialogTemplate(*library_template)) return *parsed;
    base::WriteLog(0, "CONNECTION INFO: dialog %d of the language library is not a dialog template; the English one is used",
                   kDialogId);
  }
  ui::DialogTemplate t;
  t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME | ui::DS_SETFONT;
  t.cx = 209, t.cy = 160;
  t.title = "Zovizuvo Connection Details";
  t.point_size = 8;
  t.font_face = "MS Shell Dlg";
  t.items = {Item(0x82, ui::SS_LEFT, 16, 17, 62, 8, 1049, "Connection Type :"),
             Item(0x82, ui::SS_LEFT, 116, 18, 62, 8, kRoute, ""),
             Item(0x82, ui::SS_LEFT, 16, 35, 94, 8, 0xFFFF, "FPS (Frames Per Second) :"),
             Item(0x82, ui::SS_LEFT, 116, 35, 67, 8, kFps, ""),
             Item(0x82, ui::SS_LEFT, 16, 54, 91, 8, 1046, "Screen Resolution :"),
             Item(0x82, ui::SS_LEFT, 116, 55, 62, 8, kResolution, ""),
             Item(0x82, ui::SS_LEFT, 16, 72, 59, 8, 0xFFFF, "Session Duration :"),
             Item(0x82, ui::SS_LEFT, 116, 73, 73, 8, kDuration, ""),
             Item(0x82, ui::SS_LEFT, 17, 89, 56, 8, 0xFFFF, "Encoder Type :"),
             Item(0x82, ui::SS_LEFT, 116, 89, 83, 8, kCodec, ""),
             Item(0x80, ui::BS_DEFPUSHBUTTON | ui::WS_TABSTOP, 141, 103, 59, 18, ui::IDOK, "OK")};
  return t;
}

std::string ZAVConnectionTypeDlg::FormatDuration(double d) {
  long long h = 0, m = 0, s = 0;
  const auto whole = static_cast<long long>(d);
  if (d < 60) {
    s = whole;
  } else if (d < 3600) {
    m = static_cast<long long>(d / 60);
    s = whole - 60 * m;
  } else {
    h = static_cast<long long>(d / 3600);
    m = static_cast<long long>(d / 60) - 60 * h;
    s = whole - 3600 * h - 60 * m;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", h, m, s);
  return buf;
}

std::string ZAVConnectionTypeDlg::Title(const std::string& text124, const std::string& title_text) {
  auto single_s = [](const std::string& t) {
    const size_t first = t.find("%s");
    return first != std::string::npos && t.find("%s", first + 2) == std::string::npos;
  };
  const std::string pattern = single_s(text124) ? text124 : kEnglishTitle;
  const size_t at = pattern.find("%s");
  return CutUtf8ToUtf16Units(pattern.substr(0, at) + title_text + pattern.substr(at + 2), kTitleUnits);
}

ConnectionInfoRecord MakeConnectionInfoRecord(const std::string& connection_type, int32_t width, int32_t height,
                                              int32_t reserved1, int32_t reserved2, double duration,
                                              const std::string& codec) {
  ConnectionInfoRecord r;
  std::snprintf(r.connection_type, sizeof r.connection_type, "%s", connection_type.c_str());
  r.width = width;
  r.height = height;
  r.reserved1 = reserved1;
  r.reserved2 = reserved2;
  r.duration = duration;
  std::snprintf(r.codec, sizeof r.codec, "%s", codec.c_str());
  return r;
}

std::string ZAVConnectionTypeDlg::RouteText(const std::string& type) {
  if (type == "UDP CONNECTION") return Lang(125, "UDP Connection");
  if (type == "TCP CONNECTION") return Lang(112, "TCP Connection");
  if (type == "LAN CONNECTION") return Lang(113, "LAN Connection");
  return {};
}

void ZAVConnectionTypeDlg::ShowConnectionInfoDialog(void* instance, ui::HWND parent, const ConnectionInfoRecord& r,
                                                    const std::string& host_description, bool hostdesc_unicode) {
  title_ = hostdesc_unicode ? "Zovizuvo\u2122" : host_description;
  {
    std::lock_guard<std::mutex> g(mu_);
    connection_type_.assign(r.connection_type, strnlen(r.connection_type, sizeof r.connection_type));
  }
  width_ = r.width;
  height_ = r.height;
  duration_ = r.duration;
  codec_.assign(r.codec, strnlen(r.codec, sizeof r.codec));
  module_ = instance ? static_cast<const ui::ResourceTable*>(instance) : &ViewerResources();
  std::optional<std::vector<uint8_t>> localised;
  if (auto library = GetLanguageLibrary()) localised = LoadDialogTemplate(*library, kDialogId);
  ui::DialogBoxIndirectParam(instance, Template(localised), parent, ConnectionInfoDialogProc,
                             reinterpret_cast<ui::LPARAM>(this));
  dialog_.store(nullptr);
}

void ZAVConnectionTypeDlg::CloseConnectionInfoDialog() {
  if (ui::HWND h = dialog_.load()) {
    base::WriteLog(1, "ZAVConnectionTypeDlg::CloseConnectionInfoDialog is called");
    ui::PostMessage(h, kCloseMessage, 0, 0);
  }
}

void ZAVConnectionTypeDlg::UpdateConnectionTypeToDlg(const std::string& type) {
  {
    std::lock_guard<std::mutex> g(mu_);
    connection_type_ = type.substr(0, 19);
  }
  if (ui::HWND h = dialog_.load()) ui::PostMessage(h, kRefreshMessage, 0, 0);
  base::WriteLog(1, "UpdateConnectionTypeToDlg: %s", type.c_str());
}

void ZAVConnectionTypeDlg::UpdateFPSToDlg(int fps) {
  fps_.store(fps);
  if (ui::HWND h = dialog_.load()) ui::PostMessage(h, kRefreshMessage, 0, 0);
}

void ZAVConnectionTypeDlg::Refresh(ui::HWND h) {
  std::string type;
  {
    std::lock_guard<std::mutex> g(mu_);
    type = connection_type_;
  }
  // An unknown route leaves the field as it was.
  if (const std::string route = RouteText(type); !route.empty()) ui::SetDlgItemText(h, kRoute, route);
  ui::SetDlgItemText(h, kFps, std::to_string(fps_.load()));
}

ui::INT_PTR ZAVConnectionTypeDlg::ConnectionInfoDialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_INITDIALOG) {
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
    auto* self = reinterpret_cast<ZAVConnectionTypeDlg*>(lp);
    self->dialog_.store(h);
    CenterConnectionInfoDialog(h);
    if (self->module_)
      if (ui::HICON icon = ui::LoadIconResource(kIconId, *self->module_))
        ui::SendMessage(h, ui::WM_SETICON, ui::ICON_SMALL, reinterpret_cast<ui::LPARAM>(icon));
    self->elapsed_ = self->duration_;
    ui::SetWindowText(h, Title(GetUiTextTable().TextUtf8(124), self->title_));
    ui::SetDlgItemText(h, kCodec, self->codec_ == "H264" ? "H264" : "H265");
    ui::SetDlgItemText(h, kResolution, std::to_string(self->width_) + "*" + std::to_string(self->height_));
    ui::SetDlgItemText(h, kDuration, FormatDuration(self->duration_));
    self->Refresh(h);
    ui::SetTimer(h, kTimerId, 1000, nullptr);
    return 1;
  }
  auto* self = reinterpret_cast<ZAVConnectionTypeDlg*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (!self) return 0;
  static const ui::HBRUSH brush = ui::CreateSolidBrush(kBackground);
  switch (msg) {
    case ui::WM_TIMER:
      if (wp != kTimerId) return 0;
      self->elapsed_ += 1;
      ui::SetDlgItemText(h, kDuration, FormatDuration(self->elapsed_));
      return 1;
    case kRefreshMessage:
      self->Refresh(h);
      return 1;
    case kCloseMessage:
      ui::EndDialog(h, 0);
      return 1;
    case ui::WM_COMMAND:
      if (ui::LOWORD(wp) != ui::IDOK) return 0;
      ui::EndDialog(h, 0);
      return 1;
    case ui::WM_CLOSE:
      ui::EndDialog(h, 0);
      return 1;
    case ui::WM_NCDESTROY:
      self->dialog_.store(nullptr);
      return 0;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::FillRect(dc, ui::RECT{0, 0, 1024, 1024}, brush);
      ui::EndPaint(h, &ps);
      return 0;
    }
    case ui::WM_CTLCOLORBTN:
    case ui::WM_CTLCOLORDLG:
    case ui::WM_CTLCOLORSTATIC:
      ui::SetBkColor(reinterpret_cast<ui::HDC>(wp), kBackground);
      return reinterpret_cast<ui::INT_PTR>(brush);
    default:
      return 0;
  }
}

}  // namespace viewer
