// gtest before the X headers, whose macros break it.
#include <gtest/gtest.h>

#include "tests/e2e/live/live_session.h"

#include <cstdio>
#include <cstring>

#include "platform/gpu/video_output.h"
#include "viewer/render/direct_x11_renderer.h"

#include "base/ini.h"

#include <dirent.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "base/byte_order.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

// Windows the tests look at come and go under them (menus, tooltips); an X error on one that just went
// is an answer, not a reason for Xlib to end the test process.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
[[maybe_unused]] const auto kPreviousXErrorHandler = XSetErrorHandler(IgnoreXError);

constexpr char kKey[] = "live-session-key";

std::string WithDisplay(const std::string& display) { return "DISPLAY=" + display; }

int FieldOf(const std::string& text, const std::string& label) {
  std::smatch m;
  const std::regex re(label + R"(:\s+(-?\d+))");
  return std::regex_search(text, m, re) ? std::stoi(m[1].str()) : -1;
}

// What a desktop shows: a soft background, application windows with title bars, panels and lines of
// text. Flat areas and dark-on-light text, as a desktop has them; the video's halved colour
// resolution blurs only the few colour edges.
bool PaintDesktop(Display* dpy, int w, int h) {
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const Pixmap pm = XCreatePixmap(dpy, root, w, h, DefaultDepth(dpy, screen));
  const GC gc = XCreateGC(dpy, pm, 0, nullptr);
  for (int y = 0; y < h; ++y) {
    XSetForeground(dpy, gc, (0x20ul + 0x30ul * y / h) << 16 | (0x50ul + 0x40ul * y / h) << 8 | 0x80ul);
    XDrawLine(dpy, pm, gc, 0, y, w - 1, y);
  }
  struct Panel {
    int x, y, width, height;
    unsigned long title;
  };
  const Panel panels[] = {{60, 50, 620, 420, 0x3465a4}, {520, 260, 700, 440, 0x4e9a06}, {1000, 40, 320, 200, 0xa40000}};
  int line_number = 0;
  for (const Panel& p : panels) {
    XSetForeground(dpy, gc, 0xf4f4f0);
    XFillRectangle(dpy, pm, gc, p.x, p.y, p.width, p.height);
    XSetForeground(dpy, gc, p.title);
    XFillRectangle(dpy, pm, gc, p.x, p.y, p.width, 28);
    XSetForeground(dpy, gc, 0x303030);
    XDrawRectangle(dpy, pm, gc, p.x, p.y, p.width - 1, p.height - 1);
    for (int y = p.y + 50; y < p.y + p.height - 10; y += 18) {
      const std::string text = "Line " + std::to_string(++line_number) + ": the quick brown fox jumps over the lazy dog";
      XDrawString(dpy, pm, gc, p.x + 12, y, text.c_str(), static_cast<int>(std::min<size_t>(text.size(), (p.width - 24) / 6)));
    }
  }
  XFreeGC(dpy, gc);
  XSetWindowBackgroundPixmap(dpy, root, pm);
  XClearWindow(dpy, root);
  XFreePixmap(dpy, pm);
  XSync(dpy, False);
  return true;
}

}  // namespace

std::optional<WindowGeometry> FindWindowByName(const std::string& display, const std::string& name) {
  // xdotool ends on an X error when a window goes while it walks the tree (a menu, a tooltip, the
  // connecting animation), which reads as "not found": a miss is asked again.
  CommandResult found;
  for (int attempt = 0; attempt < 3 && (found.exit_code != 0 || found.out.empty()); ++attempt)
    found = RunCommand({"env", WithDisplay(display), "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"});
  if (found.exit_code != 0 || found.out.empty()) return std::nullopt;
  WindowGeometry g;
  g.id = found.out.substr(0, found.out.find('\n'));
  const auto info = RunCommand({"xwininfo", "-display", display, "-id", g.id});
  if (info.exit_code != 0) return std::nullopt;
  g.x = FieldOf(info.out, "Absolute upper-left X");
  g.y = FieldOf(info.out, "Absolute upper-left Y");
  g.width = FieldOf(info.out, "Width");
  g.height = FieldOf(info.out, "Height");
  if (g.width <= 0 || g.height <= 0) return std::nullopt;
  return g;
}

// xwd's file: a big-endian header of 32-bit fields, the colour map, then the rows of pixels.
Picture DecodeXwd(const std::string& bytes) {
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
  if (bytes.size() < 100) return {};
  auto field = [&](int i) { return base::ReadBE32(d + 4 * i); };
  const uint32_t header = field(0), width = field(4), height = field(5), byte_order = field(7), bpp = field(11);
  const uint32_t line = field(12), red = field(14), green = field(15), blue = field(16), ncolors = field(19);
  const size_t start = header + static_cast<size_t>(ncolors) * 12;
  if (bpp != 32 || width == 0 || width > 8192 || height > 8192 || line < width * 4 ||
      start + static_cast<size_t>(line) * height > bytes.size())
    return {};
  auto channel = [](uint32_t v, uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<uint8_t>((v >> shift) & 0xFF);
  };
  Picture p{static_cast<int>(width), static_cast<int>(height), {}};
  p.bgr.reserve(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* px = d + start + static_cast<size_t>(y) * line + static_cast<size_t>(x) * 4;
      const uint32_t v = byte_order == 0 ? base::ReadLE32(px) : base::ReadBE32(px);
      p.bgr.insert(p.bgr.end(), {channel(v, blue), channel(v, green), channel(v, red)});
    }
  return p;
}

Picture GrabWindow(const std::string& display, const std::string& window_id, const std::string& xwd_path) {
  std::vector<std::string> grab = {"xwd", "-display", display, "-silent", "-out", xwd_path};
  if (window_id == "root") grab.push_back("-root");
  else grab.insert(grab.end(), {"-id", window_id});
  if (RunCommand(grab).exit_code != 0) return {};
  return DecodeXwd(ReadFileBytes(xwd_path));
}

Picture ScaledLikeTheViewer(const std::string& xwd_path, int width, int height) {
  return ScaledLikeTheViewer(xwd_path, WindowGeometry{}, width, height);
}

Picture ScaledLikeTheViewer(const std::string& xwd_path, const WindowGeometry& area, int width, int height) {
  // The viewer's paint stretches with libswscale's fast bilinear filter; the reference is scaled alike.
  std::string filter = "scale=" + std::to_string(width) + ":" + std::to_string(height);
  if (area.width > 0)
    filter = "crop=" + std::to_string(area.width) + ":" + std::to_string(area.height) + ":" + std::to_string(area.x) +
             ":" + std::to_string(area.y) + "," + filter;
  const auto raw = RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", xwd_path, "-sws_flags",
                               "fast_bilinear", "-vf", filter, "-frames:v", "1", "-pix_fmt", "bgr24", "-f", "rawvideo",
                               "-"});
  if (raw.exit_code != 0 || raw.out.size() != static_cast<size_t>(width) * height * 3) return {};
  return Picture{width, height, std::vector<uint8_t>(raw.out.begin(), raw.out.end())};
}

double Psnr(const Picture& a, const Picture& b) {
  if (a.bgr.size() != b.bgr.size() || a.bgr.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.bgr.size(); ++i) {
    const double d = double(a.bgr[i]) - double(b.bgr[i]);
    se += d * d;
  }
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.bgr.size()) / se);
}

double PsnrOutside(const Picture& a, const Picture& b, const std::vector<WindowGeometry>& holes) {
  if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size() || a.bgr.empty()) return 0;
  double se = 0;
  size_t samples = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const bool covered = std::any_of(holes.begin(), holes.end(), [&](const WindowGeometry& h) {
        return x >= h.x && x < h.x + h.width && y >= h.y && y < h.y + h.height;
      });
      if (covered) continue;
      const size_t at = (static_cast<size_t>(y) * a.width + x) * 3;
      for (size_t c = 0; c < 3; ++c) {
        const double d = double(a.bgr[at + c]) - double(b.bgr[at + c]);
        se += d * d;
      }
      samples += 3;
    }
  }
  if (samples == 0) return 0;
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(samples) / se);
}

namespace {

// The root's child holding `window` and the root's children in stacking order, bottom first.
Window TopLevel(Display* dpy, Window window, std::vector<Window>* stack) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window top = window;
  while (XQueryTree(dpy, top, &root, &parent, &children, &count)) {
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  if (stack && XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    stack->assign(children, children + count);
    if (children) XFree(children);
  }
  return top;
}

WindowGeometry GeometryOf(Display* dpy, Window w) {
  XWindowAttributes a{};
  WindowGeometry g;
  g.id = std::to_string(w);
  if (!XGetWindowAttributes(dpy, w, &a)) return g;
  Window child = 0;
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &g.x, &g.y, &child);
  g.width = a.width;
  g.height = a.height;
  return g;
}

}  // namespace

std::optional<WindowGeometry> TopLevelOf(const std::string& display, const std::string& window_id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return std::nullopt;
  const Window top = TopLevel(dpy, static_cast<Window>(std::strtoul(window_id.c_str(), nullptr, 0)), nullptr);
  const WindowGeometry g = GeometryOf(dpy, top);
  XCloseDisplay(dpy);
  if (g.width <= 0) return std::nullopt;
  return g;
}

std::vector<WindowGeometry> WindowsAbove(const std::string& display, const std::string& window_id) {
  std::vector<WindowGeometry> out;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return out;
  std::vector<Window> stack;
  const Window top = TopLevel(dpy, static_cast<Window>(std::strtoul(window_id.c_str(), nullptr, 0)), &stack);
  const auto at = std::find(stack.begin(), stack.end(), top);
  for (auto it = at == stack.end() ? stack.end() : at + 1; it != stack.end(); ++it) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, *it, &a) && a.map_state == IsViewable) out.push_back(GeometryOf(dpy, *it));
  }
  XCloseDisplay(dpy);
  return out;
}

std::optional<WindowGeometry> SessionToolBar(const std::string& display, std::optional<WindowGeometry>* frame_out) {
  const auto shown = FindWindowByName(display, LiveSession::kDisplayWindow);
  if (!shown) return std::nullopt;
  const auto frame = TopLevelOf(display, shown->id);
  if (!frame) return std::nullopt;
  if (frame_out) *frame_out = frame;
  for (const WindowGeometry& g : WindowsAbove(display, shown->id))
    if (g.y == frame->y + 1 && g.x == frame->x + (frame->width - g.width) / 2 && g.height < 60) return g;
  return std::nullopt;
}

std::vector<WindowGeometry> ChildWindows(const std::string& display, const std::string& window_id) {
  std::vector<WindowGeometry> out;
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return out;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(dpy, static_cast<Window>(std::strtoul(window_id.c_str(), nullptr, 0)), &root, &parent, &children,
                 &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
        out.push_back(GeometryOf(dpy, children[i]));
    }
    if (children) XFree(children);
  }
  XCloseDisplay(dpy);
  std::sort(out.begin(), out.end(), [](const WindowGeometry& a, const WindowGeometry& b) { return a.x < b.x; });
  return out;
}

std::string WindowName(const std::string& display, const std::string& window_id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return {};
  char* name = nullptr;
  std::string out;
  if (XFetchName(dpy, static_cast<Window>(std::strtoul(window_id.c_str(), nullptr, 0)), &name) && name) out = name;
  if (name) XFree(name);
  XCloseDisplay(dpy);
  return out;
}

bool AskWindowToClose(const std::string& display, const std::string& window_id) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = static_cast<Window>(std::strtoul(window_id.c_str(), nullptr, 0));
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  const bool ok = XSendEvent(dpy, ev.xclient.window, False, NoEventMask, &ev) != 0;
  XSync(dpy, False);
  XCloseDisplay(dpy);
  return ok;
}

namespace {

bool PointerAt(const std::string& display, const std::string& x, const std::string& y) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return false;
  Window root = 0, child = 0;
  int rx = -1, ry = -1, wx = 0, wy = 0;
  unsigned int mask = 0;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
  XCloseDisplay(dpy);
  return std::to_string(rx) == x && std::to_string(ry) == y;
}

}  // namespace

bool Xdotool(const std::string& display, std::vector<std::string> args) {
  // --sync waits for the pointer to move, which it never does when it stands at the target already:
  // xdotool then waits out a limit of its own, many seconds.
  if (args.size() >= 4 && args[0] == "mousemove" && args[1] == "--sync" && PointerAt(display, args[2], args[3]))
    args.erase(args.begin() + 1);
  args.insert(args.begin(), {"env", WithDisplay(display), "xdotool"});
  return RunCommand(args).exit_code == 0;
}

namespace {
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
}  // namespace

bool ChooseFromToolBar(const std::string& display, size_t button, const std::vector<std::string>& keys,
                       const std::string& chosen, const std::function<std::string()>& viewer_log) {
  const size_t before = Occurrences(viewer_log(), chosen);
  return WaitUntil([&] {
    const std::optional<WindowGeometry> bar = SessionToolBar(display);
    if (!bar) return false;
    const auto buttons = ChildWindows(display, bar->id);
    if (buttons.size() <= button) return false;
    const size_t opened = Occurrences(viewer_log(), "button clicked");
    const WindowGeometry& b = buttons[button];
    Xdotool(display, {"mousemove", std::to_string(b.x + b.width / 2), std::to_string(b.y + b.height / 2), "click", "1"});
    if (!WaitUntil([&] { return Occurrences(viewer_log(), "button clicked") > opened; }, 10'000)) return false;
    if (keys.empty()) return WaitUntil([&] { return Occurrences(viewer_log(), chosen) > before; }, 10'000);
    // The menu takes the keyboard once it is up; keys before that go nowhere.
    std::vector<std::string> args{"key", "--delay", "150"};
    args.insert(args.end(), keys.begin(), keys.end());
    for (int i = 0; i < 5; ++i) {
      Xdotool(display, args);
      if (WaitUntil([&] { return Occurrences(viewer_log(), chosen) > before; }, 3'000)) return true;
    }
    Xdotool(display, {"key", "Escape"});
    return false;
  }, 60'000);
}

std::vector<pid_t> GroupMembersNamed(pid_t group, const std::string& name) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    // A process that ends between the listing and the read fails the read (ESRCH), which a stream
    // would throw for; it reads as empty here and is skipped.
    const std::string stat = ReadFileBytes("/proc/" + std::string(e->d_name) + "/stat");
    // pid (comm) state ppid pgrp ...; comm may hold blanks, so read after the last ')'.
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    // The kernel keeps 15 bytes of the name.
    if (pgrp == group && state != "Z" && comm == name.substr(0, 15)) out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

LiveSession::LiveSession(int viewer_width, int viewer_height)
    : LiveSession(viewer_width, viewer_height, ZV_HOST_BINARY) {}

std::string LiveSession::StandardHostProgram() { return ZV_STANDARD_HOST_BINARY; }
std::string LiveSession::OlderHostProgram() { return ZV_OLDER_HOST_BINARY; }

LiveSession::LiveSession(int viewer_width, int viewer_height, const std::string& host_program) {
  // Both servers start at once: most of a start is spent waiting on the server's keymap compiler.
  std::thread viewer_start([&] { viewer_x_ = std::make_unique<XvfbServer>(viewer_width, viewer_height); });
  host_x_ = std::make_unique<XvfbServer>(kHostWidth, kHostHeight);
  viewer_start.join();
  if (!host_x_->ok() || !viewer_x_->ok()) return;
  host_dpy_ = XOpenDisplay(host_x_->display().c_str());
  if (!host_dpy_ || !PaintDesktop(host_dpy_, kHostWidth, kHostHeight)) return;
  // The host draws its pointer into the picture, and a grab of the root has none: parked in the
  // corner it covers none of the scene the picture checks compare.
  XWarpPointer(host_dpy_, None, DefaultRootWindow(host_dpy_), 0, 0, 0, 0, kHostWidth - 1, kHostHeight - 1);
  XSync(host_dpy_, False);
  ::mkdir(dir_.File("host").c_str(), 0700);
  ::mkdir(dir_.File("viewer").c_str(), 0700);
  ::mkdir(dir_.File("viewer/data").c_str(), 0700);
  host_binary_ = CopyHostProgram(host_program, dir_.File("host/bin"), dir_.File("host"));
  viewer_binary_ = CopyProgram(ZV_VIEWER_BINARY, dir_.File("viewer/bin"), {"ZAVCoreViewer_en_EN.dll"});
  dir_.Write("key", std::string(kKey) + "\n");
  ::chmod(dir_.File("key").c_str(), 0600);
}

LiveSession::~LiveSession() {
  launcher_.reset();
  service_.reset();
  relay_.reset();
  // A folder named by ZV_KEEP_LIVE_OUTPUT gets each test's last grabs and logs, to look at after a failure.
  if (const char* keep = std::getenv("ZV_KEEP_LIVE_OUTPUT")) {
    std::string into = keep;
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
      into += "/" + std::string(test->test_suite_name()) + "." + test->name();
      std::replace(into.begin() + static_cast<std::ptrdiff_t>(std::strlen(keep) + 1), into.end(), '/', '_');
    }
    RunCommand({"mkdir", "-p", into});
    RunCommand({"cp", "-r", dir_.File("host"), dir_.File("viewer"), dir_.File("host.xwd"), dir_.File("viewer.xwd"), into});
  }
  if (host_dpy_) XCloseDisplay(host_dpy_);
}

namespace {
constexpr char kRelayToken[] = "live-relay-token";
}  // namespace

bool LiveSession::StartRelay() {
  ::mkdir(dir_.File("relay").c_str(), 0700);
  ca_ = std::make_unique<TestCa>(dir_.File("relay"));
  if (!ca_->ok()) return false;
  relay_cert_ = ca_->Issue("relay", "localhost", {"DNS:localhost", "IP:127.0.0.1"});
  if (relay_cert_.cert.empty()) return false;
  // The viewer names the host by its host machine id when the host takes unicode input (the launcher
  // announces its default one); the host waits under its description, as its address carries it.
  dir_.Write("relay/secrets", std::string("token ") + kRelayToken + "\nhost 00-00-00-00-00-00 Live%20host\n");
  ::chmod(dir_.File("relay/secrets").c_str(), 0600);
  return LaunchRelay(0);
}

bool LiveSession::LaunchRelay(int port) {
  ChildOptions o;
  o.capture_stdout = true;
  relay_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{ZV_RELAY_PROGRAM, "--cert", relay_cert_.cert, "--key", relay_cert_.key, "--secrets",
                               dir_.File("relay/secrets"), "--log", dir_.File("relay/zv-relay.txt"),
                               "--record", dir_.File("relay/record.txt"), "--port", std::to_string(port)},
      o);
  const std::string line = relay_->ReadLine(60'000);
  if (line.rfind("RELAY PORT ", 0) != 0) return false;
  relay_port_ = std::stoi(line.substr(11));
  return true;
}

bool LiveSession::RestartRelay() { return KillRelay() && BringRelayBack(); }

bool LiveSession::KillRelay() {
  if (!relay_ || relay_port_ == 0) return false;
  relay_->Signal(SIGKILL);
  return relay_->Wait(60'000) != -1;
}

bool LiveSession::BringRelayBack() { return relay_port_ != 0 && LaunchRelay(relay_port_); }

bool LiveSession::StartService() {
  ChildOptions o;
  o.cwd = dir_.File("host");
  o.unset_env = {"DISPLAY"};
  o.output_file = dir_.File("host/output.txt");
  o.env = host_env_;
  std::vector<std::string> argv{ZV_SESSION_SERVICE, "--key-file", dir_.File("key"), "--host", host_binary_, "--display",
                                host_x_->display(), "--log", dir_.File("host/ZAVSessionService.txt")};
  if (relay_port_ > 0) {
    // The host waits at the relay under its description, as the viewer names it.
    dir_.Write("host/relay_url", "wss://localhost:" + std::to_string(relay_port_) +
                                     "/proxy/connect?username=topic-1&action=start_host_machine&machine_id=Live%20host"
                                     "&token=" + kRelayToken + "&auth=true\n");
    ::chmod(dir_.File("host/relay_url").c_str(), 0600);
    argv.insert(argv.end(), {"--relay-url-file", dir_.File("host/relay_url"), "--relay-ca", ca_->ca_file()});
  }
  if (android_host_) argv.insert(argv.end(), {"--android-host", "150"});
  if (monitorless_linux_host_) argv.insert(argv.end(), {"--monitorless-linux-host", "4176"});
  if (older_service_) argv.push_back("--older-host");
  service_ = std::make_unique<ChildProcess>(argv, o);
  // Listening once its log is written. A guard against a hang, not a pass mark: on two loaded cores the
  // start has taken more than 10 s.
  return service_->ok() && WaitUntil([&] { return !ServiceLog().empty() || !service_->running(); }, 60'000) &&
         service_->running();
}

bool LiveSession::StartViewer() {
  launcher_.reset();
  ChildOptions o;
  o.cwd = dir_.File("viewer");
  o.unset_env = {"DISPLAY"};
  o.output_file = dir_.File("viewer/output.txt");
  o.env = viewer_env_;
  std::vector<std::string> argv{ZV_LAUNCHER, "--viewer", viewer_binary_, "--data", dir_.File("viewer/data"),
                                "--key-file", dir_.File("key"), "--host-ip", launched_host_ip_, "--host-desc", kHostDesc,
                                "--display", viewer_x_->display()};
  if (relay_port_ > 0) {
    dir_.Write("viewer/access_token", std::string(kRelayToken) + "\n");
    ::chmod(dir_.File("viewer/access_token").c_str(), 0600);
    argv.insert(argv.end(), {"--relay", "localhost:" + std::to_string(relay_port_), "--relay-ca", ca_->ca_file(),
                             "--access-token-file", dir_.File("viewer/access_token"), "--lan-first",
                             lan_first_ ? "1" : "0"});
  }
  if (!launched_host_version_.empty()) argv.insert(argv.end(), {"--host-version", launched_host_version_});
  if (!launched_host_os_detail_.empty()) argv.insert(argv.end(), {"--host-os-detail", launched_host_os_detail_});
  if (!launcher_usb_helper_.empty()) argv.insert(argv.end(), {"--usb-helper", launcher_usb_helper_});
  if (android_host_) argv.insert(argv.end(), {"--host-version", "1.5.0", "--host-os", "4", "--host-os-detail", "30"});
  if (monitorless_linux_host_) argv.insert(argv.end(), {"--host-version", "4.1.7.6", "--host-os", "6"});
  launcher_ = std::make_unique<ChildProcess>(argv, o);
  return launcher_->ok();
}

std::string LiveSession::ViewerLog() const {
  return ReadFileBytes(dir_.File("viewer/data/ZovizuvoViewer_" + std::string(kHostDesc) + ".txt"));
}
std::string LiveSession::relay_ca_file() const { return ca_ ? ca_->ca_file() : std::string(); }
std::string LiveSession::RelayRecord() const { return ReadFileBytes(dir_.File("relay/record.txt")); }

bool LiveSession::SetViewerSetting(const std::string& section, const std::string& key, const std::string& value) {
  return base::WriteIniString(dir_.File("viewer/data/ZAVSettings.ini"), section, key, value);
}

bool LiveSession::SetHostSetting(const std::string& section, const std::string& key, const std::string& value) {
  return base::WriteIniString(dir_.File("host/ZAVSettings.ini"), section, key, value);
}

std::string LiveSession::HostLog() const { return ReadFileBytes(dir_.File("host/ZovizuvoDesktop.txt")); }
std::string LiveSession::ServiceLog() const { return ReadFileBytes(dir_.File("host/ZAVSessionService.txt")); }

std::string LiveSession::LogsForFailure() const {
  auto tail = [](const std::string& text) { return text.size() > 6000 ? text.substr(text.size() - 6000) : text; };
  return "\n--- viewer log ---\n" + tail(ViewerLog()) + "\n--- service log ---\n" + tail(ServiceLog()) +
         "\n--- host log ---\n" + tail(HostLog());
}

std::vector<pid_t> LiveSession::HostPids() const {
  return service_ ? GroupMembersNamed(service_->pid(), "ZovizuvoDesktop") : std::vector<pid_t>{};
}

std::optional<WindowGeometry> LiveSession::WaitForPlacedDisplayWindow(int timeout_ms) {
  constexpr char kContentLine[] = "ZAV: VIEWER_RES: ";
  std::optional<WindowGeometry> placed;
  WaitUntil([&] {
    const std::string log = ViewerLog();
    // The windows are laid out as the connection is handed over, and again once the route is up,
    // just before the windows take the connection for their input: the second layout is the one
    // after which a click reaches the host.
    size_t up = log.find("ZAV : LAN : Success\r\n");
    if (up == std::string::npos) up = log.find("ZAV : WEBSOCK : Success2");
    if (up == std::string::npos) return false;
    const size_t at = log.find(kContentLine, up);
    int width = 0, height = 0;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at + sizeof kContentLine - 1, "%d*%d", &width, &height) != 2)
      return false;
    // The content size is the client size rounded down to even numbers.
    const auto window = FindWindowByName(viewer_x_->display(), kDisplayWindow);
    if (!window || window->width / 2 * 2 != width || window->height / 2 * 2 != height) return false;
    placed = window;
    return true;
  }, timeout_ms);
  return placed;
}

bool LiveSession::ViewerDrawsWithGpu() const {
  const std::string log = ViewerLog();
  const size_t gpu = log.rfind("Draw frame using : GPU"), cpu = log.rfind("Draw frame using : CPU");
  return gpu != std::string::npos && (cpu == std::string::npos || gpu > cpu);
}

const Picture& LiveSession::host_picture_at(int width, int height) {
  const bool gpu = ViewerDrawsWithGpu();
  if (scaled_host_.width != width || scaled_host_.height != height || gpu != scaled_for_gpu_) {
    const Picture host = GrabWindow(host_x_->display(), "root", dir_.File("host.xwd"));
    if (host.width == 0) return scaled_host_;
    scaled_for_gpu_ = gpu;
    const int area_w = host_area_.width > 0 ? host_area_.width : host.width;
    const int area_h = host_area_.width > 0 ? host_area_.height : host.height;
    if (!gpu && width == area_w && height >= area_h && height <= area_h + 3) {
      // A window of the picture's size and its margin rows shows the host's pixels unscaled, on black.
      const int ax = host_area_.width > 0 ? host_area_.x : 0, ay = host_area_.width > 0 ? host_area_.y : 0;
      Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 0)};
      for (int y = 0; y < area_h && y + ay < host.height; ++y)
        std::memcpy(&out.bgr[static_cast<size_t>(y) * width * 3],
                    &host.bgr[(static_cast<size_t>(y + ay) * host.width + ax) * 3],
                    static_cast<size_t>(std::min(area_w, host.width - ax)) * 3);
      scaled_host_ = std::move(out);
      return scaled_host_;
    }
    if (!gpu) {
      scaled_host_ = ScaledLikeTheViewer(dir_.File("host.xwd"), host_area_, width, height);
      return scaled_host_;
    }
    // The hardware renderer draws the picture at its viewport (best fit) on black, through the pixel
    // shader's colour adjustment: the host screen goes the same way through the CPU reference.
    const int source_w = host_area_.width > 0 ? host_area_.width : host.width;
    const int source_h = host_area_.width > 0 ? host_area_.height : host.height;
    const gpu::VideoViewport v = viewer::ComputeTargetViewport(width, height, source_w, source_h, 4);
    const int vw = static_cast<int>(v.width), vh = static_cast<int>(v.height);
    const int left = static_cast<int>(v.left), top = static_cast<int>(v.top);
    const Picture scaled = ScaledLikeTheViewer(dir_.File("host.xwd"), host_area_, vw, vh);
    if (scaled.width == 0) return scaled_host_;
    const gpu::VideoColour colour = viewer::ColourSettingsFor(false);
    Picture out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, 0)};
    for (int y = 0; y < vh; ++y) {
      if (y + top < 0 || y + top >= height) continue;
      for (int x = 0; x < vw; ++x) {
        if (x + left < 0 || x + left >= width) continue;
        const uint8_t* in = &scaled.bgr[(static_cast<size_t>(y) * vw + x) * 3];
        const uint8_t bgra[4] = {in[0], in[1], in[2], 255};
        uint8_t adjusted[4];
        gpu::reference::AdjustColour(bgra, colour, adjusted);
        std::memcpy(&out.bgr[(static_cast<size_t>(y + top) * width + x + left) * 3], adjusted, 3);
      }
    }
    scaled_host_ = std::move(out);
  }
  return scaled_host_;
}

Picture LiveSession::HostScreenAsShown() {
  Picture host = GrabWindow(host_x_->display(), "root", dir_.File("host_as_is.xwd"));
  if (host.width == 0 || !ViewerDrawsWithGpu()) return host;
  const gpu::VideoColour colour = viewer::ColourSettingsFor(false);
  for (size_t i = 0; i + 2 < host.bgr.size(); i += 3) {
    const uint8_t bgra[4] = {host.bgr[i], host.bgr[i + 1], host.bgr[i + 2], 255};
    uint8_t adjusted[4];
    gpu::reference::AdjustColour(bgra, colour, adjusted);
    std::memcpy(&host.bgr[i], adjusted, 3);
  }
  return host;
}

Picture LiveSession::HostScreenAt(int width, int height) {
  const Picture host = GrabWindow(host_x_->display(), "root", dir_.File("host_screen.xwd"));
  if (host.width == 0) return host;
  return ScaledLikeTheViewer(dir_.File("host_screen.xwd"), width, height);
}

bool LiveSession::PlaceP2PLibrary() {
  bool ok = true;
  for (const auto& [program, copy] : {std::pair<std::string, std::string>{ZV_HOST_BINARY, host_binary_},
                                      std::pair<std::string, std::string>{ZV_VIEWER_BINARY, viewer_binary_}}) {
    const std::string library = program.substr(0, program.rfind('/') + 1) + "libp2p-win.so";
    const std::string bytes = ReadFileBytes(library);
    const std::string target = copy.substr(0, copy.rfind('/') + 1) + "libp2p-win.so";
    if (bytes.empty()) return false;
    WriteFileBytes(target, bytes);
    ok = ok && ReadFileBytes(target).size() == bytes.size();
  }
  return ok;
}

double LiveSession::WaitForHostPicture(int timeout_ms, std::optional<WindowGeometry>* window,
                                       std::chrono::steady_clock::time_point* shown_at) {
  double best = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::optional<WindowGeometry> w;
  do {
    // Found once it is mapped; measured again when its size changes.
    if (!w) w = FindWindowByName(viewer_x_->display(), kDisplayWindow);
    if (w) {
      const auto grabbed_at = std::chrono::steady_clock::now();
      // What lies over the session window (its toolbar) is not the host's picture: it is left out,
      // whether it was there before or after the grab.
      std::vector<WindowGeometry> over = WindowsAbove(viewer_x_->display(), w->id);
      const Picture shown = GrabWindow(viewer_x_->display(), w->id, dir_.File("viewer.xwd"));
      if (shown.width != w->width || shown.height != w->height) {
        w = FindWindowByName(viewer_x_->display(), kDisplayWindow);
        continue;
      }
      for (const WindowGeometry& g : WindowsAbove(viewer_x_->display(), w->id)) over.push_back(g);
      for (WindowGeometry& g : over) g.x -= w->x, g.y -= w->y;
      best = std::max(best, PsnrOutside(shown, host_picture_at(shown.width, shown.height), over));
      if (window) *window = w;
      if (best >= kSamePictureDb) {
        if (shown_at) *shown_at = grabbed_at;
        return best;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < end);
  return best;
}

std::vector<std::vector<std::string>> HelperStarts(const std::string& folder, const std::string& name) {
  std::vector<std::pair<long, std::vector<std::string>>> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string file = e->d_name;
      const std::string prefix = name + ".";
      if (file.rfind(prefix, 0) != 0 || file.size() < 5 || file.substr(file.size() - 5) != ".args") continue;
      const std::string bytes = ReadFileBytes(folder + "/" + file);
      std::vector<std::string> words;
      size_t start = 0;
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        words.push_back(bytes.substr(start, i - start));
        start = i + 1;
      }
      found.emplace_back(std::stol(file.substr(prefix.size())), words);
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::vector<std::string>> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace zvtest
