#pragma once
// What the window system needs from the display it runs on. One backend object per UI thread (an X
// connection is used by one thread only); it is created from the process's factory the first time the
// thread needs it and lives until the thread ends. Only the window system calls these.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/drag_drop.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui_types.h"

namespace ui {

struct MonitorDesc {
  MonitorDesc() = default;
  MonitorDesc(RECT m, RECT w, bool p = false, std::string d = {}) : monitor(m), work(w), primary(p), device(std::move(d)) {}
  RECT monitor;
  RECT work;
  bool primary = false;
  std::string device;  // the display device's name (XRandR's monitor name)
};

// Where monitor rectangles come from. The backend answers by default; a display layer can take over.
class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  virtual std::vector<MonitorDesc> Monitors() = 0;
};

enum class StandardCursor { kArrow, kIBeam, kWait, kCross, kSizeNWSE, kSizeNESW, kSizeWE, kSizeNS, kSizeAll, kNo, kHand };

class UiBackend {
 public:
  using NativeId = uint64_t;
  virtual ~UiBackend() = default;

  // `rect` is the client area: in screen coordinates for a top-level window, in the parent's client
  // coordinates for a child. 0 means failure.
  virtual NativeId CreateNative(HWND hwnd, NativeId parent, const RECT& rect, const std::string& title) = 0;
  virtual void DestroyNative(NativeId id) = 0;
  virtual void MoveNative(NativeId id, const RECT& rect) = 0;
  virtual void ShowNative(NativeId id, bool visible) = 0;
  virtual void MinimizeNative(NativeId) {}
  // Puts a top-level window above its siblings.
  virtual void RaiseNative(NativeId) {}
  virtual void SetTitle(NativeId id, const std::string& title) = 0;
  // The picture the desktop shows for a top-level window (its title bar, the task list).
  virtual void SetIcon(NativeId, const Surface&) {}
  // Shows `rect` (client coordinates) of the window's picture.
  virtual void Present(NativeId id, const Surface& picture, const RECT& rect) = 0;
  // Shows several rectangles of it; a backend that waits for its display to take a picture waits once.
  virtual void PresentRects(NativeId id, const Surface& picture, const std::vector<RECT>& rects) {
    for (const RECT& r : rects) Present(id, picture, r);
  }
  // True when Present reads shared pictures (Surface::CreateShared) in place; window pictures are then
  // made shared.
  virtual bool PresentsSharedPictures() { return false; }
  virtual void SetFocus(NativeId id) = 0;
  // `key` names the cursor so a backend can keep what it built for it; `custom` is null for a
  // standard shape.
  virtual void SetCursor(NativeId id, uintptr_t key, StandardCursor standard, const Surface* custom, POINT hotspot) = 0;
  // How a top-level window meets the window manager, told once after it is created. Popups that
  // draw over everything (menus, tooltips) bypass the manager; an owned window stays just above its
  // owner; a window that never takes the focus says so.
  struct TopLevelTraits {
    bool override_redirect = false;
    NativeId owner = 0;
    bool decorations = true;
    bool takes_focus = true;
  };
  virtual void SetTopLevelTraits(NativeId, const TopLevelTraits&) {}
  // The window shows, and takes the pointer, only within `rects` (its own coordinates); null: all of it.
  virtual void SetShape(NativeId, const std::vector<RECT>*) {}
  // A top-level window's opacity, 255 opaque.
  virtual void SetOpacity(NativeId, uint8_t) {}
  // Pointer and keyboard reported to `id` (screen positions in MSG::pt) until UngrabInput; false when
  // the display refused the grab.
  virtual bool GrabInput(NativeId) { return true; }
  virtual void UngrabInput() {}
  // Every key of the display reported to the top-level `id` until ReleaseKeyboard, over the grabs the
  // desktop holds for its shortcuts; a menu's input grab in between gives it back when it ends.
  virtual bool HoldKeyboard(NativeId) { return true; }
  virtual void ReleaseKeyboard(NativeId) {}
  // Drags over the top-level `id` reach the drop targets registered on its windows.
  virtual void AcceptDrags(NativeId, bool) {}
  // A drag of `file` out of the top-level `id` (DoDragDrop); without a display nothing is dragged.
  virtual HRESULT RunDrag(NativeId, const DraggedFile&, DropSource&, DWORD, DWORD* effect) {
    *effect = DROPEFFECT_NONE;
    return DRAGDROP_S_CANCEL;
  }
  virtual void SetCapture(NativeId) {}
  virtual void ReleaseCapture() {}
  virtual POINT GetCursorPos() = 0;
  virtual void SetCursorPos(POINT) {}
  virtual std::vector<MonitorDesc> Monitors() = 0;

  // A descriptor that becomes readable when native events wait (-1: none), and the call that turns
  // waiting native events into window messages.
  virtual int EventFd() { return -1; }
  virtual void DispatchNativeEvents() {}
  // Events already read from the display but not yet dispatched (a wait on EventFd would miss them).
  virtual bool HasQueuedEvents() { return false; }
};

using UiBackendFactory = std::function<std::unique_ptr<UiBackend>()>;

// Chosen once per program, in its main, before the first window; tests set it per test. Without one,
// threads get the headless backend.
void SetBackendFactory(UiBackendFactory factory);
// Replaces the monitor answers of every backend (nullptr: back to the backends' own).
void SetMonitorSource(std::shared_ptr<MonitorSource> source);

// The local cursor size and whether the primary display offers a mode wider than 1920 or higher than
// 1080: what a received cursor is scaled by.
struct CursorMetrics {
  int cursor_size = 32;
  bool wide = false;
  bool tall = false;
};
// Chosen in the program's main like the backend; without one the answers are the defaults above.
void SetCursorMetricsSource(std::function<CursorMetrics()> source);
CursorMetrics GetCursorMetrics();

}  // namespace ui
