#include "platform/ui/drag_drop.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/ui.h"
#include "platform/ui/window_manager.h"

namespace ui {
namespace {

std::mutex g_targets_mu;
std::map<HWND, DropTarget*> g_targets;

// What a window that accepts files answers a drag with: a copy when it carries files; the drop becomes
// WM_DROPFILES on the window's own thread (the drop runs there).
class ShellDropTarget final : public DropTarget {
 public:
  explicit ShellDropTarget(HWND hwnd) : hwnd_(hwnd) {}
  HRESULT DragEnter(const DragData& data, DWORD, POINT, DWORD* effect) override {
    carries_files_ = data.files && !data.files->empty();
    *effect = carries_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINT, DWORD* effect) override {
    *effect = carries_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(const DragData& data, DWORD, POINT, DWORD* effect) override {
    if (!data.files || data.files->empty()) {
      *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    DropFiles files{*data.files};
    *effect = DROPEFFECT_COPY;
    SendMessage(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(&files), 0);
    return S_OK;
  }

 private:
  HWND hwnd_;
  bool carries_files_ = false;
};

std::mutex g_shell_mu;
std::map<HWND, std::unique_ptr<ShellDropTarget>> g_shell_targets;

}  // namespace

void DragAcceptFiles(HWND hwnd, bool accept) {
  std::unique_ptr<ShellDropTarget> gone;
  std::lock_guard<std::mutex> g(g_shell_mu);
  auto it = g_shell_targets.find(hwnd);
  if (accept) {
    if (it != g_shell_targets.end()) return;
    auto target = std::make_unique<ShellDropTarget>(hwnd);
    if (RegisterDragDrop(hwnd, target.get())) g_shell_targets.emplace(hwnd, std::move(target));
    return;
  }
  if (it == g_shell_targets.end()) return;
  RevokeDragDrop(hwnd);
  gone = std::move(it->second);
  g_shell_targets.erase(it);
}

UINT DragQueryFile(HDROP drop, UINT index, std::string* path) {
  if (!drop) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->paths.size());
  if (index >= drop->paths.size()) return 0;
  if (path) *path = drop->paths[index];
  return static_cast<UINT>(drop->paths[index].size());
}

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
