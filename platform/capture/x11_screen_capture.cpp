// XShm grabs of the root window. One shared-memory image is kept and re-made only when the grabbed
// size changes, so a steady session allocates nothing per frame.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/logger.h"
#include "platform/capture/capture.h"
#include "platform/capture/x11_errors.h"
#include "platform/memory/shared_segment.h"

namespace platform {
namespace {

// A cursor read is a round trip to the server: on a still screen it was the capture's only one each
// picture, and the wait for its answer cost more than the rest of the picture. This connection hears
// the pointer's raw motion and the cursor's shape changes instead, so the cursor is read only after
// one of them. Once it has heard one it waits for the reader to take it, draining now and then, so a
// reader that stops reading leaves nothing piling up in the server.
class PointerWatch {
 public:
  static std::unique_ptr<PointerWatch> Open(const std::string& display_name) {
    Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!dpy) return nullptr;
    int xi_opcode = 0, event = 0, error = 0, fixes_event = 0, fixes_error = 0, major = 2, minor = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &xi_opcode, &event, &error) ||
        XIQueryVersion(dpy, &major, &minor) != Success || !XFixesQueryExtension(dpy, &fixes_event, &fixes_error)) {
      XCloseDisplay(dpy);
      return nullptr;
    }
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
      XCloseDisplay(dpy);
      return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy, DefaultRootWindow(dpy), &mask, 1);
    XFixesSelectCursorInput(dpy, DefaultRootWindow(dpy), XFixesDisplayCursorNotifyMask);
    // Selected before the first read, so no motion after that read goes unheard.
    XSync(dpy, False);
    return std::unique_ptr<PointerWatch>(new PointerWatch(dpy, wake));
  }

  ~PointerWatch() {
    stopping_ = true;
    Poke();
    thread_.join();
    close(wake_fd_);
    XCloseDisplay(dpy_);
  }

  // True when the pointer may have moved or the cursor changed since the last true.
  bool TakeChange() {
    if (!heard_.exchange(false)) return false;
    Poke();  // listening again
    return true;
  }

 private:
  static constexpr int kDrainMs = 50;

  PointerWatch(Display* dpy, int wake_fd) : dpy_(dpy), wake_fd_(wake_fd), thread_([this] { Run(); }) {}

  void Poke() {
    const uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof one) < 0) {}
  }

  // False when the watch is ending.
  bool Wait(bool listen, int timeout_ms) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {ConnectionNumber(dpy_), POLLIN, 0}};
    poll(fds, listen ? 2 : 1, timeout_ms);
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      if (read(wake_fd_, &v, sizeof v) < 0) {}
    }
    return !stopping_.load();
  }

  // Only their arrival matters; Xlib frees what the events carry.
  void Drain() {
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
    }
  }

  void Run() {
    while (Wait(true, -1)) {
      if (XPending(dpy_) == 0) continue;
      Drain();
      heard_ = true;
      while (heard_.load()) {
        if (!Wait(false, kDrainMs)) return;
        Drain();
      }
    }
  }

  Display* dpy_;
  int wake_fd_;
  std::atomic<bool> heard_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class X11ScreenCapture final : public IScreenCapture {
 public:
  X11ScreenCapture(Display* dpy, std::string display_name, std::unique_ptr<PointerWatch> watch)
      : dpy_(dpy), root_(DefaultRootWindow(dpy)), display_name_(std::move(display_name)), watch_(std::move(watch)) {
    shm_.shmid = -1;
    RegisterCaptureDisplay(dpy_);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    use_shm_ = XShmQueryVersion(dpy_, &major, &minor, &pixmaps) == True;
    int error_base = 0;
    if (XDamageQueryExtension(dpy_, &damage_event_base_, &error_base)) {
      damage_ = XDamageCreate(dpy_, root_, XDamageReportNonEmpty);
    }
    has_xfixes_ = XFixesQueryExtension(dpy_, &xfixes_event_base_, &error_base) == True;
  }

  ~X11ScreenCapture() override {
    watch_.reset();
    if (cursor_dpy_) XCloseDisplay(cursor_dpy_);
    FreeImage();
    if (damage_) XDamageDestroy(dpy_, damage_);
    XCloseDisplay(dpy_);
    UnregisterCaptureDisplay(dpy_);
  }

  bool GetScreenSize(int& width, int& height) override {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy_, root_, &attrs)) return false;
    width = attrs.width;
    height = attrs.height;
    return true;
  }

  CaptureResult Grab(const CaptureRect& rect, BgraFrame& frame) override {
    if (rect.width <= 0 || rect.height <= 0) return CaptureResult::kOther;
    ClearLastXError();
    if (use_shm_) {
      if (!EnsureImage(rect.width, rect.height)) {
        WriteLog(0, "CAPTURE : XShm image %dx%d could not be created", rect.width, rect.height);
        return LastXError() ? ResultOfXError(LastXError()) : CaptureResult::kOutOfMemory;
      }
      if (!XShmGetImage(dpy_, root_, image_, rect.x, rect.y, AllPlanes) || LastXError()) {
        int code = LastXError();
        WriteLog(0, "CAPTURE : XShmGetImage failed at %d,%d %dx%d error=%d", rect.x, rect.y, rect.width,
                 rect.height, code);
        return code ? ResultOfXError(code) : CaptureResult::kOther;
      }
      return CopyOut(image_, frame);
    }
    XImage* img = XGetImage(dpy_, root_, rect.x, rect.y, rect.width, rect.height, AllPlanes, ZPixmap);
    if (!img) {
      WriteLog(0, "CAPTURE : XGetImage failed at %d,%d %dx%d error=%d", rect.x, rect.y, rect.width, rect.height,
               LastXError());
      return LastXError() ? ResultOfXError(LastXError()) : CaptureResult::kOther;
    }
    CaptureResult r = CopyOut(img, frame);
    XDestroyImage(img);
    return r;
  }

  bool ConsumeChanged() override {
    if (!damage_) return true;
    bool changed = first_look_;
    first_look_ = false;
    while (XPending(dpy_) > 0) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == damage_event_base_ + XDamageNotify) changed = true;
    }
    if (changed) {
      XDamageSubtract(dpy_, damage_, None, None);
      // Done before we return: a change drawn after this call then starts a new report instead of
      // landing in the region the subtract is about to empty, where it would never be reported.
      XSync(dpy_, False);
    } else {
      XFlush(dpy_);
    }
    return changed;
  }

  bool GetCursorImage(CursorImage& cursor) override {
    if (!has_xfixes_) return false;
    const int64_t now = NowMs();
    // Taken before the read: whatever moves after it is heard for the next call.
    const bool same = watch_ && have_cursor_ && !watch_->TakeChange() && now - cursor_read_ms_ < kCursorRereadMs;
    if (!same) {
      have_cursor_ = ReadCursor(cursor_);
      if (!have_cursor_) return false;
      cursor_read_ms_ = now;
    }
    cursor = cursor_;
    return true;
  }

 private:
  // A warp moves the pointer without raw motion, so the cursor is read again after this long anyway.
  static constexpr int64_t kCursorRereadMs = 100;

  static int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // After the cursor's shape changes, a connection that had read it answers nothing for the new
  // shape, nor does a new connection that takes its place in the server (seen on Xvfb); one opened
  // while it is still open reads it. One that never read the cursor is kept, so a cursor that cannot
  // be read costs no new connections.
  bool ReadCursor(CursorImage& cursor) {
    XFixesCursorImage* img = cursor_dpy_ ? XFixesGetCursorImage(cursor_dpy_) : nullptr;
    if (!img && (!cursor_dpy_ || cursor_dpy_read_)) {
      Display* fresh = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
      int event_base = 0, error_base = 0;
      if (fresh && !XFixesQueryExtension(fresh, &event_base, &error_base)) {
        XCloseDisplay(fresh);
        fresh = nullptr;
      }
      if (!fresh) return false;
      img = XFixesGetCursorImage(fresh);
      if (cursor_dpy_) XCloseDisplay(cursor_dpy_);
      cursor_dpy_ = fresh;
      cursor_dpy_read_ = false;
    }
    if (!img) return false;
    cursor_dpy_read_ = true;
    cursor.width = img->width;
    cursor.height = img->height;
    cursor.hot_x = img->xhot;
    cursor.hot_y = img->yhot;
    cursor.x = img->x;
    cursor.y = img->y;
    cursor.serial = static_cast<uint32_t>(img->cursor_serial);
    cursor.argb.resize(static_cast<size_t>(img->width) * img->height);
    // Xlib hands the pixels over as longs; only the low 32 bits carry the colour.
    for (size_t i = 0; i < cursor.argb.size(); ++i) cursor.argb[i] = static_cast<uint32_t>(img->pixels[i]);
    XFree(img);
    return true;
  }

  static CaptureResult CopyOut(XImage* img, BgraFrame& frame) {
    if (img->bits_per_pixel != 32) {
      WriteLog(0, "CAPTURE : unsupported screen format: %d bits per pixel", img->bits_per_pixel);
      return CaptureResult::kOther;
    }
    frame.Resize(img->width, img->height);
    const size_t row = static_cast<size_t>(frame.stride);
    if (img->bytes_per_line == frame.stride) {
      std::memcpy(frame.pixels.data(), img->data, row * frame.height);
    } else {
      for (int y = 0; y < frame.height; ++y)
        std::memcpy(frame.pixels.data() + row * y, img->data + static_cast<size_t>(img->bytes_per_line) * y, row);
    }
    return CaptureResult::kOk;
  }

  bool EnsureImage(int w, int h) {
    if (image_ && image_->width == w && image_->height == h) return true;
    FreeImage();
    int screen = DefaultScreen(dpy_);
    image_ = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap, nullptr, &shm_,
                             w, h);
    if (!image_) return false;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
    if (shm_.shmid < 0) {
      FreeImage();
      return false;
    }
    shm_.shmaddr = image_->data = static_cast<char*>(platform::memory::AttachSharedSegment(shm_.shmid));
    shm_.readOnly = False;
    if (!shm_.shmaddr) {
      FreeImage();
      return false;
    }
    if (!XShmAttach(dpy_, &shm_)) {
      FreeImage();
      return false;
    }
    XSync(dpy_, False);
    attached_ = LastXError() == 0;
    // Marked for removal now, so the segment goes with the last detach even if we crash.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached_) {
      FreeImage();
      return false;
    }
    return true;
  }

  void FreeImage() {
    if (attached_) {
      XShmDetach(dpy_, &shm_);
      XSync(dpy_, False);
      attached_ = false;
    }
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (shm_.shmaddr) shmdt(shm_.shmaddr);
    if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
    shm_ = {};
    shm_.shmid = -1;
  }

  Display* dpy_;
  Window root_;
  bool use_shm_ = false;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool attached_ = false;
  Damage damage_ = 0;
  int damage_event_base_ = 0;
  int xfixes_event_base_ = 0;
  bool has_xfixes_ = false;
  bool first_look_ = true;
  std::string display_name_;
  std::unique_ptr<PointerWatch> watch_;  // null: the cursor is read at every call
  Display* cursor_dpy_ = nullptr;
  bool cursor_dpy_read_ = false;
  CursorImage cursor_;
  bool have_cursor_ = false;
  int64_t cursor_read_ms_ = 0;
};

}  // namespace

std::unique_ptr<IScreenCapture> CreateX11ScreenCapture(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) {
    WriteLog(0, "CAPTURE : cannot open display %s", display_name.c_str());
    return nullptr;
  }
  return std::make_unique<X11ScreenCapture>(dpy, display_name, PointerWatch::Open(display_name));
}

}  // namespace platform
