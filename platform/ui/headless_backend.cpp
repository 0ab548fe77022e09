#include "platform/ui/headless_backend.h"

namespace ui {

UiBackend::NativeId HeadlessBackend::CreateNative(HWND hwnd, NativeId, const RECT& rect, const std::string&) {
  const NativeId id = next_++;
  records_[id] = Record{hwnd, rect, false, Surface(), 0};
  return id;
}

void HeadlessBackend::DestroyNative(NativeId id) { records_.erase(id); }

void HeadlessBackend::MoveNative(NativeId id, const RECT& rect) {
  if (auto it = records_.find(id); it != records_.end()) it->second.rect = rect;
}

void HeadlessBackend::ShowNative(NativeId id, bool visible) {
  if (auto it = records_.find(id); it != records_.end()) it->second.visible = visible;
}

void HeadlessBackend::SetTitle(NativeId, const std::string&) {}

void HeadlessBackend::Present(NativeId id, const Surface& picture, const RECT& rect) {
  auto it = records_.find(id);
  if (it == records_.end()) return;
  Surface& shown = it->second.shown;
  if (shown.width() != picture.width() || shown.height() != picture.height()) shown.Resize(picture.width(), picture.height());
  StretchCopy(shown, rect, picture, rect);
}

void HeadlessBackend::SetCursor(NativeId id, uintptr_t key, StandardCursor, const Surface*, POINT) {
  if (auto it = records_.find(id); it != records_.end()) it->second.cursor = key;
}

}  // namespace ui
