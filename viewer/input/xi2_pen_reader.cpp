#include "viewer/input/xi2_pen_reader.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/logger.h"

namespace viewer {

Xi2PenReader::Xi2PenReader(std::string display, uint64_t window, std::function<void(const PenMessage&)> on_pen,
                           std::function<void()> on_devices_changed, DeviceQuery query)
    : display_name_(std::move(display)),
      window_(window),
      on_pen_(std::move(on_pen)),
      on_devices_changed_(std::move(on_devices_changed)),
      query_(query ? std::move(query) : DeviceQuery(QueryPenDevices)) {}

Xi2PenReader::~Xi2PenReader() {
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (dpy_) XCloseDisplay(dpy_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

bool Xi2PenReader::Start() {
  std::lock_guard<std::mutex> lock(mu_);
  if (dpy_ || !window_) return false;
  dpy_ = XOpenDisplay(display_name_.c_str());
  if (!dpy_) return false;
  int event = 0, error = 0, major = 2, minor = 2;
  if (!XQueryExtension(dpy_, "XInputExtension", &opcode_, &event, &error) ||
      XIQueryVersion(dpy_, &major, &minor) != Success) {
    XCloseDisplay(dpy_);
    dpy_ = nullptr;
    return false;
  }
  SelectHierarchyEvents(dpy_);
  SelectDevices();
  XSync(dpy_, False);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = ui::WorkerThread([this] { Run(); });
  return true;
}

void Xi2PenReader::SelectDevices() {
  std::vector<Xi2PenDevice> pens = query_(dpy_);
  pens_.clear();
  for (const auto& p : pens) pens_.insert(p.id);
  has_pen_ = !pens_.empty();
  translator_.SetDevices(std::move(pens));
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_Motion);
  XISetMask(bits, XI_ButtonPress);
  XISetMask(bits, XI_ButtonRelease);
  int n = 0;
  XIDeviceInfo* info = XIQueryDevice(dpy_, XIAllDevices, &n);
  std::vector<XIEventMask> masks;
  for (int i = 0; i < n; ++i) {
    // Slave devices only: a selection for a master would take the core events from the window.
    if (info[i].use == XISlavePointer || info[i].use == XIFloatingSlave)
      masks.push_back(XIEventMask{info[i].deviceid, static_cast<int>(sizeof bits), bits});
  }
  if (info) XIFreeDeviceInfo(info);
  if (!masks.empty()) XISelectEvents(dpy_, static_cast<::Window>(window_), masks.data(), static_cast<int>(masks.size()));
}

bool Xi2PenReader::PenOwnsPointer() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!dpy_ || pens_.empty()) return false;
  // The slave's event goes out before the master's core event it becomes: after this round trip every
  // event that came before the caller's is read.
  XSync(dpy_, False);
  Drain();
  return last_from_pen_;
}

void Xi2PenReader::Run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      Drain();
    }
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
  }
}

void Xi2PenReader::Drain() {
  while (XPending(dpy_)) {
    XEvent ev;
    XNextEvent(dpy_, &ev);
    Handle(ev);
  }
}

void Xi2PenReader::Handle(::_XEvent& ev) {
  if (ev.type != GenericEvent || ev.xcookie.extension != opcode_ || !XGetEventData(dpy_, &ev.xcookie)) return;
  const int type = ev.xcookie.evtype;
  if (type == XI_HierarchyChanged) {
    XFreeEventData(dpy_, &ev.xcookie);
    SelectDevices();
    if (on_devices_changed_) on_devices_changed_();
    return;
  }
  if (type == XI_Motion || type == XI_ButtonPress || type == XI_ButtonRelease) {
    const auto* d = static_cast<const XIDeviceEvent*>(ev.xcookie.data);
    last_from_pen_ = pens_.count(d->sourceid) != 0;
    if (last_from_pen_) {
      Xi2PenEvent e;
      e.evtype = type;
      e.source_id = d->sourceid;
      e.button = type == XI_Motion ? 0 : d->detail;
      for (int b = 1; b < 32 && b < d->buttons.mask_len * 8; ++b)
        if (XIMaskIsSet(d->buttons.mask, b)) e.buttons_held |= 1u << b;
      int k = 0;
      for (int v = 0; v < d->valuators.mask_len * 8; ++v)
        if (XIMaskIsSet(d->valuators.mask, v)) e.valuators[v] = d->valuators.values[k++];
      if (auto m = translator_.Translate(e)) {
        on_pen_(PenMessage{m->first, static_cast<int>(d->event_x), static_cast<int>(d->event_y), m->second});
      }
    }
  }
  XFreeEventData(dpy_, &ev.xcookie);
}

}  // namespace viewer
