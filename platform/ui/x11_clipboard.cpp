// The CLIPBOARD selection on X11. One connection and thread own the selection and serve its
// requests (large answers through INCR) and hear of other owners through XFixes, or by polling the
// owner where the server has no XFixes. Reads run on a short-lived connection of their own, so a
// read never waits behind our own serving.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "base/logger.h"
#include "platform/ui/clipboard.h"
#include "platform/x11/x11_error_trap.h"
#include "platform/x11/x11_event_wait.h"

namespace ui {
namespace {

using Clock = std::chrono::steady_clock;
// How long a read waits for the owner's answer (or each INCR piece) before giving up.
constexpr auto kReadTimeout = std::chrono::seconds(5);
// Answers above this go in INCR pieces of this size, below the server's request limit.
constexpr size_t kIncrPiece = 256 * 1024;
constexpr int kOwnerPollMs = 250;

struct FormatAtoms {
  ClipFormat format;
  std::vector<const char*> names;  // preferred first
};

const std::vector<FormatAtoms>& FormatTable() {
  static const std::vector<FormatAtoms> table = {
      {ClipFormat::kText, {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}},
      {ClipFormat::kHtml, {"text/html"}},
      {ClipFormat::kRtf, {"text/rtf", "application/rtf"}},
      {ClipFormat::kPng, {"image/png"}},
      {ClipFormat::kJpeg, {"image/jpeg"}},
      {ClipFormat::kBmp, {"image/bmp"}},
      {ClipFormat::kUriList, {"text/uri-list"}},
  };
  return table;
}

// Waits for an event that `match` accepts, serving nothing else; false on time-out.
bool WaitEvent(Display* d, XEvent& ev, const std::function<bool(const XEvent&)>& match, Clock::time_point deadline) {
  for (;;) {
    while (XPending(d) > 0) {
      XNextEvent(d, &ev);
      if (match(ev)) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    platform::x11::WaitForEvents(d, -1, static_cast<int>(left));
  }
}

// The whole property, deleted once read; its type in `type`.
bool ReadProperty(Display* d, Window w, Atom property, Atom& type, std::vector<uint8_t>& out) {
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data) !=
      Success)
    return false;
  if (data) XFree(data);
  data = nullptr;
  const long words = static_cast<long>((after + 3) / 4);
  if (XGetWindowProperty(d, w, property, 0, words, True, AnyPropertyType, &type, &format, &items, &after, &data) !=
      Success)
    return false;
  const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
  out.clear();
  if (data && format == 32) {
    // 32-bit items arrive as longs; keep them as 32-bit values.
    const long* v = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      const uint32_t x = static_cast<uint32_t>(v[i]);
      out.insert(out.end(), reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<const uint8_t*>(&x) + 4);
    }
  } else if (data) {
    out.assign(data, data + items * unit);
  }
  if (data) XFree(data);
  return true;
}

// A read on a connection of its own.
class SelectionReader {
 public:
  explicit SelectionReader(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d_, w_, PropertyChangeMask);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    property_ = XInternAtom(d_, "ZV_CLIPBOARD_READ", False);
    incr_ = XInternAtom(d_, "INCR", False);
  }
  ~SelectionReader() {
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }
  Display* display() const { return d_; }

  bool Convert(Atom target, std::vector<uint8_t>& out, Atom* type_out = nullptr) {
    if (XGetSelectionOwner(d_, clipboard_) == None) return false;
    XConvertSelection(d_, clipboard_, target, property_, w_, CurrentTime);
    XFlush(d_);
    XEvent ev;
    const bool got = WaitEvent(
        d_, ev, [&](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == w_; },
        Clock::now() + kReadTimeout);
    if (!got || ev.xselection.property == None) return false;
    Atom type = None;
    if (!ReadProperty(d_, w_, property_, type, out)) return false;
    XFlush(d_);
    if (type == incr_) {
      // Deleting the INCR property (done by the read) asks for the first piece; an empty piece ends.
      std::vector<uint8_t> all, piece;
      for (;;) {
        const bool more = WaitEvent(
            d_, ev,
            [&](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == w_ && e.xproperty.atom == property_ &&
                     e.xproperty.state == PropertyNewValue;
            },
            Clock::now() + kReadTimeout);
        if (!more) {
          WriteLog(1, "CLIPBOARD : incremental transfer stopped after %zu bytes", all.size());
          return false;
        }
        if (!ReadProperty(d_, w_, property_, type, piece)) return false;
        XFlush(d_);
        if (piece.empty()) break;
        all.insert(all.end(), piece.begin(), piece.end());
      }
      out.swap(all);
    }
    if (type_out) *type_out = type;
    return true;
  }

  std::vector<Atom> Targets() {
    std::vector<uint8_t> raw;
    std::vector<Atom> atoms;
    if (!Convert(XInternAtom(d_, "TARGETS", False), raw)) return atoms;
    for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
      uint32_t a;
      std::memcpy(&a, raw.data() + i, 4);
      atoms.push_back(a);
    }
    return atoms;
  }

 private:
  Display* d_ = nullptr;
  Window w_ = None;
  Atom clipboard_ = None, property_ = None, incr_ = None;
};

class X11Clipboard final : public Clipboard {
 public:
  X11Clipboard(std::string display, std::string window_name)
      : display_name_(std::move(display)), window_name_(std::move(window_name)) {}
  ~X11Clipboard() override {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
    if (d_) XCloseDisplay(d_);
  }

  bool Start() {
    d_ = XOpenDisplay(display_name_.c_str());
    if (!d_ || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    if (!window_name_.empty()) {
      XStoreName(d_, w_, window_name_.c_str());
      XClassHint hint{const_cast<char*>(window_name_.c_str()), const_cast<char*>(window_name_.c_str())};
      XSetClassHint(d_, w_, &hint);
    }
    XSelectInput(d_, w_, PropertyChangeMask);
    clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
    targets_ = XInternAtom(d_, "TARGETS", False);
    timestamp_ = XInternAtom(d_, "TIMESTAMP", False);
    incr_ = XInternAtom(d_, "INCR", False);
    stamp_property_ = XInternAtom(d_, "ZV_CLIPBOARD_STAMP", False);
    for (const auto& f : FormatTable())
      for (const char* name : f.names) atoms_.push_back({XInternAtom(d_, name, False), f.format});
    int error_base = 0;
    has_xfixes_ = XFixesQueryExtension(d_, &xfixes_event_, &error_base);
    if (has_xfixes_) {
      XFixesSelectSelectionInput(d_, w_, clipboard_, XFixesSetSelectionOwnerNotifyMask);
    } else {
      WriteLog(1, "CLIPBOARD : no XFixes on %s, polling the owner", display_name_.c_str());
      last_owner_ = XGetSelectionOwner(d_, clipboard_);
    }
    XFlush(d_);
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  std::vector<ClipFormat> Formats() override {
    SelectionReader r(display_name_);
    std::vector<ClipFormat> out;
    if (!r.ok()) return out;
    for (Atom a : r.Targets()) {
      for (const auto& [atom, format] : atoms_)
        if (atom == a && std::find(out.begin(), out.end(), format) == out.end()) out.push_back(format);
    }
    return out;
  }

  bool Read(ClipFormat format, std::vector<uint8_t>& out) override {
    SelectionReader r(display_name_);
    if (!r.ok()) return false;
    const std::vector<Atom> offered = r.Targets();
    for (const auto& [atom, f] : atoms_) {
      if (f != format || std::find(offered.begin(), offered.end(), atom) == offered.end()) continue;
      return r.Convert(atom, out);
    }
    return false;
  }

  bool Set(const ClipboardContent& content, const std::vector<ClipFormat>& delayed, DelayedRender render) override {
    std::unique_lock<std::mutex> lock(mu_);
    Request req;
    req.kind = Request::kSet;
    req.content = content;
    req.delayed = delayed;
    req.render = std::move(render);
    return Submit(lock, std::move(req));
  }

  bool Empty() override {
    std::unique_lock<std::mutex> lock(mu_);
    Request req;
    req.kind = Request::kEmpty;
    return Submit(lock, std::move(req));
  }

  void SetChangeHandler(ChangeHandler handler) override {
    std::lock_guard<std::mutex> lock(mu_);
    handler_ = std::move(handler);
  }

  bool HearsOwnerChanges() const override { return has_xfixes_; }
  uint32_t FormatNumber(ClipFormat format) const override {
    // The atoms are made before the clipboard is handed out and never change.
    for (const auto& [atom, f] : atoms_)
      if (f == format) return static_cast<uint32_t>(atom);
    return 0;
  }

 private:
  struct Request {
    enum Kind { kSet, kEmpty } kind = kSet;
    ClipboardContent content;
    std::vector<ClipFormat> delayed;
    DelayedRender render;
  };
  struct Transfer {  // an INCR answer in progress
    Window requestor;
    Atom property, type;
    std::vector<uint8_t> data;
    size_t offset = 0;
  };

  bool Submit(std::unique_lock<std::mutex>& lock, Request req) {
    const uint64_t ticket = ++submitted_;
    requests_.push_back(std::move(req));
    Wake();
    cv_.wait(lock, [&] { return done_ >= ticket || stop_; });
    return done_ >= ticket && last_ok_;
  }

  void Wake() {
    const char c = 1;
    if (wake_[1] >= 0) [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
  }

  Time ServerTime() {
    // A zero-length append gives a PropertyNotify that carries the server's time.
    XChangeProperty(d_, w_, stamp_property_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(d_);
    XEvent ev;
    if (WaitEvent(
            d_, ev,
            [&](const XEvent& e) {
              if (e.type == PropertyNotify && e.xproperty.window == w_ && e.xproperty.atom == stamp_property_)
                return true;
              pending_events_.push_back(e);
              return false;
            },
            Clock::now() + kReadTimeout))
      return ev.xproperty.time;
    return CurrentTime;
  }

  void Apply(Request& req) {
    bool ok = true;
    const Time t = ServerTime();
    if (req.kind == Request::kSet) {
      content_ = std::move(req.content);
      delayed_ = std::move(req.delayed);
      render_ = std::move(req.render);
      XSetSelectionOwner(d_, clipboard_, w_, t);
      ok = XGetSelectionOwner(d_, clipboard_) == w_;
      owned_ = ok;
      owned_since_ = t;
    } else {
      XSetSelectionOwner(d_, clipboard_, None, t);
      content_.clear();
      delayed_.clear();
      owned_ = false;
    }
    if (!has_xfixes_) last_owner_ = XGetSelectionOwner(d_, clipboard_);
    XFlush(d_);
    std::lock_guard<std::mutex> lock(mu_);
    last_ok_ = ok;
    ++done_;
    cv_.notify_all();
  }

  void Changed() {
    ChangeHandler h;
    {
      std::lock_guard<std::mutex> lock(mu_);
      h = handler_;
    }
    if (h) h();
  }

  bool Offers(ClipFormat f) const { return content_.count(f) || std::count(delayed_.begin(), delayed_.end(), f); }

  void Serve(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = r.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = None;
    const Atom property = r.property == None ? r.target : r.property;
    if (owned_ && r.selection == clipboard_) {
      if (r.target == targets_) {
        std::vector<long> list{static_cast<long>(targets_), static_cast<long>(timestamp_)};
        for (const auto& [atom, format] : atoms_)
          if (Offers(format)) list.push_back(static_cast<long>(atom));
        XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.property = property;
      } else if (r.target == timestamp_) {
        long t = static_cast<long>(owned_since_);
        XChangeProperty(d_, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&t), 1);
        reply.property = property;
      } else {
        for (const auto& [atom, format] : atoms_) {
          if (atom != r.target || !Offers(format)) continue;
          std::vector<uint8_t> data;
          if (auto it = content_.find(format); it != content_.end()) data = it->second;
          else if (render_) data = render_(format);
          if (data.size() > kIncrPiece) {
            // Its deletes ask for the pieces; its end drops what is left of them. Window ids are reused
            // once a client is gone, so a transfer left behind must never take a new requestor's deletes.
            XSelectInput(d_, r.requestor, PropertyChangeMask | StructureNotifyMask);
            std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == r.requestor && t.property == property; });
            long size = static_cast<long>(data.size());
            XChangeProperty(d_, r.requestor, property, incr_, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
            transfers_.push_back({r.requestor, property, atom, std::move(data), 0});
          } else {
            XChangeProperty(d_, r.requestor, property, atom, 8, PropModeReplace, data.data(),
                            static_cast<int>(data.size()));
          }
          reply.property = property;
          break;
        }
      }
    }
    XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  void ContinueTransfer(const XPropertyEvent& p) {
    if (p.state != PropertyDelete) return;
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->requestor != p.window || it->property != p.atom) continue;
      const size_t n = std::min(kIncrPiece, it->data.size() - it->offset);
      platform::x11::ScopedErrorTrap trap(d_);
      XChangeProperty(d_, it->requestor, it->property, it->type, 8, PropModeReplace, it->data.data() + it->offset,
                      static_cast<int>(n));
      it->offset += n;
      // A requestor that went away mid-transfer ends it; its window's errors are not ours to die of.
      const bool gone = trap.Sync() != 0;
      if (gone) WriteLog(1, "CLIPBOARD : requestor gone, transfer dropped");
      if (n == 0 || gone) {
        const Window requestor = it->requestor;
        transfers_.erase(it);
        // The same window may be waiting for another answer (another property).
        const bool more = std::any_of(transfers_.begin(), transfers_.end(),
                                      [&](const Transfer& t) { return t.requestor == requestor; });
        if (!gone && !more) XSelectInput(d_, requestor, NoEventMask);
      }
      return;
    }
  }

  void Handle(XEvent& ev) {
    if (has_xfixes_ && ev.type == xfixes_event_ + XFixesSelectionNotify) {
      const auto& n = reinterpret_cast<XFixesSelectionNotifyEvent&>(ev);
      if (n.owner != w_ && n.owner != None) Changed();
      return;
    }
    switch (ev.type) {
      case SelectionRequest: {
        // The requestor may be gone before the answer reaches its window.
        platform::x11::ScopedErrorTrap trap(d_);
        Serve(ev.xselectionrequest);
        if (trap.Sync() != 0) WriteLog(1, "CLIPBOARD : requestor gone before its answer");
        break;
      }
      case SelectionClear:
        // Emptying our own clipboard earns a SelectionClear that may come after we took it again (a
        // copy set right after the emptying): the server's owner, asked now, says whether it is lost.
        if (ev.xselectionclear.selection == clipboard_ && XGetSelectionOwner(d_, clipboard_) != w_) {
          owned_ = false;
          content_.clear();
          delayed_.clear();
        }
        break;
      case PropertyNotify:
        ContinueTransfer(ev.xproperty);
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.window != w_ &&
            std::erase_if(transfers_, [&](const Transfer& t) { return t.requestor == ev.xdestroywindow.window; }) > 0)
          WriteLog(1, "CLIPBOARD : requestor gone, transfer dropped");
        break;
      default:
        break;
    }
  }

  void PollOwner() {
    const Window owner = XGetSelectionOwner(d_, clipboard_);
    if (owner == last_owner_) return;
    last_owner_ = owner;
    if (owner != w_ && owner != None) Changed();
  }

  void Loop() {
    while (!stop_) {
      for (;;) {
        std::unique_lock<std::mutex> lock(mu_);
        if (requests_.empty()) break;
        Request req = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        Apply(req);
      }
      while (!pending_events_.empty()) {
        XEvent ev = pending_events_.front();
        pending_events_.erase(pending_events_.begin());
        Handle(ev);
      }
      while (XPending(d_) > 0) {
        XEvent ev;
        XNextEvent(d_, &ev);
        Handle(ev);
      }
      if (!has_xfixes_) PollOwner();
      // Not XFlush and poll(): the flush may pull a requestor's delete off the socket, and the poll
      // would then sleep with that transfer stalled.
      if (platform::x11::WaitForEvents(d_, wake_[0], has_xfixes_ ? -1 : kOwnerPollMs) ==
          platform::x11::WaitResult::kOther) {
        char buf[64];
        while (::read(wake_[0], buf, sizeof buf) > 0) {
        }
      }
    }
    std::lock_guard<std::mutex> lock(mu_);
    cv_.notify_all();
  }

  std::string display_name_;
  std::string window_name_;
  Display* d_ = nullptr;
  Window w_ = None;
  Atom clipboard_ = None, targets_ = None, timestamp_ = None, incr_ = None, stamp_property_ = None;
  std::vector<std::pair<Atom, ClipFormat>> atoms_;
  bool has_xfixes_ = false;
  int xfixes_event_ = 0;
  Window last_owner_ = None;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};

  // Owned by the thread.
  bool owned_ = false;
  Time owned_since_ = CurrentTime;
  ClipboardContent content_;
  std::vector<ClipFormat> delayed_;
  DelayedRender render_;
  std::list<Transfer> transfers_;
  std::vector<XEvent> pending_events_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::list<Request> requests_;
  uint64_t submitted_ = 0, done_ = 0;
  bool last_ok_ = false;
  ChangeHandler handler_;
};

}  // namespace

std::unique_ptr<Clipboard> CreateX11Clipboard(const std::string& display, const std::string& window_name) {
  auto c = std::make_unique<X11Clipboard>(display, window_name);
  if (!c->Start()) return nullptr;
  return c;
}

}  // namespace ui
