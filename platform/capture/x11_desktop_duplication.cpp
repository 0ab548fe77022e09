// Duplication on X: XDamage on the root window says what changed, the XRandR monitors of the screen
// are the outputs, and only changed rectangles are read (XShm: into the caller's shared picture where
// the server offers shared pixmaps, else through one read segment).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/logger.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/capture/x11_errors.h"
#include "platform/memory/shared_segment.h"

namespace platform {
namespace {

// Beyond this many rectangles per output the changes are read as their bounding box: one large read
// is cheaper than many tiny round trips.
constexpr size_t kMaxRects = 24;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Intersect(const CaptureRect& a, const CaptureRect& b, CaptureRect& out) {
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  if (x1 <= x0 || y1 <= y0) return false;
  out = {x0, y0, x1 - x0, y1 - y0};
  return true;
}

bool SameRect(const CaptureRect& a, const CaptureRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A private shared-memory segment, attached here and already marked for removal (Linux lets the
// server attach it still), so it goes with the last detach even if the process dies first.
class ShmSegment {
 public:
  ShmSegment() = default;
  ShmSegment(ShmSegment&& o) noexcept { *this = std::move(o); }
  ShmSegment& operator=(ShmSegment&& o) noexcept {
    std::swap(id_, o.id_);
    std::swap(addr_, o.addr_);
    std::swap(bytes_, o.bytes_);
    return *this;
  }
  ~ShmSegment() {
    if (addr_) shmdt(addr_);
  }
  // `touch`: every page written now, so that neither the server's writes nor ours fault on them later.
  static ShmSegment Make(size_t bytes, bool touch) {
    ShmSegment s;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return s;
    void* addr = platform::memory::AttachSharedSegment(id);
    shmctl(id, IPC_RMID, nullptr);
    if (!addr) return s;
    s.id_ = id;
    s.addr_ = static_cast<char*>(addr);
    s.bytes_ = bytes;
    if (touch) {
      const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
      for (size_t i = 0; i < bytes; i += page) static_cast<volatile char*>(s.addr_)[i] = 0;
    }
    return s;
  }
  int id() const { return id_; }
  char* addr() const { return addr_; }
  size_t bytes() const { return bytes_; }

 private:
  int id_ = -1;
  char* addr_ = nullptr;
  size_t bytes_ = 0;
};

// A shared-memory pixmap: the server copies changed rectangles of the root window into it at the
// picture's own row length, so the pixels arrive where the capture keeps them and no read segment
// holds a second copy of the screen.
class X11SharedPicture final : public ISharedPicture {
 public:
  // `prepared` is used when it has the picture's size.
  static std::unique_ptr<X11SharedPicture> Create(Display* dpy, Window root, int width, int height,
                                                  ShmSegment prepared) {
    if (width <= 0 || height <= 0) return nullptr;
    const int depth = DefaultDepth(dpy, DefaultScreen(dpy));
    int count = 0;
    bool bgra = false;
    if (XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count)) {
      for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth) bgra = formats[i].bits_per_pixel == 32 && formats[i].scanline_pad == 32;
      XFree(formats);
    }
    if (!bgra) return nullptr;
    auto p = std::unique_ptr<X11SharedPicture>(new X11SharedPicture(dpy, root));
    return p->Make(width, height, depth, std::move(prepared)) ? std::move(p) : nullptr;
  }

  ~X11SharedPicture() override {
    if (gc_) XFreeGC(dpy_, gc_);
    if (pixmap_) XFreePixmap(dpy_, pixmap_);
    if (attached_) XShmDetach(dpy_, &shm_);
    XSync(dpy_, False);
  }

  uint8_t* data() override { return reinterpret_cast<uint8_t*>(shm_.shmaddr); }
  int stride() const override { return stride_; }

  CaptureResult Read(const CaptureRect& rect, int dest_x, int dest_y) override {
    if (rect.width <= 0 || rect.height <= 0) return CaptureResult::kOther;
    ClearLastXError();
    XCopyArea(dpy_, root_, pixmap_, gc_, rect.x, rect.y, static_cast<unsigned>(rect.width),
              static_cast<unsigned>(rect.height), dest_x, dest_y);
    // The round trip puts the pixels in place, as the reply of a read would.
    XSync(dpy_, False);
    if (const int e = LastXError()) {
      WriteLog(0, "CAPTURE : copying %dx%d at %d,%d into the shared picture failed error=%d", rect.width, rect.height,
               rect.x, rect.y, e);
      return ResultOfXError(e);
    }
    return CaptureResult::kOk;
  }

 private:
  X11SharedPicture(Display* dpy, Window root) : dpy_(dpy), root_(root) { shm_.shmid = -1; }

  bool Make(int width, int height, int depth, ShmSegment prepared) {
    stride_ = width * 4;
    const size_t bytes = static_cast<size_t>(stride_) * height;
    segment_ = prepared.bytes() == bytes ? std::move(prepared) : ShmSegment::Make(bytes, false);
    if (!segment_.addr()) return false;
    shm_.shmid = segment_.id();
    shm_.shmaddr = segment_.addr();
    shm_.readOnly = False;
    ClearLastXError();
    attached_ = XShmAttach(dpy_, &shm_);
    if (attached_) XSync(dpy_, False);
    if (!attached_ || LastXError()) return false;
    pixmap_ = XShmCreatePixmap(dpy_, root_, shm_.shmaddr, &shm_, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), static_cast<unsigned>(depth));
    XGCValues v{};
    v.subwindow_mode = IncludeInferiors;  // the windows on the root, as a read of the root sees them
    v.graphics_exposures = False;
    gc_ = pixmap_ ? XCreateGC(dpy_, pixmap_, GCSubwindowMode | GCGraphicsExposures, &v) : nullptr;
    XSync(dpy_, False);
    return pixmap_ && gc_ && !LastXError();
  }

  Display* dpy_;
  Window root_;
  ShmSegment segment_;  // ours is detached after the destructor's body detached the server's
  XShmSegmentInfo shm_{};
  bool attached_ = false;
  Pixmap pixmap_ = 0;
  GC gc_ = nullptr;
  int stride_ = 0;
};

class X11DesktopDuplication final : public IDesktopDuplication {
 public:
  X11DesktopDuplication(Display* dpy, bool shared_pixmaps)
      : dpy_(dpy), root_(DefaultRootWindow(dpy)), shared_pixmaps_(shared_pixmaps) {
    RegisterCaptureDisplay(dpy_);
    shm_.shmid = -1;
    int error_base = 0;
    if (XDamageQueryExtension(dpy_, &damage_event_base_, &error_base)) {
      damage_ = XDamageCreate(dpy_, root_, XDamageReportNonEmpty);
      region_ = XFixesCreateRegion(dpy_, nullptr, 0);
    }
    if (XRRQueryExtension(dpy_, &randr_event_base_, &error_base)) {
      XRRSelectInput(dpy_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    }
    ReadOutputs(current_);
    for (const DuplicationOutput& o : current_) outputs_.push_back(Output{o, {{0, 0, o.rect.width, o.rect.height}}});
    XSync(dpy_, False);
  }

  ~X11DesktopDuplication() override {
    TakePrepared();
    FreeSegment();
    if (region_) XFixesDestroyRegion(dpy_, region_);
    if (damage_) XDamageDestroy(dpy_, damage_);
    XCloseDisplay(dpy_);
    UnregisterCaptureDisplay(dpy_);
  }

  bool ok() const { return damage_ != 0; }

  bool GetOutputs(std::vector<DuplicationOutput>& outputs) override {
    Pump();
    outputs.clear();
    for (const Output& o : outputs_) outputs.push_back(o.desc);
    // X always has the screen as an output, so none means the root could not be read.
    return !outputs.empty();
  }

  AcquireStatus AcquireNextFrame(int index, int timeout_ms, std::vector<CaptureRect>& dirty) override {
    dirty.clear();
    if (index < 0 || index >= static_cast<int>(outputs_.size())) return AcquireStatus::kFailed;
    const int64_t deadline = NowMs() + std::max(0, timeout_ms);
    for (;;) {
      Pump();
      Output& o = outputs_[static_cast<size_t>(index)];
      if (o.lost) return AcquireStatus::kAccessLost;
      if (!o.pending.empty()) {
        dirty.swap(o.pending);
        o.pending.clear();
        return AcquireStatus::kFrame;
      }
      const int64_t left = deadline - NowMs();
      if (left <= 0) return AcquireStatus::kTimeout;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
  }

  bool ResetOutput(int index) override {
    if (index < 0 || index >= static_cast<int>(outputs_.size())) return false;
    std::vector<DuplicationOutput> now;
    if (!ReadOutputs(now) || index >= static_cast<int>(now.size())) return false;
    current_ = now;
    Output& o = outputs_[static_cast<size_t>(index)];
    o.desc = now[static_cast<size_t>(index)];
    o.lost = false;
    o.pending = {{0, 0, o.desc.rect.width, o.desc.rect.height}};
    return true;
  }

  std::unique_ptr<ISharedPicture> CreateSharedPicture(int width, int height) override {
    if (!shared_pixmaps_) return nullptr;
    return X11SharedPicture::Create(dpy_, root_, width, height, TakePrepared());
  }

  // Touching a screen's worth of fresh memory page by page is tens of milliseconds on a virtual
  // machine; made beside the session's start, it is not on the first picture's path. No X call is
  // made on the thread: the display stays the capture thread's.
  void PrepareSharedPicture(int width, int height) override {
    if (!shared_pixmaps_ || width <= 0 || height <= 0) return;
    std::lock_guard lock(prepare_mu_);
    if (preparing_.joinable()) preparing_.join();
    const size_t bytes = static_cast<size_t>(width) * 4 * height;
    preparing_ = std::thread([this, bytes] { prepared_ = ShmSegment::Make(bytes, true); });
  }

  CaptureResult Read(const CaptureRect& rect, uint8_t* dst, int dst_stride) override {
    if (rect.width <= 0 || rect.height <= 0) return CaptureResult::kOther;
    // A large rectangle is read in bands of rows through one smaller segment: a screen-sized segment
    // would stay resident beside the caller's own copy of the screen (32 MB at 4K). Each band is one
    // more round trip to the server, which showed in the capture time at 1080p: a whole 1080p screen
    // still fits one band.
    const size_t row_bytes = static_cast<size_t>(rect.width) * 4;
    const int band = static_cast<int>(std::clamp<size_t>(kSegmentBytes / row_bytes, 1, static_cast<size_t>(rect.height)));
    for (int y = 0; y < rect.height; y += band) {
      const CaptureRect part{rect.x, rect.y + y, rect.width, std::min(band, rect.height - y)};
      const CaptureResult r = ReadBand(part, dst + static_cast<size_t>(dst_stride) * y, dst_stride);
      if (r != CaptureResult::kOk) return r;
    }
    return CaptureResult::kOk;
  }

 private:
  static constexpr size_t kSegmentBytes = size_t{8} << 20;

  ShmSegment TakePrepared() {
    std::lock_guard lock(prepare_mu_);
    if (preparing_.joinable()) preparing_.join();
    return std::move(prepared_);
  }

  CaptureResult ReadBand(const CaptureRect& rect, uint8_t* dst, int dst_stride) {
    ClearLastXError();
    if (!EnsureSegment(static_cast<size_t>(rect.width) * rect.height * 4)) {
      return LastXError() ? ResultOfXError(LastXError()) : CaptureResult::kOutOfMemory;
    }
    const int screen = DefaultScreen(dpy_);
    XImage* img = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap,
                                  shm_.shmaddr, &shm_, rect.width, rect.height);
    if (!img) return CaptureResult::kOutOfMemory;
    CaptureResult result = CaptureResult::kOk;
    if (img->bits_per_pixel != 32) {
      WriteLog(0, "CAPTURE : unsupported screen format: %d bits per pixel", img->bits_per_pixel);
      result = CaptureResult::kOther;
    } else if (!XShmGetImage(dpy_, root_, img, rect.x, rect.y, AllPlanes) || LastXError()) {
      WriteLog(0, "CAPTURE : XShmGetImage failed at %d,%d %dx%d error=%d", rect.x, rect.y, rect.width, rect.height,
               LastXError());
      result = LastXError() ? ResultOfXError(LastXError()) : CaptureResult::kOther;
    } else {
      const size_t row = static_cast<size_t>(rect.width) * 4;
      for (int y = 0; y < rect.height; ++y)
        std::memcpy(dst + static_cast<size_t>(dst_stride) * y, img->data + static_cast<size_t>(img->bytes_per_line) * y,
                    row);
    }
    img->data = nullptr;
    XDestroyImage(img);
    return result;
  }

  struct Output {
    DuplicationOutput desc;
    std::vector<CaptureRect> pending;  // desktop coordinates until handed over
    bool lost = false;
  };

  bool ReadOutputs(std::vector<DuplicationOutput>& out) {
    out.clear();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy_, root_, True, &count);
    for (int i = 0; monitors && i < count; ++i) {
      DuplicationOutput o;
      char* name = monitors[i].name ? XGetAtomName(dpy_, monitors[i].name) : nullptr;
      o.name = name ? name : "";
      if (name) XFree(name);
      o.rect = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
      out.push_back(o);
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (out.empty()) {
      // A server without RandR monitors: the screen is the one output.
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(dpy_, root_, &attrs)) return false;
      out.push_back({"screen", {0, 0, attrs.width, attrs.height}, 0});
    }
    return true;
  }

  // Reads every queued event: damage goes to the outputs it touches, a RandR change loses the
  // outputs whose place or size changed.
  void Pump() {
    bool damaged = false, changed = false;
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (damage_ && ev.type == damage_event_base_ + XDamageNotify) damaged = true;
      if (randr_event_base_ && (ev.type == randr_event_base_ + RRScreenChangeNotify ||
                                ev.type == randr_event_base_ + RRNotify)) {
        XRRUpdateConfiguration(&ev);
        changed = true;
      }
    }
    if (changed) {
      std::vector<DuplicationOutput> now;
      if (ReadOutputs(now)) {
        for (size_t i = 0; i < outputs_.size(); ++i)
          if (i >= now.size() || !SameRect(now[i].rect, outputs_[i].desc.rect)) outputs_[i].lost = true;
        current_ = now;
      }
    }
    if (damaged) {
      XDamageSubtract(dpy_, damage_, None, region_);
      int n = 0;
      XRectangle* rects = XFixesFetchRegion(dpy_, region_, &n);
      for (int i = 0; rects && i < n; ++i) {
        const CaptureRect r{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
        for (Output& o : outputs_) {
          CaptureRect part;
          if (Intersect(r, o.desc.rect, part)) AddPending(o, {part.x - o.desc.rect.x, part.y - o.desc.rect.y, part.width, part.height});
        }
      }
      if (rects) XFree(rects);
    }
    XFlush(dpy_);
  }

  static void AddPending(Output& o, const CaptureRect& r) {
    if (o.pending.size() < kMaxRects) {
      o.pending.push_back(r);
      return;
    }
    CaptureRect box = o.pending[0];
    for (const CaptureRect& p : o.pending) box = Union(box, p);
    o.pending.assign(1, Union(box, r));
  }

  static CaptureRect Union(const CaptureRect& a, const CaptureRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
  }

  bool EnsureSegment(size_t bytes) {
    if (attached_ && segment_bytes_ >= bytes) return true;
    FreeSegment();
    shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return false;
    shm_.shmaddr = static_cast<char*>(platform::memory::AttachSharedSegment(shm_.shmid));
    shm_.readOnly = False;
    if (!shm_.shmaddr) {
      FreeSegment();
      return false;
    }
    if (!XShmAttach(dpy_, &shm_)) {
      FreeSegment();
      return false;
    }
    XSync(dpy_, False);
    attached_ = LastXError() == 0;
    // Marked for removal now, so the segment goes with the last detach even if we crash.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached_) {
      FreeSegment();
      return false;
    }
    segment_bytes_ = bytes;
    return true;
  }

  void FreeSegment() {
    if (attached_) {
      XShmDetach(dpy_, &shm_);
      XSync(dpy_, False);
      attached_ = false;
    }
    if (shm_.shmaddr) shmdt(shm_.shmaddr);
    if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
    shm_ = {};
    shm_.shmid = -1;
    segment_bytes_ = 0;
  }

  Display* dpy_;
  Window root_;
  bool shared_pixmaps_;
  std::mutex prepare_mu_;
  std::thread preparing_;
  ShmSegment prepared_;  // the preparing thread's until joined
  Damage damage_ = 0;
  XserverRegion region_ = 0;
  int damage_event_base_ = 0;
  int randr_event_base_ = 0;
  std::vector<Output> outputs_;
  std::vector<DuplicationOutput> current_;
  XShmSegmentInfo shm_{};
  bool attached_ = false;
  size_t segment_bytes_ = 0;
};

}  // namespace

std::unique_ptr<IDesktopDuplication> CreateX11DesktopDuplication(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) {
    WriteLog(0, "CAPTURE : cannot open display %s", display_name.c_str());
    return nullptr;
  }
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps)) {
    WriteLog(0, "CAPTURE : no XShm on %s: duplication is not available", display_name.c_str());
    XCloseDisplay(dpy);
    return nullptr;
  }
  const bool shared_pixmaps = pixmaps && XShmPixmapFormat(dpy) == ZPixmap;
  auto d = std::make_unique<X11DesktopDuplication>(dpy, shared_pixmaps);
  if (!d->ok()) {
    WriteLog(0, "CAPTURE : no XDamage on %s: duplication is not available", display_name.c_str());
    return nullptr;
  }
  return d;
}

}  // namespace platform
