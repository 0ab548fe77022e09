#include "viewer/windows/window_frame_handler.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/ui.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/monitors.h"
#include "viewer/commands/chat_dlg.h"
#include "viewer/commands/menu_edit.h"
#include "viewer/commands/session_menus_ready.h"
#include "viewer/commands/viewer_resources.h"
#include "viewer/input/input_event_sender.h"
#include "viewer/render/status_text.h"
#include "viewer/windows/display_placement.h"
#include "viewer/windows/frame_commands.h"
#include "viewer/windows/frame_scroll.h"
#include "viewer/windows/session_window_host.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {

using namespace ui;

namespace {

constexpr char kFrameClass[] = "KVTMDI_WindowAnother";
constexpr char kToolbarHostClass[] = "RodoveVaveroViewerAnother";
constexpr char kViewClass[] = "RodoveVaveroViewerWindowAnother";
constexpr int kToolbarStrip = 28;
constexpr int kCmdChat = 40013, kCmdBestFit = 40024, kCmdNormal = 40026, kCmdOriginal = 40101;
constexpr int kCmdNextMonitor = 40117;
constexpr int kCmdMonitor1 = 51002, kCmdConnectionInfo = 40019;
constexpr uint32_t kWindowIcon = 101;

void RegisterClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS frame;
    frame.lpfnWndProc = &WindowFrameHandler::FrameProc;
    frame.hCursor = LoadCursor(nullptr, IDC_ARROW);
    frame.hasBackground = true;
    frame.background = 0;
    frame.lpszClassName = kFrameClass;
    RegisterClass(frame);
    WNDCLASS bar;
    bar.lpfnWndProc = &WindowFrameHandler::WndProcTBwin;
    bar.hCursor = frame.hCursor;
    bar.hasBackground = true;
    bar.background = 0xF0F0F0;
    bar.lpszClassName = kToolbarHostClass;
    RegisterClass(bar);
    WNDCLASS view;
    view.lpfnWndProc = &WindowFrameHandler::ViewProc;
    view.hCursor = frame.hCursor;
    view.lpszClassName = kViewClass;
    RegisterClass(view);
  });
}

WindowFrameHandler* FromWindow(HWND hwnd) {
  return reinterpret_cast<WindowFrameHandler*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
}

int Gcd(int a, int b) {
  while (b) {
    const int t = a % b;
    a = b;
    b = t;
  }
  return a ? a : 1;
}

// At most `max` bytes of `text`, cut before a character rather than inside one.
std::string Utf8Prefix(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace

WindowFrameHandler::WindowFrameHandler(IMonitorWindowHost& host, const std::string& host_desc, int monitor_number,
                                       const MonitorArea& m, int shift_left, int shift_top, POINT offsets)
    : host_(host),
      // The description is kept in 256 bytes with its terminator.
      host_desc_(Utf8Prefix(host_desc, 255)),
      monitor_number_(monitor_number),
      monitor_name_(SanitiseMonitorName(m.name)),
      record_name_(m.name),
      monitor_left_(m.left),
      monitor_top_(m.top),
      shift_left_(shift_left),
      shift_top_(shift_top),
      origin_(PointerOrigin(m, offsets)) {
  SetRemoteSize(std::clamp(m.width, 0, kMaxMonitorSide), std::clamp(m.height, 0, kMaxMonitorSide));
  base::WriteLog(1, " WINDOWFRAME CONSTRUCTOR");
  if (remote_width_ > 0 && remote_height_ > 0) surface_ = std::make_shared<Surface>(remote_width_, remote_height_);
  CreateMonitorCodec(shift_left, shift_top);
}

void WindowFrameHandler::SetRemoteSize(int width, int height) {
  remote_width_ = width;
  remote_height_ = height;
  base::WriteLog(1, "SCREEN_DIMENSIONS :  WindowFrameHandler : Width : %d, Height : %d", width, height);
}

void WindowFrameHandler::CreateMonitorCodec(int shift_left, int shift_top) {
  if (codec_ || remote_width_ <= 0 || remote_height_ <= 0) return;
  auto codec = std::make_unique<FFmpegCodec>();
  if (codec->Initialize(remote_width_, remote_height_, monitor_left_, monitor_top_, shift_left, shift_top,
                        monitor_number_))
    codec_ = std::move(codec);
}

WindowFrameHandler::~WindowFrameHandler() {
  pen_reader_.reset();  // its thread posts to the view and reads this set's queue
  if (HWND frame = hwnd_frame_.load()) DragAcceptFiles(frame, false);
  if (HWND view = hwnd_view_.load()) DragAcceptFiles(view, false);
  drop_target_.reset();  // no longer registered
  {
    std::lock_guard lock(frame_lock_);
    codec_.reset();
    surface_.reset();
  }
  WritePlacement();
  if (HWND overlay = connecting_gif_.dialog(); overlay && GetWindowThreadProcessId(overlay) == GetCurrentThreadId())
    connecting_gif_.HideConnectingGif();
  // The windows went with their thread, which the owner joined before freeing this set; a set freed
  // on its own thread destroys them here.
  HWND frame = hwnd_frame_.load();
  if (frame && IsWindow(frame) && GetWindowThreadProcessId(frame) == GetCurrentThreadId()) DestroyWindow(frame);
}

bool WindowFrameHandler::HasCodec() const {
  std::lock_guard lock(frame_lock_);
  return codec_ != nullptr;
}

bool WindowFrameHandler::HasConvertedPicture() const {
  std::lock_guard lock(frame_lock_);
  return codec_ && codec_->GetRGBFrame() != nullptr;
}

Surface WindowFrameHandler::SurfaceCopy() const {
  std::lock_guard lock(frame_lock_);
  return surface_ ? *surface_ : Surface();
}

// ---------------------------------------------------------------- creation

bool WindowFrameHandler::CreateMonitorWindows() {
  base::WriteLog(1, "ZAV :  BEFORE CREATE MAINWINDOW");
  CreateFrameWindow();
  base::WriteLog(1, "ZAV :  AFTER CREATE MAINWINDOW");
  HWND frame = hwnd_frame_.load();
  if (!frame) {
    base::WriteLog(1, "Msg in CreateWindow failed:  ERROR : %d", static_cast<int>(GetLastError()));
    return false;
  }
  CreateToolbarHostWindow();
  const bool drops = host_.FileDropsAllowed();
  RECT c;
  GetClientRect(frame, &c);
  HWND view = CreateWindowEx(drops ? WS_EX_ACCEPTFILES : 0, kViewClass, "ZAV Viewer_monitorSpecific",
                             WS_CHILD | WS_CLIPCHILDREN | WS_SYSMENU, 0, kToolbarStrip, c.Width(), c.Height(), frame,
                             nullptr, nullptr);
  if (!view) {
    base::WriteLog(1, "Msg in CreateWindow failed:  ERROR : %d", static_cast<int>(GetLastError()));
    return false;
  }
  hwnd_view_ = view;
  // Files dropped here reach the host as from the session window: through the session's drop target
  // for hosts that hear of drags, else as the shell's dropped files (WM_DROPFILES on the frame), which
  // the frame takes only while the session allows file transfer.
  base::WriteLog(1, "ZAV : RegisterDragDrop WndProchwnd:");
  drop_target_ = host_.MakeDropTarget(view);
  if (drop_target_ && !RegisterDragDrop(view, drop_target_.get())) drop_target_.reset();
  if (host_.FileTransferAllowed()) base::WriteLog(1, "ZAV: Register Drag drop result : -> %d ", drop_target_ ? 0 : -1);
  if (drops) DragAcceptFiles(frame, true);
  // Without a drop target (hosts that take files the older way) a drop over the picture is the
  // view's, as the frame's is over its borders.
  if (drops && !drop_target_) DragAcceptFiles(view, true);
  ShowWindow(view, SW_SHOW);
  SetWindowLongPtr(view, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  SetInitialMenuItems(true);
  if (full_screen_) FitFullScreen();
  else SizeForWindow();
  InvalidateRect(view, nullptr, false);
  UpdateWindow(view);
  SetNormalView();
  SetAutoScale();
  placement_restored_ = RestorePlacement();
  return true;
}

void WindowFrameHandler::CreateFrameWindow() {
  try {
    RegisterClasses();
    base::WriteLog(1, "ZAV :  BEFORE REGISTER CLASS MAINWINDOW %s hhh", host_desc_.c_str());
    const DWORD ex = WS_EX_APPWINDOW | (host_.FileDropsAllowed() ? WS_EX_ACCEPTFILES : 0);
    HWND frame = CreateWindowEx(ex, kFrameClass, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr,
                                nullptr, nullptr);
    const std::string renamed = host_.RenamedHostDesc();
    const char* path = host_.HostDescUnicode() ? "Unicode" : "Non Unicode";
    base::WriteLog(1, "WindowFrameHandler: %s: %s", path, renamed.empty() ? "Normal Name" : "Going to change to New name");
    title_ = MonitorWindowTitle(renamed.empty() ? host_desc_ : renamed, monitor_number_, record_name_);
    if (!host_.HostDescUnicode()) {
      // The narrow title is built in a buffer of 512 bytes.
      title_ = Utf8Prefix(title_, 511);
      base::WriteLog(1, "MULTIPLE MAINWINDOW SetWindowTextA ");
    }
    if (frame) SetWindowText(frame, title_);
    base::WriteLog(1, "WindowFrameHandler: %s: New/Normal name changed", path);
    base::WriteLog(1, "ZAV :  Create for mainWindow drawing window");
    base::WriteLog(1, "ZAV : Register WTS notifications.");
    if (!frame) return;
    // The program's icon, which the classes of the session's windows carry too.
    if (HICON icon = LoadIconResource(kWindowIcon, ViewerResources()))
      SendMessage(frame, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SetWindowLongPtr(frame, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
    hwnd_frame_ = frame;
    tool_bar_.SetViewerEventCallback(this);
    tool_bar_.collapsed.store(false);  // a monitor window's bar starts expanded
    tool_bar_.InitializeToolBar(nullptr, frame, frame);
    if (host_.UsesConnectingOverlay()) connecting_gif_.ShowConnectingGif(&ViewerResources(), frame, false);
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateMainWindow: Exception {%s}", e.what());
  }
}

void WindowFrameHandler::CreateToolbarHostWindow() {
  try {
    HWND frame = hwnd_frame_.load();
    RECT c;
    GetClientRect(frame, &c);
    HWND bar = CreateWindowEx(host_.FileDropsAllowed() ? WS_EX_ACCEPTFILES : 0, kToolbarHostClass, "ZAV ToolBar",
                              WS_CHILD, 0, 0, c.Width(), kToolbarStrip, frame, nullptr, nullptr);
    hwnd_toolbar_host_ = bar;
    base::WriteLog(1, "ZAV :  Create for toolbar drawing window");
    if (bar) ShowWindow(bar, SW_HIDE);
  } catch (const std::exception& e) {
    base::WriteLog(1, "ZAV : CreateToolbar: Exception {%s}", e.what());
  }
}

LRESULT WindowFrameHandler::WndProcTBwin(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProc(hwnd, msg, wp, lp);
}

void WindowFrameHandler::SetInitialMenuItems(bool prefer_speed) {
  // No time limit on the session's menus, but a stop of the window set ends the wait.
  bool ready = true;
  while (!MenuReadyEvent().Wait(50)) {
    if (stopping_ && stopping_()) {
      ready = false;
      break;
    }
  }
  MonitorMenuFacts facts = host_.MenuFacts();
  facts.prefer_speed = prefer_speed;
  facts.menus_ready = ready;
  const MonitorMenuPlan plan = PlanMonitorMenus(facts);
  ApplyMonitorMenuPlan(plan, tool_bar_, host_.SessionToolBar(), hwnd_frame_.load(), hwnd_view_.load(),
                       [this](int n) { return host_.LanguageText(n); });
}

void WindowFrameHandler::ApplyMenuPlan(const MonitorMenuPlan& plan) {
  ApplyMonitorMenuPlan(plan, tool_bar_, nullptr, nullptr, nullptr, {});
}

bool WindowFrameHandler::RestorePlacement() {
  const MonitorKeys k = MonitorPlacementKeys(monitor_name_, monitor_number_);
  const std::string path = host_.SettingsPath(), section = host_.HostSection();
  if (path.empty()) return false;
  auto read = [&](const std::string& key) { return base::ReadIniString(path, section, key, {}, 100); };
  const std::string left = read(k.left), right = read(k.right), top = read(k.top), bottom = read(k.bottom);
  const std::string maxed = read(k.maximized);
  auto num = [](const std::string& s) { return static_cast<int>(std::strtol(s.c_str(), nullptr, 10)); };
  HWND frame = hwnd_frame_.load();
  if (!maxed.empty() && num(maxed) == 1) {
    const ViewRect r = MaximisedRestoreRect(RECT{num(left), num(top), num(right), num(bottom)});
    SetWindowPos(frame, HWND_TOP, r.x, r.y, r.width, r.height, 0);
    SizeWindow(4);
    // The fit centres the frame again: placed once more, so that restoring the maximised window
    // brings back the remembered place inset by a tenth, not the centred fit.
    SetWindowPos(frame, HWND_TOP, r.x, r.y, r.width, r.height, 0);
    SendMessage(frame, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    return true;
  }
  if (left.empty() || top.empty()) return false;
  if (!IsPointOnLocalMonitor(POINT{num(left), num(top)}, LocalMonitorRects())) return false;
  SetWindowPos(frame, HWND_TOP, num(left), num(top), num(right) - num(left), num(bottom) - num(top), 0);
  return true;
}

void WindowFrameHandler::WritePlacement() {
  const RECT r = frame_rect_;
  if (r.left == kPlacementUnset && r.top == kPlacementUnset && r.right == kPlacementUnset &&
      r.bottom == kPlacementUnset)
    return;
  const std::string path = host_.SettingsPath(), section = host_.HostSection();
  if (path.empty()) return;
  const MonitorKeys k = MonitorPlacementKeys(monitor_name_, monitor_number_);
  base::WriteIniString(path, section, k.maximized, maximised_ ? "1" : "0");
  base::WriteIniString(path, section, k.left, std::to_string(r.left));
  base::WriteIniString(path, section, k.right, std::to_string(r.right));
  base::WriteIniString(path, section, k.top, std::to_string(r.top));
  base::WriteIniString(path, section, k.bottom, std::to_string(r.bottom));
}

// ---------------------------------------------------------------- pictures

bool WindowFrameHandler::CopyKeptPicture(const AVFrame* rgb) {
  if (!rgb || !surface_ || rgb->width != surface_->width() || rgb->height != surface_->height()) return false;
  const size_t row = static_cast<size_t>(surface_->stride());
  for (int y = 0; y < rgb->height; ++y)
    std::memcpy(surface_->Row(y), rgb->data[0] + static_cast<size_t>(y) * rgb->linesize[0], row);
  pictures_.fetch_add(1);
  return true;
}

void WindowFrameHandler::ShowCopiedPicture(bool first) {
  if (first) PostMessage(hwnd_frame_.load(), kMsgMonitorFirstPicture, 0, 0);
  if (HWND view = hwnd_view_.load()) InvalidateRect(view, nullptr, false);
}

int WindowFrameHandler::AllMonitorMultipleWindow(const AVFrame& picture) {
  try {
    bool first = false;
    {
      std::lock_guard lock(frame_lock_);
      if (!codec_ || !surface_) return 0;
      AVFrame* cropped = codec_->CropYUVRegion(&picture);
      if (!cropped) return 0;
      AVFrame* rgb = codec_->ConvertYUVToRGB(cropped);
      av_frame_unref(cropped);
      if (!CopyKeptPicture(rgb)) return 0;
      // A session without the overlay has none to take down (and no line about it to write).
      if (host_.UsesConnectingOverlay()) first = connecting_shown_.exchange(false);
    }
    ShowCopiedPicture(first);
    return 1;
  } catch (const std::exception& e) {
    base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Exception occurred: %s", e.what());
  } catch (...) {
    base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Unknown exception in AllMonitorMultipleWindow.");
  }
  return 0;
}

void WindowFrameHandler::UpdateFrame() {
  bool first = false;
  {
    std::lock_guard lock(frame_lock_);
    if (host_.UsesConnectingOverlay()) first = connecting_shown_.exchange(false);
    if (codec_) CopyKeptPicture(codec_->GetRGBFrame());
  }
  ShowCopiedPicture(first);
}

void WindowFrameHandler::CreateDIBForVideo(int width, int height) {
  std::lock_guard lock(frame_lock_);
  SetRemoteSize(std::clamp(width, 0, kMaxMonitorSide), std::clamp(height, 0, kMaxMonitorSide));
  base::WriteLog(1, " CreatedDBIVideo WindowFrameHandler");
  surface_.reset();
  if (remote_width_ > 0 && remote_height_ > 0) surface_ = std::make_shared<Surface>(remote_width_, remote_height_);
  codec_.reset();
  CreateMonitorCodec(shift_left_, shift_top_);
}

void WindowFrameHandler::ReleaseFrame() {
  std::lock_guard lock(frame_lock_);
  if (codec_) codec_->ReleaseRGBFrame();
}

void WindowFrameHandler::EndConnectingAnimation() {
  if (connecting_shown_.exchange(false)) PostMessage(hwnd_frame_.load(), kMsgMonitorFirstPicture, 0, 0);
}

void WindowFrameHandler::DisableConnectingGif() {
  // Once: the first picture took the flag down before posting this.
  connecting_shown_ = false;
  connecting_gif_.HideConnectingGif();
  HWND frame = hwnd_frame_.load();
  // The frame's own paint fills it black once, now that the overlay is gone.
  SendMessage(frame, WM_PAINT, 0, 0);
  InvalidateRect(frame, nullptr, true);
  base::WriteLog(1, "CONNECTING : Goiung to Disable gif loader in split view window.");
  // The view is laid out again (a posted restore would forget a maximised window's state).
  PostMessage(frame, WM_MOVE, 0, 0);
  PlaceViewByFit();
}

int WindowFrameHandler::PaintMonitorView(HWND hwnd) {
  // Left unpainted; the view's default handling validates it.
  if (!host_.SplitViewPaintable()) return 0;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT c;
  GetClientRect(hwnd, &c);
  if (host_.Reconnecting()) {
    // The renderer is being made again: the paint's own rectangle is copied at the view's scale.
    const bool locked = host_.LockRenderMutex(true);
    {
      std::lock_guard lock(frame_lock_);
      if (dc && surface_ && !surface_->empty()) {
        const int n = centred_ ? 1 : std::max(scale_num_, 1), d = centred_ ? 1 : std::max(scale_den_, 1);
        const RECT& p = ps.rcPaint;
        HDC mem = CreateSurfaceDC(surface_);
        StretchBlt(dc, p.left, p.top, p.Width(), p.Height(), mem, (p.left + h_pos_) * d / n, (p.top + v_pos_) * d / n,
                   p.Width() * d / n, p.Height() * d / n);
        DeleteDC(mem);
      }
    }
    if (locked) host_.LockRenderMutex(false);
  } else if (host_.IsConnected()) {
    std::lock_guard lock(frame_lock_);
    if (dc && surface_ && !surface_->empty()) {
      HDC mem = CreateSurfaceDC(surface_);
      if (centred_) {
        BitBlt(dc, 0, 0, c.Width(), c.Height(), mem, h_pos_, v_pos_);
      } else {
        StretchBlt(dc, 0, 0, c.Width(), c.Height(), mem, 0, 0, surface_->width(), surface_->height());
      }
      DeleteDC(mem);
    }
  } else if (dc) {
    // Not connected: the session's status line between the status bands.
    constexpr COLORREF kStatusBand = 0xFFFFF5;
    RECT session{};
    if (HWND display = host_.SessionDisplay()) GetClientRect(display, &session);
    FillRect(dc, RECT{0, 0, 1024, 100}, kStatusBand);
    DrawCenteredMessage(dc, host_.StatusText());
    FillRect(dc, RECT{0, 468, session.Width(), 568}, kStatusBand);
  }
  EndPaint(hwnd, &ps);
  return 1;
}

// ---------------------------------------------------------------- sizing

namespace {
struct Avail {
  int w, h;
  RECT monitor, work;
};
Avail AvailableArea(HWND frame, bool original) {
  MONITORINFO mi;
  if (!GetMonitorInfo(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &mi)) {
    mi.rcMonitor = RECT{0, 0, 1920, 1080};
    mi.rcWork = mi.rcMonitor;
  }
  const int bx = GetSystemMetrics(SM_CXFRAME), by = GetSystemMetrics(SM_CYFRAME);
  return {AvailableWidth(mi.rcMonitor.Width(), bx),
          AvailableHeight(mi.rcMonitor.Height(), GetSystemMetrics(SM_CYCAPTION), by, GetSystemMetrics(SM_CYMENU),
                          original),
          mi.rcMonitor, mi.rcWork};
}

DWORD StyleOf(HWND hwnd, int which) { return static_cast<DWORD>(GetWindowLongPtr(hwnd, which)); }
}  // namespace

void WindowFrameHandler::SizeForWindow() {
  HWND view = hwnd_view_.load(), frame = hwnd_frame_.load();
  if (!view || !frame) return;
  const Avail a = AvailableArea(frame, false);
  const int work_w = a.work.Width(), work_h = a.work.Height();
  base::WriteLog(1, "SIZE WINDOW WINDOWFRAME");
  base::WriteLog(1, "SizeForWindow: Screen work area is %d x %d", work_w, work_h);
  const int rw = remote_width_.load(), rh = remote_height_.load();
  const int w = scaled_ ? rw * scale_num_ / scale_den_ : rw;
  const int h = scaled_ ? rh * scale_num_ / scale_den_ : rh;
  RECT r{0, 0, w, h + 3};
  auto grow = [&](HWND hwnd) {
    AdjustWindowRectEx(&r, StyleOf(hwnd, GWL_STYLE) & ~(WS_HSCROLL | WS_VSCROLL), false, StyleOf(hwnd, GWL_EXSTYLE));
    needed_width_ = r.Width();
    needed_height_ = r.Height();
    window_width_ = std::min(needed_width_, work_w);
    window_height_ = std::min(needed_height_, work_h);
  };
  grow(view);
  SetWindowPos(view, hwnd_toolbar_host_.load(), 0, 0, window_width_, window_height_, SWP_SHOWWINDOW);
  if (HWND bar = hwnd_toolbar_host_.load()) SetWindowPos(bar, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW);
  grow(frame);
  SetWindowPos(frame, nullptr, a.work.left + (work_w - window_width_) / 2, a.work.top + (work_h - window_height_) / 2,
               window_width_, window_height_, SWP_SHOWWINDOW);
  SetForegroundWindow(frame);
}

void WindowFrameHandler::FitFullScreen() {
  HWND view = hwnd_view_.load(), frame = hwnd_frame_.load();
  if (!view || !frame) return;
  const Avail a = AvailableArea(frame, false);
  const int fw = a.monitor.Width(), fh = a.monitor.Height() - 20;
  const int rw = remote_width_, rh = remote_height_;
  const int sw = rw * scale_num_ / scale_den_, sh = rh * scale_num_ / scale_den_;
  RECT r{0, 0, rw, rh + 3};
  if (scaled_) r = rw < fw && rh < fh ? RECT{0, 0, std::min(fw, sw), std::min(fh, sh) + 3} : RECT{0, 0, sw, sh};
  auto grow = [&](HWND hwnd) {
    AdjustWindowRectEx(&r, StyleOf(hwnd, GWL_STYLE) & ~(WS_HSCROLL | WS_VSCROLL), false, StyleOf(hwnd, GWL_EXSTYLE));
    needed_width_ = r.Width();
    needed_height_ = r.Height();
    window_width_ = std::min(needed_width_, fw);
    window_height_ = std::min(needed_height_, fh);
  };
  grow(view);
  if (centred_)
    SetWindowPos(view, hwnd_toolbar_host_.load(), (fw - window_width_) / 2, (fh - window_height_) / 2, window_width_,
                 window_height_, SWP_SHOWWINDOW);
  else
    SetWindowPos(view, hwnd_toolbar_host_.load(), 0, 0, fw, fh, SWP_SHOWWINDOW);
  if (HWND bar = hwnd_toolbar_host_.load()) SetWindowPos(bar, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW);
  grow(frame);
  SetWindowPos(frame, nullptr, a.monitor.left, a.monitor.top, window_width_, window_height_, SWP_SHOWWINDOW);
  SetForegroundWindow(frame);
}

void WindowFrameHandler::ApplyFullScreenStyle() {
  HWND view = hwnd_view_.load(), frame = hwnd_frame_.load();
  if (!view || !frame) return;
  const DWORD style = StyleOf(frame, GWL_STYLE);
  if (full_screen_) {
    SetWindowLongPtr(frame, GWL_STYLE, static_cast<intptr_t>(style & ~(WS_DLGFRAME | WS_VSCROLL | WS_HSCROLL | WS_THICKFRAME)));
    const RECT m = AvailableArea(frame, false).monitor;
    SetWindowPos(frame, HWND_NOTOPMOST, m.left, m.top, m.Width(), m.Height(), SWP_FRAMECHANGED);
    ShowWindow(frame, SW_SHOWMAXIMIZED);
  } else {
    ShowWindow(frame, SW_SHOWNORMAL);
    SetWindowLongPtr(frame, GWL_STYLE, static_cast<intptr_t>(style | WS_DLGFRAME | WS_THICKFRAME));
    SetWindowPos(frame, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE);
  }
}

// The view's place after the frame's own size changed (the frame's size and move messages).
void WindowFrameHandler::PlaceViewByFit() {
  HWND view = hwnd_view_.load(), frame = hwnd_frame_.load();
  if (!view || !frame) return;
  RECT c;
  GetClientRect(frame, &c);
  if (IsMenuItemChecked(tool_bar_.view_menu(), kCmdOriginal)) {
    MoveWindow(view, 0, 0, c.Width(), c.Height(), false);
  } else {
    const ViewRect v = FitPictureInClient(c.Width(), c.Height(), remote_width_, remote_height_);
    MoveWindow(view, v.x, v.y, v.width, v.height, false);
  }
  InvalidateRect(view, nullptr, false);
}

void WindowFrameHandler::PlaceOwnToolBar(bool moved) {
  if (moved) {
    // Until this bar is first shown its full-screen button stays in the normal state; the session's
    // bar also changes its tooltip and follows full screen, this one does not.
    if (!own_bar_shown_) tool_bar_.full_screen.store(false);
    if (ToolBar* session = host_.SessionToolBar()) tool_bar_.SetHostMonitorCount(session->host_monitor_count());
  }
  ToolBar* session = host_.SessionToolBar();
  const HWND session_bar = session ? session->main_bar() : nullptr;
  const HWND session_grip = session ? session->collapsed_bar() : nullptr;
  const bool session_shown = (session_bar && IsWindowVisible(session_bar)) || (session_grip && IsWindowVisible(session_grip));
  if (!session_shown || !tool_bar_.main_bar()) return;
  tool_bar_.PositionToolBar();
  if (moved) {
    tool_bar_.ShowToolBar();
    own_bar_shown_ = true;
  }
}

void WindowFrameHandler::SetNormalView() {
  if (!hwnd_view_.load() || view_state_ == 3) return;
  prev_view_state_ = view_state_;
  view_state_ = 3;
  SizeWindow(3);
}

void WindowFrameHandler::SetAutoScale() {
  if (!hwnd_view_.load()) return;
  if (view_state_ == 4) {
    base::WriteLog(1, "SetAutoScale if");
    return;
  }
  base::WriteLog(1, "SetAutoScale else");
  prev_view_state_ = view_state_;
  view_state_ = 4;
  CheckItem(tool_bar_.view_menu(), kCmdBestFit, true);
  CheckItem(tool_bar_.view_menu(), kCmdOriginal, false);
  SizeWindow(4);
}

void WindowFrameHandler::SignalSizeEvent() {
  host_.SignalWindowEvent("TBWindowSizeChangeEvent");
}

void WindowFrameHandler::SizeWindow(int state) {
  HWND view = hwnd_view_.load(), frame = hwnd_frame_.load();
  if (!view || !frame) return;
  const int rw = std::max(remote_width_.load(), 1), rh = std::max(remote_height_.load(), 1);
  auto set_scale = [&](int num, int den, bool reduce) {
    const int g = reduce ? Gcd(num, den) : 1;
    scale_num_ = num / g;
    scale_den_ = den / g;
  };
  auto redraw = [&] { InvalidateRect(frame, nullptr, true); };
  // Full screen passes through the scale 9/10 first; the window is fitted again only when that
  // changed the scale.
  auto through_nine_tenths = [&] {
    const Scale old{scale_num_, scale_den_};
    set_scale(90, 100, true);
    return !(old == Scale{scale_num_, scale_den_});
  };
  switch (state) {
    case 2: {
      full_screen_ = true;
      set_scale(90, 100, true);
      if (view_state_ == 4) scaled_ = true, centred_ = false;
      if (view_state_ == 5) scaled_ = false, centred_ = true;
      const Avail a = AvailableArea(frame, false);
      set_scale(1, 1, false);
      if (view_state_ == 4) set_scale(a.w, rw, false);
      FitFullScreen();
      redraw();
      ApplyFullScreenStyle();
      ShowScrollBar(frame, SB_BOTH, false);
      if (IsMenuItemChecked(tool_bar_.view_menu(), kCmdOriginal)) {
        RECT c;
        GetClientRect(frame, &c);
        SetWindowPos(view, nullptr, std::max(0, (c.Width() - rw) / 2), std::max(0, (c.Height() - rh) / 2), rw, rh,
                     SWP_SHOWWINDOW);
      }
      return;
    }
    case 3: {
      const Scale old{scale_num_, scale_den_};
      set_scale(100, 100, true);
      scaled_ = true;
      if (!(old == Scale{scale_num_, scale_den_})) {
        SizeForWindow();
        redraw();
      }
      scaled_ = true;
      set_scale(100, 100, false);
      SizeForWindow();
      redraw();
      SignalSizeEvent();
      return;
    }
    case 4: {
      base::WriteLog(1, "SCALE_TO_FIT ");
      centred_ = false;
      if (!full_screen_) {
        const Avail a = AvailableArea(frame, false);
        if (!(rw > a.w || rh > a.h) && rw < 800 && rh < 800)
          base::WriteLog(1, "Remote resolution is VERY LOW %d * %d", rw, rh);
        const Scale s = ScaleToFitWindow(rw, rh, a.w, a.h);
        set_scale(s.num, s.den, false);
        scaled_ = true;
        SizeForWindow();
        redraw();
        ApplyFullScreenStyle();
        SizeForWindow();
        SignalSizeEvent();
        return;
      }
      scaled_ = true;
      if (through_nine_tenths()) {
        FitFullScreen();
        redraw();
      }
      ApplyFullScreenStyle();
      const Avail a = AvailableArea(frame, false);
      set_scale(1, 1, false);
      if (rw > a.w || rh > a.h) set_scale(a.monitor.Height() * 10000 / rh, 10000, false);
      FitFullScreen();
      redraw();
      ApplyFullScreenStyle();
      return;
    }
    case 5: {
      centred_ = true;
      if (!full_screen_) {
        scaled_ = true;
        const Avail a = AvailableArea(frame, true);
        if (rw < a.w && rh < a.h) centred_ = false;
        set_scale(1, 1, false);
        SizeForWindow();
        redraw();
        ApplyFullScreenStyle();
        SizeForWindow();
        SignalSizeEvent();
        return;
      }
      const bool changed = through_nine_tenths();
      scaled_ = false;
      if (changed) {
        FitFullScreen();
        redraw();
      }
      ApplyFullScreenStyle();
      const Avail a = AvailableArea(frame, true);
      set_scale(1, 1, false);
      if (rw < a.w && rh < a.h) centred_ = false;
      FitFullScreen();
      redraw();
      ApplyFullScreenStyle();
      return;
    }
    default:
      return;
  }
}

bool WindowFrameHandler::ScrollDisplay(int dx, int dy) {
  dx = std::min(std::max(dx, -h_pos_), h_max_ - h_page_ - h_pos_);
  dy = std::min(std::max(dy, -v_pos_), v_max_ - v_page_ - v_pos_);
  if (dx == 0 && dy == 0) return false;
  h_pos_ += dx;
  v_pos_ += dy;
  UpdateScrollBars();
  if (HWND view = hwnd_view_.load()) {
    InvalidateRect(view, nullptr, false);
    UpdateWindow(view);
  }
  return true;
}

int WindowFrameHandler::SetupScrollBars(HWND frame) {
  if (!frame) return 0;
  RECT wr;
  GetWindowRect(frame, &wr);
  window_width_ = wr.Width();
  window_height_ = wr.Height();
  const bool hide = tool_bar_.collapsed.load() || (full_screen_ && view_state_ == 4) ||
                    (window_width_ >= needed_width_ && window_height_ >= needed_height_);
  ShowScrollBar(frame, SB_BOTH, !hide);
  RECT c;
  GetClientRect(frame, &c);
  const int den = std::max(scale_den_, 1);
  const int sw = remote_width_ * scale_num_ / den, sh = remote_height_ * scale_num_ / den;
  h_page_ = std::min(static_cast<int>(c.Width()), sw);
  v_page_ = std::min(static_cast<int>(c.Height()), sh);
  h_max_ = sw;
  v_max_ = sh;
  const int h = std::max(0, std::min(h_pos_, h_max_ - std::max(h_page_, 0)));
  const int v = std::max(0, std::min(v_pos_, v_max_ - std::max(v_page_, 0)));
  if (HWND view = hwnd_view_.load(); view && (h != h_pos_ || v != v_pos_))
    ScrollWindowEx(view, h_pos_ - h, v_pos_ - v, nullptr, &c, SW_INVALIDATE);
  h_pos_ = h;
  v_pos_ = v;
  return UpdateScrollBars();
}

int WindowFrameHandler::UpdateScrollBars() {
  HWND frame = hwnd_frame_.load();
  if (!frame) return 0;
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = 0;
  si.nMax = h_max_;
  si.nPage = static_cast<UINT>(std::max(h_page_, 0));
  si.nPos = h_pos_;
  SetScrollInfo(frame, SB_HORZ, si, true);
  si.nMax = v_max_;
  si.nPage = static_cast<UINT>(std::max(v_page_, 0));
  si.nPos = v_pos_;
  return SetScrollInfo(frame, SB_VERT, si, true);
}

// ---------------------------------------------------------------- procedures

LRESULT WindowFrameHandler::FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The frame's creation comes before its window set is attached to it.
  if (msg == WM_CREATE) base::WriteLog(1, "ZAV: WndProc: Create");
  WindowFrameHandler* self = FromWindow(hwnd);
  if (!self) return DefWindowProc(hwnd, msg, wp, lp);
  return self->OnFrameMessage(hwnd, msg, wp, lp);
}

LRESULT WindowFrameHandler::ViewProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  WindowFrameHandler* self = FromWindow(hwnd);
  if (!self) return DefWindowProc(hwnd, msg, wp, lp);
  return self->OnViewMessage(hwnd, msg, wp, lp);
}

void WindowFrameHandler::PostToSessionFrame(UINT msg, WPARAM wp, LPARAM lp) {
  if (HWND f = host_.SessionFrame()) PostMessage(f, msg, wp, lp);
}

LRESULT WindowFrameHandler::OnFrameMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_CLOSE:
      // Closing any monitor window closes the session; the session frame frees this set later, after
      // this thread has ended.
      if (host_.Commands().IsMultipleWindowMode()) {
        PostToSessionFrame(WM_CLOSE, 0, 0);
      } else {
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_MOVE:
    case WM_SIZE: {
      if (OverlayUp()) connecting_gif_.PositionConnectingGif();
      PlaceOwnToolBar(msg == WM_MOVE);
      if (msg == WM_SIZE) {
        if (wp == SIZE_MINIMIZED) {
          host_.SetMinimiseRequested(true);
        } else {
          maximised_ = wp == SIZE_MAXIMIZED;
          if (wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED) {
            host_.SetMinimiseRequested(false);
            base::WriteLog(1, "DIRECTX : SetRenderHardwareType : at WM_Size.");
            host_.SetRenderType(0);
            PlaceViewByFit();
          }
        }
        // Only the unscaled view scrolls: best fit keeps the bars it took away.
        if (IsMenuItemChecked(tool_bar_.view_menu(), kCmdOriginal)) SetupScrollBars(hwnd);
        if (HWND view = hwnd_view_.load()) InvalidateRect(view, nullptr, false);
      }
      if (!full_screen_ && !IsIconic(hwnd) && !IsZoomed(hwnd)) {
        RECT r;
        GetWindowRect(hwnd, &r);
        if (!(r.left == -32000 && r.top == -32000)) frame_rect_ = r;
      }
      if (msg == WM_MOVE) return 0;
      return full_screen_ ? 1 : DefWindowProc(hwnd, msg, wp, lp);
    }
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      if (mm) mm->ptMinTrackSize = POINT{600, 400};
      break;
    }
    case kMsgMonitorFirstPicture:
      DisableConnectingGif();
      // Windows made before the session's bar showed would otherwise wait for the user to move them.
      PlaceOwnToolBar(true);
      return 0;
    case WM_PAINT:
      if (host_.UsesConnectingOverlay()) {
        const bool overlay = connecting_shown_.load();
        if (overlay) connecting_gif_.PositionConnectingGif();
        if (overlay || black_fill_pending_) {
          black_fill_pending_ = black_fill_pending_ && overlay;
          PAINTSTRUCT ps;
          HDC dc = BeginPaint(hwnd, &ps);
          RECT c;
          GetClientRect(hwnd, &c);
          if (dc) FillRect(dc, c, overlay ? COLORREF{0xFFFFFF} : COLORREF{0});
          EndPaint(hwnd, &ps);
        }
      }
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
      return OnFrameKey(hwnd, msg, wp, lp);
    case WM_ACTIVATE:
      OnFrameActivate(wp);
      break;
    case WM_MOUSEWHEEL:
      if (host_.IsConnected())
        host_.WithInputSender([&](InputEventSender& s) { return s.SendWheel(static_cast<int16_t>(HIWORD(wp))); });
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL: {
      const ScrollAxis axis = msg == WM_HSCROLL ? ScrollAxis{h_pos_, h_max_, h_page_} : ScrollAxis{v_pos_, v_max_, v_page_};
      const int d = FrameScrollStep(LOWORD(wp), HIWORD(wp), axis);
      if (msg == WM_HSCROLL) ScrollDisplay(d, 0);
      else ScrollDisplay(0, d);
      return 0;
    }
    case WM_SETCURSOR:
      return OnFrameSetCursor(lp);
    case WM_SYSCOMMAND:
      if ((wp & 0xFFFF) == kCmdOpenFileTransfer) {
        // The print job runs in the session's one file-transfer window, on the session frame's thread,
        // where the host's file-transfer messages arrive.
        PostToSessionFrame(WM_COMMAND, kCmdOpenFileTransfer, 0);
        break;
      }
      if ((wp & 0xFFF0) == SC_KEYMENU) {
        const std::string keyc = base::ReadIniString(host_.SettingsPath(), "General Settings", "KeyC", {}, 64);
        if (keyc == "0" || static_cast<int16_t>(HIWORD(lp)) > 0) break;
        return 0;
      }
      if ((wp & 0xFFFF) == 611) {
        PostToSessionFrame(WM_SYSCOMMAND, wp, lp);
        return 0;
      }
      if (OnKeySysCommand(static_cast<UINT>(wp & 0xFFFF))) return 0;
      if ((wp & 0xFFF0) == SC_MAXIMIZE) base::WriteLog(1, "DIRECTX%d : SC_MAXIMIZE : Initiated", host_.RenderType());
      break;
    case WM_COMMAND:
      OnFrameCommand(LOWORD(wp), wp, lp);
      return 1;
    case WM_DROPFILES:
      OnFrameDropFiles(msg, reinterpret_cast<HDROP>(wp));
      break;
    case WM_NCMOUSELEAVE:
      OnFrameNcMouseLeave(hwnd);
      break;
    case WM_RENDERFORMAT:
      if (wp == kClipboardFileList && host_.HasHostCopyList()) {
        host_.LaunchCopyProgram();
        base::GetClock().SleepMs(kCopyProgramStartMs);
        base::WriteLog(1, "ZAV : Clipboard : Recived Paste event from Viewer,Initiate paste operation");
        host_.PasteHostCopyList();
      }
      break;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

void WindowFrameHandler::OnFrameDropFiles(UINT msg, HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr);
  for (UINT i = 0; i < count; ++i) {
    std::string path;
    DragQueryFile(drop, i, &path);
    paths.push_back(std::move(path));
  }
  const DroppedFiles d = DecideDroppedFiles(host_.HostOS(), host_.HostBuild(), paths);
  if (d.action == DroppedFilesAction::kIgnore) return;
  base::WriteLog(1, "Msg in WndProc: DropFiles %d", static_cast<int>(msg));
  base::WriteLog(1, "ZAV: (1) Dropped file list: %s", d.list.c_str());
  if (d.action == DroppedFilesAction::kOwnMarker) {
    base::WriteLog(1, "ZAV : H2Vkvtdnd0987654321 ignore3");
    return;
  }
  if (d.action == DroppedFilesAction::kHostMarker) {
    base::WriteLog(1, "ZAV : V2Hkvtdnd0987654321 ignore4");
    return;
  }
  base::WriteLog(1, "ZAV : CompleteFileList.c_str():%s", d.list.c_str());
  if (host_.FileTransferViewerRunning()) {
    base::WriteLog(1, "ZAV : File Transfer Running: - Try again after Closing FT");
    return;
  }
  base::WriteLog(1, "5-ZAV : ID_UTILITIES_FILETRANSFER start for DRAG");
  host_.HandOverDroppedFiles(d.list);
}

void WindowFrameHandler::OnViewDropFiles(UINT msg, HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFile(drop, 0xFFFFFFFFu, nullptr);
  for (UINT i = 0; i < count; ++i) {
    std::string path;
    DragQueryFile(drop, i, &path);
    paths.push_back(std::move(path));
  }
  const DroppedFiles d = DecideDroppedFiles(host_.HostOS(), host_.HostBuild(), paths);
  if (d.action == DroppedFilesAction::kIgnore) return;
  base::WriteLog(1, "Msg in WndProchwnd: DropFiles %d", static_cast<int>(msg));
  base::WriteLog(1, "ZAV: Dropped file list: %s", d.list.c_str());
  // The viewer's own drag coming back is not sent to the host.
  if (d.list.find("V2Hkvtdnd0987654321") != std::string::npos) return;
  if (host_.FileTransferViewerRunning()) {
    base::WriteLog(1, "ZAV : File Transfer Running: - Try again after Closing FT");
    return;
  }
  base::WriteLog(1, "6-ZAV : ID_UTILITIES_FILETRANSFER start for DRAG");
  host_.HandOverDroppedFiles(d.list);
}

void WindowFrameHandler::OnFrameNcMouseLeave(HWND hwnd) {
  // The pointer left past the frame's lower edge (its taskbar edge when it fills the screen): the host
  // shows its taskbar, as the session frame asks.
  if (host_.HostOS() != 1 || host_.HostBuild() < 7620 || !host_.IsConnected()) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT r{};
  GetWindowRect(hwnd, &r);
  if (cursor.y < r.Height()) return;
  if (host_.WriteOneByte(kMsgShowHostTaskbar) < 0) base::WriteLog(1, "Failed to send WM_NCMOUSELEAVE MSG");
}

void WindowFrameHandler::OnFrameCommand(int id, WPARAM wp, LPARAM lp) {
  HWND frame = hwnd_frame_.load();
  switch (id) {
    case 8832: OnBlockV2HClipboard(); return;
    case 8833: OnBlockH2VClipboard(); return;
    case 8834: OnSendClipboardAsKeystrokes(); return;
    case 601: OnPauseRecording(); return;
    case 602: OnViewOnly(); return;
    case kCmdExit: PostMessage(frame, WM_CLOSE, 0, 0); return;
    case kCmdChat: OpenChat(); return;
    case kCmdConnectionInfo: ShowConnectionInfo(); return;
    case kCmdFullScreen:
      // This window's full screen; from the normal view it is not left (only the toolbar's button,
      // ChangeView, goes back to a window there).
      if (!full_screen_) {
        SizeWindow(2);
      } else if (view_state_ == 4 || view_state_ == 5) {
        full_screen_ = false;
        SizeWindow(view_state_);
      }
      tool_bar_.full_screen.store(full_screen_);
      return;
    case kCmdBestFit: {
      // Best fit needs no scroll bars and may be maximised; the unscaled view may not.
      const auto style = static_cast<DWORD>(GetWindowLongPtr(frame, GWL_STYLE));
      SetWindowLongPtr(frame, GWL_STYLE, static_cast<intptr_t>((style & ~(WS_HSCROLL | WS_VSCROLL)) | WS_MAXIMIZEBOX));
      OnBestFitMenu();
      return;
    }
    case kCmdOriginal: {
      const auto style = static_cast<DWORD>(GetWindowLongPtr(frame, GWL_STYLE));
      SetWindowLongPtr(frame, GWL_STYLE, static_cast<intptr_t>(style & ~WS_MAXIMIZEBOX));
      OriginalView(true);
      base::WriteLog(1, "DIRECTX : SetRenderHardwareType : at ID_VIEW_ORIGINAL.");
      host_.SetRenderType(0);
      return;
    }
    case kCmdNormal:
      if (view_state_ != 3) {
        prev_view_state_ = view_state_;
        view_state_ = 3;
        SizeWindow(3);
      }
      return;
    case 40163:
      PostToSessionFrame(WM_COMMAND, wp, lp);
      base::WriteLog(1, "secondary monitor: post message ID_ACTIONS_RECONNECTASADMIN");
      return;
    case 40050:
      base::WriteLog(1, "ZAV :ID_RECORD_STARTRECORDING CLICKED");
      PostToSessionFrame(WM_COMMAND, wp, lp);
      return;
    case 40012:
      base::WriteLog(1, "FT_VIEWER : calling to primary window.");
      PostToSessionFrame(WM_COMMAND, 40012, 0);
      return;
    case 40080:
      // Lock on session end is asked of the host: nothing is handed on while there is no connection.
      if (host_.IsConnected()) PostToSessionFrame(WM_COMMAND, 40080, 0);
      return;
    case kCmdNextMonitor: {
      const int count = host_.SessionToolBar() ? host_.SessionToolBar()->host_monitor_count() : 1;
      const int next = monitor_number_ >= count ? kCmdMonitor1 : kCmdMonitor1 + monitor_number_;
      PostToSessionFrame(WM_COMMAND, static_cast<WPARAM>(next), 0);
      return;
    }
    default:
      // Everything else concerns the whole session and is the session frame's to do, on its thread.
      PostToSessionFrame(WM_COMMAND, wp, lp);
      return;
  }
}

void WindowFrameHandler::OpenChat() {
  std::shared_ptr<ChatDlg> chat = host_.SessionChat();
  if (host_.FileTransferRunning() || !chat) {
    MessageBox(host_.SessionDisplay(), "Close file transfer window before opening chat window", "Zovizuvo", MB_OK);
    return;
  }
  chat->IntializeChat(nullptr, hwnd_frame_.load(), host_desc_);
}

void WindowFrameHandler::ShowConnectionInfo() {
  const MonitorConnectionInfo info = host_.ConnectionInfo();
  connection_info_dlg_.CloseConnectionInfoDialog();
  connection_info_dlg_.ShowConnectionInfoDialog(nullptr, host_.SessionFrame(), info.record, info.host_desc,
                                                info.host_desc_unicode);
}

LRESULT WindowFrameHandler::OnFrameSetCursor(LPARAM lp) {
  const int hit = LOWORD(lp);
  if (hit == HTCLIENT) {
    if (HCURSOR remote = host_.RemoteCursor()) {
      SetCursor(remote);
      return 1;
    }
  }
  uintptr_t cursor = IDC_ARROW;
  if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT && tool_bar_.view_menu() && IsMenuItemChecked(tool_bar_.view_menu(), kCmdBestFit)) {
    switch (hit) {
      case HTLEFT: case HTRIGHT: cursor = IDC_SIZEWE; break;
      case HTTOPLEFT: case HTBOTTOMRIGHT: cursor = IDC_SIZENWSE; break;
      case HTTOPRIGHT: case HTBOTTOMLEFT: cursor = IDC_SIZENESW; break;
      default: cursor = IDC_SIZENS; break;
    }
  }
  SetCursor(LoadCursor(nullptr, cursor));
  return 1;
}

PointerView WindowFrameHandler::BuildPointerView() {
  HWND view = hwnd_view_.load();
  RECT c;
  GetClientRect(view, &c);
  PointerView v;
  // The monitor window maps with the denominator as the multiplier: the view's scale runs the other
  // way from the session display's.
  v.multiplier = scale_den_;
  v.divisor = scale_num_;
  v.scroll_x = h_pos_;
  v.scroll_y = v_pos_;
  v.remote_width = remote_width_;
  v.remote_height = remote_height_;
  v.client_width = c.Width();
  v.client_height = c.Height();
  MONITORINFO mi;
  if (GetMonitorInfo(MonitorFromWindow(hwnd_frame_.load(), MONITOR_DEFAULTTONEAREST), &mi)) {
    v.monitor_width = mi.rcMonitor.Width();
    v.monitor_height = mi.rcMonitor.Height();
  }
  v.full_screen_fit = full_screen_ && view_state_ == 4;
  v.original_view = centred_;
  v.offset_x = origin_.x;
  v.offset_y = origin_.y;
  return v;
}

void WindowFrameHandler::SendPointer(UINT msg, WPARAM wp, LPARAM lp) {
  if (!PointerReady()) return;
  OpenPenReaderOnce();
  // The pen's own records carry what it does; its core events must not move the host's pointer too.
  if (pen_reader_ && host_.StylusReady() && pen_reader_->PenOwnsPointer()) return;
  const PointerView v = BuildPointerView();
  const int r = host_.WithInputSender([&](InputEventSender& s) {
    return s.ProcessPointerEvent(LOWORD(lp), HIWORD(lp), LOWORD(wp), msg, v, true);
  });
  if (r < 1) host_.OnPointerWriteFailed();
}

bool WindowFrameHandler::ViewToHost(int x, int y, int* host_x, int* host_y) {
  const PointerView v = BuildPointerView();
  bool placed = false;
  host_.WithInputSender([&](InputEventSender& s) {
    placed = s.MapToHost(x, y, v, host_x, host_y);
    return 1;
  });
  return placed;
}

// A view reads the pen once the session's stylus takes it, as the session's display window does; the
// reader stays until the window set goes.
void WindowFrameHandler::OpenPenReaderOnce() {
  if (pen_reader_ || !host_.StylusReady()) return;
  HWND view = hwnd_view_.load();
  const uint64_t native = GetNativeWindow(view);
  if (!native) return;
  pen_reader_ = host_.OpenPenReader(native, [this, view](const Xi2PenReader::PenMessage& m) {
    {
      std::lock_guard<std::mutex> g(pen_mu_);
      pen_input_.push_back(m);
    }
    PostMessage(view, kMsgMonitorPenInput, 0, 0);
  });
}

void WindowFrameHandler::PlacePenInput() {
  std::vector<Xi2PenReader::PenMessage> input;
  {
    std::lock_guard<std::mutex> g(pen_mu_);
    input.swap(pen_input_);
  }
  const PointerView v = BuildPointerView();
  for (const auto& m : input) {
    int x = 0, y = 0;
    bool placed = false;
    host_.WithInputSender([&](InputEventSender& s) {
      if (!s.MapToHost(m.x, m.y, v, &x, &y)) return 1;
      // The pen's place is the mouse's, clamped to the host's screen the same way, without a record.
      s.SendPointerEvent(x, y, 0, false);
      std::tie(x, y) = s.GetLastPointerPos();
      placed = true;
      return 1;
    });
    if (placed) host_.OnMonitorPen(m.message, x, y, m.info);
  }
}

LRESULT WindowFrameHandler::OnViewMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      if (OverlayUp()) {
        // White under the overlay until this monitor's first picture; the picture's paint that
        // follows finds nothing left to draw.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT c;
        GetClientRect(hwnd, &c);
        if (dc) FillRect(dc, c, COLORREF{0xFFFFFF});
        EndPaint(hwnd, &ps);
      }
      PaintMonitorView(hwnd);
      return DefWindowProc(hwnd, msg, wp, lp);
    case WM_ERASEBKGND:
      return 1;
    case kMsgMonitorPenInput:
      PlacePenInput();
      return 0;
    case WM_LBUTTONDOWN:
      SetCapture(hwnd);
      if (PointerReady()) {
        mouse_down_ = true;
        SendPointer(msg, wp, lp);
        host_.NoteInput();
      }
      return 1;
    case WM_LBUTTONUP: {
      ReleaseCapture();
      base::WriteLog(1, "** MOUSE UP MouseDownOnViewer WINDOWFRAME");
      if (mouse_down_) base::WriteLog(1, "** MOUSE UP inside MouseDownOnViewer WINDOWFRAME");
      POINT pt{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
      RECT c;
      GetClientRect(hwnd_frame_.load(), &c);
      POINT in_frame = pt;
      MapWindowPoints(hwnd, hwnd_frame_.load(), &in_frame, 1);
      const bool inside = in_frame.x >= 0 && in_frame.y >= 0 && in_frame.x < c.right && in_frame.y < c.bottom;
      if (mouse_down_ && !inside) {
        // Released over another window: the button-up goes where the pointer is.
        mouse_down_ = false;
        if (sibling_views_) {
          for (HWND other : sibling_views_()) {
            if (other == hwnd) continue;
            POINT p = pt;
            MapWindowPoints(hwnd, other, &p, 1);
            base::WriteLog(1, "ZAV : INLOOP %d  %d  %d %d", pt.x, pt.y, p.x, p.y);
            SendMessage(other, WM_LBUTTONUP, LOWORD(wp), MAKELPARAM(p.x, p.y));
          }
        }
        if (HWND d = host_.SessionDisplay()) {
          POINT p = pt;
          MapWindowPoints(hwnd, d, &p, 1);
          SendMessage(d, WM_LBUTTONUP, LOWORD(wp), MAKELPARAM(p.x, p.y));
        }
        return 0;
      }
      mouse_down_ = false;
      if (!inside) return 0;
      if (PointerReady()) {
        host_.DisarmHostDrag();
        base::WriteLog(1, "ZAV : WM_LBUTTONUP WINDOWFRAME");
        SendPointer(msg, wp, lp);
        host_.NoteInput();
      }
      return 1;
    }
    case WM_DROPFILES:
      OnViewDropFiles(msg, reinterpret_cast<HDROP>(wp));
      break;
    case WM_MOUSELEAVE:
      base::WriteLog(1, "ZAV : ProcessMouseEvents, MOUSE LEAVE : %d,%d", host_.HostDragDataWaiting() ? 1 : 0,
                     host_.DisplayLeftButtonHeld() ? 1 : 0);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      if (PointerReady() && !host_.FileTransferRunning()) {
        SendPointer(msg, wp, lp);
        host_.NoteInput();
      }
      return 1;
    case WM_MOUSEMOVE: {
      if (mouse_down_ && (wp & MK_LBUTTON) && host_.RunOutgoingDrag(hwnd)) {
        mouse_down_ = false;  // the drag took the button's release
        host_.DisarmHostDrag();
        return 1;
      }
      POINT pt{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
      POINT in_frame = pt;
      MapWindowPoints(hwnd, hwnd_frame_.load(), &in_frame, 1);
      RECT c;
      GetClientRect(hwnd_frame_.load(), &c);
      const bool inside = in_frame.x >= 0 && in_frame.y >= 0 && in_frame.x < c.right && in_frame.y < c.bottom;
      if (mouse_down_ && !inside) {
        // A held button carried out of this window: the window under the pointer gets the moves.
        POINT cursor;
        GetCursorPos(&cursor);
        if (sibling_views_) {
          for (HWND other : sibling_views_()) {
            if (other == hwnd) continue;
            POINT p = cursor;
            ScreenToClient(other, &p);
            RECT oc;
            GetClientRect(other, &oc);
            if (p.x >= 0 && p.y >= 0 && p.x < oc.right && p.y < oc.bottom)
              SendMessage(other, WM_MOUSEMOVE, wp, MAKELPARAM(p.x, p.y));
          }
        }
        if (HWND d = host_.SessionDisplay()) {
          POINT p = cursor;
          ScreenToClient(d, &p);
          SendMessage(d, WM_MOUSEMOVE, wp, MAKELPARAM(p.x, p.y));
        }
        return 0;
      }
      if (!inside) {
        base::WriteLog(1, "ZAV :WINDOWFRAME  NOT IN RANGE");
        return 0;
      }
      if (!PointerReady()) return DefWindowProc(hwnd, msg, wp, lp);
      StartHostDragAtEdge(hwnd, pt.x);
      SendPointer(msg, wp, lp);
      return 1;
    }
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

void WindowFrameHandler::StartHostDragAtEdge(HWND view, int x) {
  if (!host_.DisplayLeftButtonHeld() || !host_.HostDragArmed()) return;
  const MonitorDragFacts d = host_.DragFacts();
  if (!MonitorViewStartsHostDrag(d.host_os, d.host_build, d.host_kind, d.win_major, d.win_minor)) return;
  RECT c;
  GetClientRect(view, &c);
  const int margin = c.Width() * 5 / 100;
  if (x >= margin && x <= c.Width() - margin) return;
  host_.DisarmHostDrag();
  // Escape ends the drag on the host before its files are fetched.
  const int sent = host_.WithInputSender([](InputEventSender& in) {
    if (in.ProcessKeyEventLegacy(27, 0x00010001) < 1) return 0;
    return in.ProcessKeyEventLegacy(27, 0xC0010001);
  });
  if (sent < 1) host_.OnPointerWriteFailed();
  host_.NoteInput();
  if (d.host_kind == 2 && d.lan_route) base::WriteLog(1, "Ignoring Drag and drop for MAC LAN Connection");
  else host_.Commands().StartDragDropThread();
  base::WriteLog(1, "After InitiateHostToViewerDD");
}

// ---------------------------------------------------------------- commands

#define ZV_FORWARD(ret, name, params, args) \
  ret WindowFrameHandler::name params { return host_.Commands().name args; }

ZV_FORWARD(void, OnDisconnectViewer, (), ())
ZV_FORWARD(void, OnCtrlAltDel, (), ())
ZV_FORWARD(void, OnSwitchMonitor, (), ())
ZV_FORWARD(void, AddToolTip, (ui::HWND__ * w, const std::string& t), (w, t))
ZV_FORWARD(void, UpdateResolutionMenu, (), ())
ZV_FORWARD(std::vector<std::string>, GetResolutionList, (), ())
ZV_FORWARD(int32_t, GetCurrentMonitorType, (), ())
ZV_FORWARD(std::string, GetCurrentResolution, (), ())
ZV_FORWARD(void, OnToolbarResolutionSelected, (int32_t i), (i))
ZV_FORWARD(bool, IsMultipleWindowMode, (), ())
ZV_FORWARD(int32_t, GetRDPSessionCount, (), ())
ZV_FORWARD(void, OnShowRemoteCursor, (), ())
ZV_FORWARD(void, OnViewOnly, (), ())
ZV_FORWARD(bool, IsViewOnly, (), ())
ZV_FORWARD(bool, IsInstantSession, (), ())
ZV_FORWARD(void, OnQualityMenu, (int32_t id), (id))
ZV_FORWARD(void, OnAllMonitorsinOne, (int32_t id), (id))
ZV_FORWARD(void, OnAllMonitorsMultipleWindow, (), ())
ZV_FORWARD(void, OnFileTransfer, (), ())
ZV_FORWARD(void, OnWhiteboard, (), ())
ZV_FORWARD(void, OnPauseRecording, (), ())
ZV_FORWARD(void, OnRecordNow, (), ())
ZV_FORWARD(void, OnStickyNote, (), ())
ZV_FORWARD(void, OnLockNow, (), ())
ZV_FORWARD(void, OnLockOnSessionEnd, (), ())
ZV_FORWARD(void, OnSignOut, (), ())
ZV_FORWARD(void, OnBlankHostScreen, (), ())
ZV_FORWARD(void, OnEnableRemoteStylus, (bool e), (e))
ZV_FORWARD(bool, IsUSBRedirectRequested, (), ())
ZV_FORWARD(void, OnSendKeyCombinations, (), ())
ZV_FORWARD(void, OnRodiru, (), ())
ZV_FORWARD(void, OnZAVKeyboardShortcuts, (), ())
ZV_FORWARD(void, OnEnableInputReleaseShortcuts, (), ())
ZV_FORWARD(void, OnEnableRemapCmdShortcuts, (), ())
ZV_FORWARD(void, OnEnableSystemShortcuts, (), ())
ZV_FORWARD(void, OnTakeScreenshot, (), ())
ZV_FORWARD(void, OnRestart, (), ())
ZV_FORWARD(void, OnRestartInSafeMode, (), ())
ZV_FORWARD(void, OnBlockRemoteInput, (), ())
ZV_FORWARD(void, OnBlockH2VClipboard, (), ())
ZV_FORWARD(void, OnBlockV2HClipboard, (), ())
ZV_FORWARD(void, OnSendClipboardAsKeystrokes, (), ())
ZV_FORWARD(void, OnRedirectMic, (), ())
ZV_FORWARD(void, OnReconnectAsAdmin, (), ())
ZV_FORWARD(void, OnConnectionInfo, (), ())
ZV_FORWARD(void, OnRDPSessionSelected, (int32_t id), (id))
ZV_FORWARD(int32_t, IsInAdminMode, (), ())
ZV_FORWARD(bool, IsShowRemoteCursor, (), ())
ZV_FORWARD(bool, IsCliHost, (), ())
ZV_FORWARD(bool, IsWaylandHost, (), ())
ZV_FORWARD(bool, IsBlankHostScreen, (), ())
ZV_FORWARD(bool, IsResumeSound, (), ())
ZV_FORWARD(bool, IsBlockRemoteInput, (), ())
ZV_FORWARD(bool, IsLockOnSessionEnd, (), ())
ZV_FORWARD(bool, IsMicRedirected, (), ())
ZV_FORWARD(bool, IsBetterSpeed, (), ())
ZV_FORWARD(bool, IsBetterQuality, (), ())
ZV_FORWARD(bool, IsAutoQuality, (), ())
#undef ZV_FORWARD

void WindowFrameHandler::OnEnableSound() {
  host_.Commands().OnEnableSound();
  // The session's own Sound button shows the new state too, though this window's bar was pressed.
  if (ToolBar* t = host_.SessionToolBar())
    if (HWND button = t->sound_button().window) InvalidateRect(button, nullptr, true);
}

void WindowFrameHandler::OnRedirectUSB(int32_t) { host_.Commands().OnRedirectUSB(0); }

bool WindowFrameHandler::IsMouseConnected() { return host_.Commands().IsMouseConnected(); }

void WindowFrameHandler::SetMouseConnected(bool connected) {
  base::WriteLog(1, connected ? "MOUSE : Connected mouse." : "MOUSE : Disconnected mouse.");
  // Disabled, not greyed: the item keeps its normal look.
  if (HMENU view = tool_bar_.view_menu())
    EnableMenuItem(view, 40122, MF_BYCOMMAND | (connected ? MF_ENABLED : MF_DISABLED));
}

void WindowFrameHandler::ChangeView() {
  full_screen_ = !full_screen_;
  tool_bar_.ShowFullScreenButton(full_screen_);
  if (full_screen_) {
    SizeWindow(2);
    return;
  }
  if (view_state_ == 4) {
    CheckItem(tool_bar_.view_menu(), kCmdBestFit, true);
    CheckItem(tool_bar_.view_menu(), kCmdOriginal, false);
    SizeWindow(4);
  } else if (view_state_ == 5) {
    CheckItem(tool_bar_.view_menu(), kCmdBestFit, false);
    CheckItem(tool_bar_.view_menu(), kCmdOriginal, true);
    SizeWindow(5);
  }
}

void WindowFrameHandler::OnBestFitMenu() {
  if (HWND frame = hwnd_frame_.load())
    SetWindowLongPtr(frame, GWL_STYLE,
                     static_cast<intptr_t>((StyleOf(frame, GWL_STYLE) | WS_MAXIMIZEBOX) & ~(WS_HSCROLL | WS_VSCROLL)));
  if (view_state_ == 4) return;
  prev_view_state_ = view_state_;
  view_state_ = 4;
  CheckItem(tool_bar_.view_menu(), kCmdBestFit, true);
  CheckItem(tool_bar_.view_menu(), kCmdOriginal, false);
  SizeWindow(full_screen_ ? 2 : 4);
}

void WindowFrameHandler::OnOriginalMenu() { OriginalView(false); }

void WindowFrameHandler::OriginalView(bool view_command) {
  if (HWND frame = hwnd_frame_.load())
    SetWindowLongPtr(frame, GWL_STYLE, static_cast<intptr_t>(StyleOf(frame, GWL_STYLE) & ~WS_MAXIMIZEBOX));
  if (view_state_ == 5) return;
  prev_view_state_ = view_state_;
  view_state_ = 5;
  CheckItem(tool_bar_.view_menu(), kCmdBestFit, false);
  CheckItem(tool_bar_.view_menu(), kCmdOriginal, true);
  SizeWindow(full_screen_ ? 2 : 5);
  host_.AfterMonitorOriginalView(view_command);
}

void WindowFrameHandler::OnChat() { PostToSessionFrame(WM_COMMAND, kCmdChat, 0); }

void WindowFrameHandler::OnMinimize() {
  host_.SetMinimiseRequested(true);
  ShowWindow(hwnd_frame_.load(), SW_MINIMIZE);
}

bool WindowFrameHandler::IsFullScreen() { return full_screen_; }
int32_t WindowFrameHandler::GetHostOSType() { return host_.Commands().GetHostOSType(); }
std::string WindowFrameHandler::GetSettingsIniPath() { return host_.Commands().GetSettingsIniPath(); }
std::string WindowFrameHandler::GetUSBRedirectString() { return host_.Commands().GetUSBRedirectString(); }

}  // namespace viewer
