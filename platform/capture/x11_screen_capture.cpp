// XShm grabs of the root window. One shared-memory image is kept and re-made only when the grabbed
// size changes, so a steady session allocates nothing per frame.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "base/logger.h"
#include "platform/capture/capture.h"
#include "platform/capture/x11_errors.h"

namespace platform {
namespace {

class X11ScreenCapture final : public IScreenCapture {
 public:
  explicit X11ScreenCapture(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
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
    XFixesCursorImage* img = XFixesGetCursorImage(dpy_);
    if (!img) return false;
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

 private:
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
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
      shm_.shmaddr = nullptr;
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
};

}  // namespace

std::unique_ptr<IScreenCapture> CreateX11ScreenCapture(const std::string& display_name) {
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) {
    WriteLog(0, "CAPTURE : cannot open display %s", display_name.c_str());
    return nullptr;
  }
  return std::make_unique<X11ScreenCapture>(dpy);
}

}  // namespace platform
