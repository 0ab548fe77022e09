#include "tests/support/xdnd_test_peer.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zvtest {
namespace {

constexpr int kAnswerWaitMs = 30000;  // a cap for a loaded machine; the waits end on the answer

Atom A(Display* d, const char* name) { return XInternAtom(d, name, False); }

bool WaitReadable(Display* d, int ms) {
  if (XPending(d)) return true;
  pollfd p{ConnectionNumber(d), POLLIN, 0};
  return poll(&p, 1, ms) > 0 && XPending(d);
}

std::string ReadProperty(Display* d, Window w, Atom property) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, AnyPropertyType, &actual, &format, &count, &after, &data) ==
          Success && data) {
    if (format == 8) out.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return out;
}

void SendClient(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(d, to, False, NoEventMask, &ev);
  XFlush(d);
}

}  // namespace

// ---- Source ----
XdndTestSource::XdndTestSource(const std::string& display, std::string uri_list) : uri_list_(std::move(uri_list)) {
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) return;
  window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy_, A(dpy_, "XdndSelection"), window_, CurrentTime);
  XFlush(dpy_);
}

XdndTestSource::~XdndTestSource() {
  if (!dpy_) return;
  XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

void XdndTestSource::Send(Atom type, long l1, long l2, long l3, long l4) {
  SendClient(dpy_, over_, type, static_cast<long>(window_), l1, l2, l3, l4);
}

bool XdndTestSource::Serve(int timeout_ms, Atom want) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (!WaitReadable(dpy_, 50)) continue;
    XEvent ev;
    XNextEvent(dpy_, &ev);
    if (ev.type == SelectionRequest) {
      const XSelectionRequestEvent& r = ev.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      reply.xselection.property = None;
      if (r.target == A(dpy_, "text/uri-list")) {
        ++data_requests_;
        XChangeProperty(dpy_, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list_.data()), static_cast<int>(uri_list_.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
      XFlush(dpy_);
    } else if (ev.type == ClientMessage && ev.xclient.message_type == want) {
      last_ = ev.xclient;
      return true;
    }
  }
  return false;
}

std::optional<bool> XdndTestSource::MoveTo(int x, int y) {
  Window w = DefaultRootWindow(dpy_), child = 0, aware = 0;
  int cx = 0, cy = 0;
  const Atom aware_atom = A(dpy_, "XdndAware");
  while (!aware && XTranslateCoordinates(dpy_, DefaultRootWindow(dpy_), w, x, y, &cx, &cy, &child) && child) {
    w = child;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, aware_atom, 0, 1, False, XA_ATOM, &actual, &format, &count, &after, &data) ==
            Success && data) {
      if (count == 1) aware = w;
      XFree(data);
    }
  }
  if (aware != over_) {
    if (over_) Leave();
    over_ = aware;
    if (over_) Send(A(dpy_, "XdndEnter"), 5L << 24, static_cast<long>(A(dpy_, "text/uri-list")), 0, 0);
  }
  if (!over_) return std::nullopt;
  Send(A(dpy_, "XdndPosition"), 0, (x << 16) | y, CurrentTime, static_cast<long>(A(dpy_, "XdndActionCopy")));
  if (!Serve(kAnswerWaitMs, A(dpy_, "XdndStatus"))) return std::nullopt;
  return (last_.data.l[1] & 1) != 0;
}

void XdndTestSource::Leave() {
  if (!over_) return;
  Send(A(dpy_, "XdndLeave"), 0, 0, 0, 0);
  over_ = 0;
}

std::optional<bool> XdndTestSource::Drop() {
  if (!over_) return std::nullopt;
  Send(A(dpy_, "XdndDrop"), 0, CurrentTime, 0, 0);
  over_ = 0;
  if (!Serve(kAnswerWaitMs, A(dpy_, "XdndFinished"))) return std::nullopt;
  return (last_.data.l[1] & 1) != 0;
}

// ---- Direct-save drop place ----
XdsTestTarget::XdsTestTarget(const std::string& display, int x, int y, int width, int height, std::string folder)
    : folder_(std::move(folder)) {
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) return;
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = WhitePixel(dpy_, DefaultScreen(dpy_));
  window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attrs);
  long version = 5;
  XChangeProperty(dpy_, window_, A(dpy_, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
  XMapRaised(dpy_, window_);
  XSync(dpy_, False);
  thread_ = std::thread([this] { Loop(); });
}

XdsTestTarget::~XdsTestTarget() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (!dpy_) return;
  XDestroyWindow(dpy_, window_);
  XCloseDisplay(dpy_);
}

std::string XdsTestTarget::offered_name() const {
  std::lock_guard<std::mutex> g(mu_);
  return offered_name_;
}

std::string XdsTestTarget::answer() const {
  std::lock_guard<std::mutex> g(mu_);
  return answer_;
}

void XdsTestTarget::Loop() {
  while (!stop_) {
    if (!WaitReadable(dpy_, 50)) continue;
    XEvent ev;
    XNextEvent(dpy_, &ev);
    if (ev.type != ClientMessage) continue;
    const XClientMessageEvent& e = ev.xclient;
    const Window source = static_cast<Window>(e.data.l[0]);
    if (e.message_type == A(dpy_, "XdndEnter")) {
      source_ = source;
      ++enters_;
    } else if (e.message_type == A(dpy_, "XdndPosition") && source == source_) {
      // A place that saves only what offers a name to save under.
      const bool offered = !ReadProperty(dpy_, source_, A(dpy_, "XdndDirectSave0")).empty();
      if (status_delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(status_delay_ms_.load()));
      SendClient(dpy_, source_, A(dpy_, "XdndStatus"), static_cast<long>(window_), offered ? 1 : 0, 0, 0,
                 offered ? static_cast<long>(A(dpy_, "XdndActionDirectSave")) : 0);
    } else if (e.message_type == A(dpy_, "XdndLeave") && source == source_) {
      source_ = 0;
    } else if (e.message_type == A(dpy_, "XdndDrop") && source == source_) {
      OnDrop(e);
      source_ = 0;
    }
  }
}

void XdsTestTarget::OnDrop(const XClientMessageEvent& e) {
  ++drops_;
  const Atom direct_save = A(dpy_, "XdndDirectSave0");
  const std::string name = ReadProperty(dpy_, source_, direct_save);
  char host[256] = {0};
  gethostname(host, sizeof host - 1);
  const std::string uri = "file://" + std::string(host) + folder_ + "/" + name;
  XChangeProperty(dpy_, source_, direct_save, A(dpy_, "text/plain"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
  const Atom result = A(dpy_, "ZV_XDS_RESULT");
  XConvertSelection(dpy_, A(dpy_, "XdndSelection"), direct_save, result, window_, static_cast<Time>(e.data.l[2]));
  XFlush(dpy_);
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  XEvent ev;
  while (std::chrono::steady_clock::now() < end) {
    if (XCheckTypedWindowEvent(dpy_, window_, SelectionNotify, &ev)) {
      if (ev.xselection.property != None) answer = ReadProperty(dpy_, window_, result);
      break;
    }
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, 50);
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    offered_name_ = name;
    answer_ = answer;
  }
  const bool ok = answer == "S";
  SendClient(dpy_, source_, A(dpy_, "XdndFinished"), static_cast<long>(window_), ok ? 1 : 0,
             ok ? static_cast<long>(A(dpy_, "XdndActionDirectSave")) : 0, 0, 0);
}

}  // namespace zvtest
