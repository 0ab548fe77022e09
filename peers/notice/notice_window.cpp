#include "peers/notice/notice_window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <cmath>
#include <utility>
#include <vector>

#include "platform/ipc/runtime_dir.h"
#include "platform/process/process.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/x11_backend.h"

// Last: the X headers define macros that clash with the UI layer's names.
#include <X11/Xlib.h>

namespace peers {
namespace {

constexpr int kCascadeStep = 32;  // pixels right and down per notice already at a place
constexpr int kMaxCascade = 12;
constexpr int kSamePlace = 16;  // centres this close count as one place (a box centres its client area)

// Centres of the windows shown on the display now. Notices come from several programs (the service,
// the host's popups, the launcher), each centring its box; with no window manager to cascade them a
// second would hide the first exactly.
std::vector<std::pair<int, int>> ShownCentres(const char* display) {
  std::vector<std::pair<int, int>> out;
  Display* dpy = XOpenDisplay(display);
  if (!dpy) return out;
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned int n = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable && a.width > 1 && a.height > 1)
        out.emplace_back(a.x + a.width / 2, a.y + a.height / 2);
    }
    if (kids) XFree(kids);
  }
  XCloseDisplay(dpy);
  return out;
}

// A place is claimed by a lock on a file of its own, held until this process ends: notices that
// start at one moment would all find the same place free on the screen, none of them shown yet.
bool ClaimPlace(const std::string& display, int k) {
  const std::string dir = platform::ipc::EnsureRuntimeDirectory();
  if (dir.empty()) return true;  // nothing to claim with: the screen alone decides
  const std::string path =
      dir + "/" + platform::ipc::SanitiseObjectName("notice-place-" + display + "-" + std::to_string(k)) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // kept open: the claim ends with the process
  ::close(fd);
  return false;
}

int FreeCascade(const std::string& display, const std::vector<std::pair<int, int>>& shown, int cx, int cy) {
  for (int k = 0; k < kMaxCascade; ++k) {
    const int x = cx + k * kCascadeStep, y = cy + k * kCascadeStep;
    bool taken = false;
    for (const auto& [sx, sy] : shown)
      taken = taken || (std::abs(sx - x) <= kSamePlace && std::abs(sy - y) <= kSamePlace);
    if (!taken && ClaimPlace(display, k)) return k;
  }
  return 0;
}

}  // namespace

int ShowNoticeWindow(const std::string& text, const std::string& caption) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || !ui::X11Backend::Open(display)) {
    std::fprintf(stderr, "no display for the notice: %s\n", text.c_str());
    return 1;
  }
  ui::SetBackendFactory(ui::X11Backend::Factory(display));
  // The box centres on its owner: an unshown window over the work area, moved along past the places
  // other notices already take.
  ui::MONITORINFO mi;
  ui::GetMonitorInfo(ui::MonitorFromPoint(ui::POINT{0, 0}, ui::MONITOR_DEFAULTTOPRIMARY), &mi);
  const ui::RECT area = mi.rcWork;
  const int k = FreeCascade(display, ShownCentres(display), area.left + area.Width() / 2, area.top + area.Height() / 2);
  ui::HWND anchor = nullptr;
  if (k > 0) {
    ui::WNDCLASS wc;
    wc.lpszClassName = "ZvNoticeAnchor";
    wc.lpfnWndProc = ui::DefWindowProc;
    ui::RegisterClass(wc);
    anchor = ui::CreateWindowEx(0, wc.lpszClassName, "", ui::WS_POPUP, area.left + k * kCascadeStep,
                                area.top + k * kCascadeStep, area.Width(), area.Height(), nullptr, nullptr, nullptr);
  }
  ui::MessageBox(anchor, text, caption, ui::MB_OK | ui::MB_ICONINFORMATION | ui::MB_TOPMOST | ui::MB_NOFOCUS);
  if (anchor) ui::DestroyWindow(anchor);
  return 0;
}

NoticeShower::NoticeShower(std::string self) : self_(std::move(self)) {}

NoticeShower::~NoticeShower() {
  std::lock_guard<std::mutex> lock(mu_);
  if (pid_ > 0) platform::process::GetProcesses().EndProcess(pid_, 2'000);
}

void NoticeShower::Show(const std::string& text) {
  auto& processes = platform::process::GetProcesses();
  std::lock_guard<std::mutex> lock(mu_);
  if (pid_ > 0 && !processes.WaitForExit(pid_, 0).ended) processes.EndProcess(pid_, 2'000);
  const auto started = processes.Start(self_, {"--notice", text});
  pid_ = started.started ? started.pid : 0;
}

int NoticeShower::pid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pid_;
}

std::string OwnProgramPath(const std::string& fallback) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : fallback;
}

}  // namespace peers
