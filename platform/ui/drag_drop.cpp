#include "platform/ui/drag_drop.h"

#include <map>
#include <mutex>

#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"

namespace ui {
namespace {

std::mutex g_targets_mu;
std::map<HWND, DropTarget*> g_targets;

}  // namespace

bool RegisterDragDrop(HWND hwnd, DropTarget* target) {
  const HWND top = internal::TopLevelWindow(hwnd);
  const uint64_t native = top ? GetNativeWindow(top) : 0;
  if (!target || !native) return false;
  {
    std::lock_guard<std::mutex> g(g_targets_mu);
    g_targets[hwnd] = target;
  }
  internal::RunOnOwner(top, [native]() -> LRESULT {
    internal::Backend().AcceptDrags(native, true);
    return 0;
  });
  return true;
}

void RevokeDragDrop(HWND hwnd) {
  std::lock_guard<std::mutex> g(g_targets_mu);
  g_targets.erase(hwnd);
}

DropTarget* DropTargetOf(HWND hwnd) {
  std::lock_guard<std::mutex> g(g_targets_mu);
  for (HWND h = hwnd; h; h = GetParent(h)) {
    auto it = g_targets.find(h);
    if (it != g_targets.end()) return it->second;
  }
  return nullptr;
}

HRESULT DoDragDrop(HWND hwnd, const DraggedFile& file, DropSource& source, DWORD ok_effects, DWORD* effect) {
  const HWND top = internal::TopLevelWindow(hwnd);
  const uint64_t native = top ? GetNativeWindow(top) : 0;
  DWORD done = DROPEFFECT_NONE;
  HRESULT result = DRAGDROP_S_CANCEL;
  if (native) {
    result = static_cast<HRESULT>(internal::RunOnOwner(top, [&]() -> LRESULT {
      return internal::Backend().RunDrag(native, file, source, ok_effects, &done);
    }));
  }
  if (effect) *effect = done;
  return result;
}

}  // namespace ui
