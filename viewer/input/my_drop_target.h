#pragma once
// The drop target of the session display: local files dragged over it are announced to the host
// (192 on entering, 193 on leaving) and, when dropped, handed to the drag-drop helper after 117 (or
// 114 for older hosts). The drag itself shows on the host as a left-button drag of the pointer.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/drag_drop.h"
#include "viewer/ports/clipboard_kind.h"

namespace viewer {

// The hosts that hear of drags (192, 193, 117, 202): Windows from build 7613, Mac from build 769.
bool HostTakesDragMessages(int32_t host_os, int32_t host_build);

// What the target needs of the session.
class IDropTargetSession {
 public:
  virtual ~IDropTargetSession() = default;
  virtual bool IsClipboardAllowed(ClipboardKind kind, bool local_to_remote) = 0;
  virtual bool IsFTAllowed() = 0;
  virtual bool IsConnected() = 0;
  virtual bool HostDragActive() = 0;      // the host announced a drag of its own
  virtual bool OutgoingDragActive() = 0;  // the viewer runs a drag out of the display
  virtual int32_t HostOS() = 0;
  virtual int32_t HostBuild() = 0;
  // One message, peer-to-peer first; below 1 when the write failed.
  virtual int SendMessage(uint8_t type, std::string_view body) = 0;
  virtual void SetDroppedPaths(std::string paths) = 0;
  // Local files are over the display (the host's drag cursor then shifts the pointer it is sent).
  virtual void SetDragOver(bool over) = 0;
  // The hand-off threads: 117 and the helper with the drag index; 114 and the helper.
  virtual void StartDropUpload() = 0;
  virtual void StartDropUploadLegacy() = 0;
};

class MyDropTarget final : public ui::DropTarget {
 public:
  MyDropTarget(ui::HWND window, IDropTargetSession& session, std::string host_desc_ini);
  ~MyDropTarget() override;  // no longer registered
  MyDropTarget(const MyDropTarget&) = delete;
  MyDropTarget& operator=(const MyDropTarget&) = delete;

  ui::HRESULT DragEnter(const ui::DragData& data, ui::DWORD key_state, ui::POINT point, ui::DWORD* effect) override;
  ui::HRESULT DragOver(ui::DWORD key_state, ui::POINT point, ui::DWORD* effect) override;
  ui::HRESULT DragLeave() override;
  ui::HRESULT Drop(const ui::DragData& data, ui::DWORD key_state, ui::POINT point, ui::DWORD* effect) override;

  // Reads the drag's files into the session's dropped list and [DragAndDrop] DragPath of HostDesc.ini
  // ('|'-joined); the list, empty when the drag carries none.
  std::string ReadDropFileList(const ui::DragData& data);

  bool drag_over_viewer() const { return drag_over_viewer_.load(); }
  bool drop_in_progress() const { return drop_in_progress_.load(); }

 private:
  bool HostQualifies();
  void MoveOnDisplay(ui::POINT screen_point, ui::WPARAM keys);

  ui::HWND window_;
  IDropTargetSession& session_;
  const std::string host_desc_ini_;
  std::atomic<bool> drag_over_viewer_{false};
  std::atomic<bool> drop_in_progress_{false};
};

}  // namespace viewer
