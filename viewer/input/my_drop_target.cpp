#include "viewer/input/my_drop_target.h"

#include "base/ini.h"
#include "base/logger.h"
#include "base/text.h"
#include "platform/ui/ui.h"

namespace viewer {
namespace {

constexpr char kOwnMarker[] = "H2Vkvtdnd0987654321";   // the viewer's own drag out, come back
constexpr char kHostMarker[] = "V2Hkvtdnd0987654321";  // a viewer-to-host marker
constexpr size_t kMaxPathLength = 1300;

}  // namespace

bool HostTakesDragMessages(int32_t host_os, int32_t host_build) {
  return (host_os == 1 && host_build >= 7613) || (host_os == 2 && host_build >= 769);
}

MyDropTarget::MyDropTarget(ui::HWND window, IDropTargetSession& session, std::string host_desc_ini)
    : window_(window), session_(session), host_desc_ini_(std::move(host_desc_ini)) {
  base::WriteLog(1, "DragDrop : Data path : %s", host_desc_ini_.c_str());
}

MyDropTarget::~MyDropTarget() { ui::RevokeDragDrop(window_); }

bool MyDropTarget::HostQualifies() { return HostTakesDragMessages(session_.HostOS(), session_.HostBuild()); }

std::string MyDropTarget::ReadDropFileList(const ui::DragData& data) {
  session_.SetDroppedPaths({});
  if (!data.files) {
    base::WriteLog(1, "DRAGDROP : Enumerate : drag path is empty.");
    return {};
  }
  std::string list;
  for (const std::string& path : *data.files) {
    // A bar or a line break inside a name would split it into other names for the helper.
    if (path.size() >= kMaxPathLength || path.find_first_of("|\r\n") != std::string::npos) continue;
    if (!list.empty()) list += '|';
    list += path;
  }
  session_.SetDroppedPaths(list);
  base::WritePrivateProfileString("DragAndDrop", "DragPath", nullptr, host_desc_ini_);
  base::WriteIniStringWide(host_desc_ini_, "DragAndDrop", "DragPath", base::Utf8ToWide(list));
  return list;
}

void MyDropTarget::MoveOnDisplay(ui::POINT screen_point, ui::WPARAM keys) {
  ui::POINT p = screen_point;
  ui::ScreenToClient(window_, &p);
  ui::SendMessage(window_, ui::WM_MOUSEMOVE, keys, ui::MAKELPARAM(p.x, p.y));
}

ui::HRESULT MyDropTarget::DragEnter(const ui::DragData& data, ui::DWORD, ui::POINT, ui::DWORD* effect) {
  drag_over_viewer_ = true;
  *effect = ui::DROPEFFECT_COPY;
  if (!session_.IsClipboardAllowed(ClipboardKind::kFileDragDrop, false)) {
    *effect = ui::DROPEFFECT_NONE;
    return ui::DRAGDROP_S_CANCEL;
  }
  const std::string list = ReadDropFileList(data);
  if (list.empty()) {
    base::WriteLog(1, "DRAGDROP : DrageEnter : drag path is empty.");
    return ui::S_OK;
  }
  if (list.find(kOwnMarker) != std::string::npos) return ui::S_OK;
  if (list.find(kHostMarker) != std::string::npos) return ui::S_FALSE;
  if (!session_.HostDragActive() && !session_.OutgoingDragActive() && session_.IsConnected() && HostQualifies()) {
    const char body[1] = {static_cast<char>(192)};
    session_.SendMessage(0, std::string_view(body, 1));
  }
  return ui::S_OK;
}

ui::HRESULT MyDropTarget::DragOver(ui::DWORD, ui::POINT point, ui::DWORD* effect) {
  drop_in_progress_ = true;
  *effect = ui::DROPEFFECT_COPY;
  if (!session_.IsFTAllowed()) {
    *effect = ui::DROPEFFECT_NONE;
    return ui::DRAGDROP_S_CANCEL;
  }
  session_.SetDragOver(true);
  MoveOnDisplay(point, ui::MK_LBUTTON);
  return ui::S_OK;
}

ui::HRESULT MyDropTarget::DragLeave() {
  drag_over_viewer_ = false;
  session_.SetDragOver(false);
  if (session_.HostDragActive() || session_.OutgoingDragActive() || !session_.IsConnected()) return ui::S_OK;
  drop_in_progress_ = false;
  if (HostQualifies() && session_.SendMessage(193, {}) < 1) base::WriteLog(1, "DRAGDROP : Exit sending failed.");
  return ui::S_OK;
}

ui::HRESULT MyDropTarget::Drop(const ui::DragData& data, ui::DWORD, ui::POINT point, ui::DWORD* effect) {
  if (!session_.IsClipboardAllowed(ClipboardKind::kFileDragDrop, false)) {
    *effect = ui::DROPEFFECT_NONE;
    return ui::DRAGDROP_S_CANCEL;
  }
  const std::string list = ReadDropFileList(data);
  if (list.empty()) base::WriteLog(1, "DRAGDROP : DropEnter : drag path is empty.");
  MoveOnDisplay(point, 0);
  // The pointer filters drop a move at the last point or soon after it; the release must not be lost.
  ui::POINT p = point;
  ui::ScreenToClient(window_, &p);
  ui::SendMessage(window_, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(p.x, p.y));
  // A drop ends the drag as a leave does; left set, later shapes would still be taken as drag cursors.
  session_.SetDragOver(false);
  if (list.empty() || list.find(kOwnMarker) != std::string::npos || list.find(kHostMarker) != std::string::npos)
    return ui::S_OK;
  if (HostQualifies()) {
    session_.StartDropUpload();
  } else if (session_.HostOS() != 6) {
    session_.StartDropUploadLegacy();
  }
  drop_in_progress_ = false;
  return ui::S_OK;
}

}  // namespace viewer
