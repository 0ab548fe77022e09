#pragma once
// The X11 backend: one X connection per UI thread. Window pictures are shown with XShm images (plain
// XPutImage where shared memory is not available), X input becomes window messages with virtual keys
// and client coordinates, and cursors come from XCursor.
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/ui_backend.h"

namespace ui {

class X11Backend final : public UiBackend {
 public:
  // Opens a connection to `display_name` (empty: $DISPLAY); null when that fails.
  static std::unique_ptr<X11Backend> Open(const std::string& display_name);
  // A factory for SetBackendFactory that opens one connection per UI thread.
  static UiBackendFactory Factory(std::string display_name);
  // The cursor metrics of `display_name` (Xcursor's default size, at least 32; XRandR's modes), read on
  // a connection of its own.
  static CursorMetrics QueryCursorMetrics(const std::string& display_name);
  ~X11Backend() override;

  NativeId CreateNative(HWND hwnd, NativeId parent, const RECT& rect, const std::string& title) override;
  void DestroyNative(NativeId id) override;
  void MoveNative(NativeId id, const RECT& rect) override;
  void ShowNative(NativeId id, bool visible) override;
  void MinimizeNative(NativeId id) override;
  void RaiseNative(NativeId id) override;
  void SetTitle(NativeId id, const std::string& title) override;
  void SetIcon(NativeId id, const Surface& icon) override;
  void Present(NativeId id, const Surface& picture, const RECT& rect) override;
  void PresentRects(NativeId id, const Surface& picture, const std::vector<RECT>& rects) override;
  bool PresentsSharedPictures() override;
  void SetFocus(NativeId id) override;
  void SetCursor(NativeId id, uintptr_t key, StandardCursor standard, const Surface* custom, POINT hotspot) override;
  void SetTopLevelTraits(NativeId id, const TopLevelTraits& traits) override;
  void SetShape(NativeId id, const std::vector<RECT>* rects) override;
  void SetOpacity(NativeId id, uint8_t alpha) override;
  bool GrabInput(NativeId id) override;
  void UngrabInput() override;
  bool HoldKeyboard(NativeId id) override;
  void ReleaseKeyboard(NativeId id) override;
  void AcceptDrags(NativeId id, bool accept) override;
  HRESULT RunDrag(NativeId id, const DraggedFile& file, DropSource& source, DWORD ok_effects, DWORD* effect) override;
  void SetCapture(NativeId id) override;
  void ReleaseCapture() override;
  POINT GetCursorPos() override;
  void SetCursorPos(POINT p) override;
  std::vector<MonitorDesc> Monitors() override;
  int EventFd() override;
  void DispatchNativeEvents() override;
  bool HasQueuedEvents() override;

  bool using_shm() const { return shm_available_; }

 private:
  struct Impl;
  explicit X11Backend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  bool shm_available_ = false;
};

}  // namespace ui
