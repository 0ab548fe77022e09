#pragma once
// Drag and drop between the process's windows and the desktop. A window registered with a drop target
// hears of drags of local files over it (the four calls run on the window's own thread, as the drag
// goes); DoDragDrop drags one named file out of a window, and a folder it is dropped into gets it.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

namespace ui {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0, S_FALSE = 1, E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100, DRAGDROP_S_CANCEL = 0x00040101,
                         DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;
inline constexpr DWORD DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;

// What a drag over a window carries, as the target reads it: the local files it names, or nothing
// when it carries no file list.
struct DragData {
  std::optional<std::vector<std::string>> files;
};

class DropTarget {
 public:
  virtual ~DropTarget() = default;
  // `point` is on the screen; `effect` comes in as what the source allows and goes out as what the
  // target would do (DROPEFFECT_NONE refuses).
  virtual HRESULT DragEnter(const DragData& data, DWORD key_state, POINT point, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD key_state, POINT point, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(const DragData& data, DWORD key_state, POINT point, DWORD* effect) = 0;
};

// The target must outlive its registration; a window has one target at a time.
bool RegisterDragDrop(HWND hwnd, DropTarget* target);
void RevokeDragDrop(HWND hwnd);
// The target registered on `hwnd` or the nearest of its ancestors (null when none): for backends.
DropTarget* DropTargetOf(HWND hwnd);

// A window that takes dropped files as the shell hands them (no drop target of its own): a drop on it
// (or on a child without a target) sends it WM_DROPFILES, wParam the HDROP, readable with
// DragQueryFile while the message is handled.
struct DropFiles {
  std::vector<std::string> paths;
};
using HDROP = DropFiles*;
void DragAcceptFiles(HWND hwnd, bool accept);
// The number of files when `index` is 0xFFFFFFFF; else the length of path `index` (0 when there is none),
// copied to `path` when given.
UINT DragQueryFile(HDROP drop, UINT index, std::string* path);

class DropSource {
 public:
  virtual ~DropSource() = default;
  // DRAGDROP_S_CANCEL ends the drag, DRAGDROP_S_DROP drops where the pointer is, S_OK goes on.
  virtual HRESULT QueryContinueDrag(bool escape_pressed, DWORD key_state) = 0;
  virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

// The one file a drag out offers; the place it is dropped on saves it under `name` in its folder.
struct DraggedFile {
  std::string name;
  std::string contents;
};

// Drags `file` out of `hwnd` with the left button held; returns when the drag ends, with
// DRAGDROP_S_DROP and the effect when a drop place took the file, DRAGDROP_S_CANCEL otherwise. Runs on
// the window's own thread, serving its messages meanwhile.
HRESULT DoDragDrop(HWND hwnd, const DraggedFile& file, DropSource& source, DWORD ok_effects, DWORD* effect);

}  // namespace ui
