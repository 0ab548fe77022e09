#pragma once
// A backend without a display: windows exist only as records, presented pictures are kept for tests to
// read, and the monitors and pointer position are whatever the test says.
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/ui_backend.h"

namespace ui {

class HeadlessBackend final : public UiBackend {
 public:
  struct Options {
    std::vector<MonitorDesc> monitors{MonitorDesc{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, true, "HEADLESS-1"}};
  };
  HeadlessBackend() : HeadlessBackend(Options{}) {}
  explicit HeadlessBackend(Options options) : options_(std::move(options)) {}

  NativeId CreateNative(HWND hwnd, NativeId parent, const RECT& rect, const std::string& title) override;
  void DestroyNative(NativeId id) override;
  void MoveNative(NativeId id, const RECT& rect) override;
  void ShowNative(NativeId id, bool visible) override;
  void SetTitle(NativeId id, const std::string& title) override;
  void Present(NativeId id, const Surface& picture, const RECT& rect) override;
  void SetFocus(NativeId) override {}
  void SetCursor(NativeId id, uintptr_t key, StandardCursor, const Surface*, POINT) override;
  POINT GetCursorPos() override { return cursor_pos_; }
  void SetCursorPos(POINT p) override { cursor_pos_ = p; }
  std::vector<MonitorDesc> Monitors() override { return options_.monitors; }

 private:
  Options options_;
  NativeId next_ = 1;
  POINT cursor_pos_;
  struct Record {
    HWND hwnd = nullptr;
    RECT rect;
    bool visible = false;
    Surface shown;
    uintptr_t cursor = 0;
  };
  std::map<NativeId, Record> records_;
};

}  // namespace ui
