// Drag and drop on the session display: local files dropped onto it go to the host through the
// drag-drop helper; a drag the host starts can go on out of the display into a local folder, which
// the helper programs learn from the marker file left there.
#include "viewer/session/session_drag_drop.h"

#include <string>
#include <string_view>

#include "base/logger.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/ui.h"
#include "viewer/input/my_data_object.h"
#include "viewer/input/my_drop_source.h"
#include "viewer/input/my_drop_target.h"
#include "viewer/session/hand_off_threads.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_monitor_windows.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

class SessionDropTarget final : public IDropTargetSession {
 public:
  SessionDropTarget(ZAVClientConnection& s, SessionDragDrop& drag) : s_(s), drag_(drag) {}
  bool IsClipboardAllowed(ClipboardKind kind, bool local_to_remote) override {
    return s_.GetClipboardPermission(static_cast<int32_t>(kind), local_to_remote);
  }
  bool IsFTAllowed() override { return s_.facts().ft_allowed; }
  bool IsConnected() override { return s_.IsConnected(); }
  bool HostDragActive() override {
    auto h = s_.GetHandler();
    return h && h->h2v_drag_pending();
  }
  bool OutgoingDragActive() override { return drag_.OutgoingDragActive(); }
  int32_t HostOS() override { return s_.facts().host_os; }
  int32_t HostBuild() override { return s_.facts().host_version_number; }
  int SendMessage(uint8_t type, std::string_view body) override {
    auto h = s_.GetHandler();
    if (!h) return -1;
    if (body.empty()) return h->WriteOneByteMsg(type, true);
    return h->WriteExactWithMsg(ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size()), type, true);
  }
  void SetDroppedPaths(std::string paths) override { s_.parts().clipboard.SetDroppedPaths(std::move(paths)); }
  void SetDragOver(bool over) override {
    if (auto h = s_.GetHandler()) h->remote_cursor().SetDragOver(over);
  }
  void StartDropUpload() override { s_.parts().helpers.hand_offs().StartDropUploadThread(); }
  void StartDropUploadLegacy() override { drag_.HandOverOlderHostDrop(); }

 private:
  ZAVClientConnection& s_;
  SessionDragDrop& drag_;
};

// A monitor view's target: the display's target over a session adapter of its own.
class MonitorDropTarget final : public ui::DropTarget {
 public:
  MonitorDropTarget(ZAVClientConnection& s, SessionDragDrop& drag, ui::HWND view, const std::string& ini)
      : session_(s, drag), target_(view, session_, ini) {}
  ui::HRESULT DragEnter(const ui::DragData& d, ui::DWORD k, ui::POINT p, ui::DWORD* e) override {
    return target_.DragEnter(d, k, p, e);
  }
  ui::HRESULT DragOver(ui::DWORD k, ui::POINT p, ui::DWORD* e) override { return target_.DragOver(k, p, e); }
  ui::HRESULT DragLeave() override { return target_.DragLeave(); }
  ui::HRESULT Drop(const ui::DragData& d, ui::DWORD k, ui::POINT p, ui::DWORD* e) override {
    return target_.Drop(d, k, p, e);
  }

 private:
  SessionDropTarget session_;
  MyDropTarget target_;
};

}  // namespace

SessionDragDrop::SessionDragDrop(SessionContext& ctx, ZAVClientConnection& session,
                                 const std::unique_ptr<SessionMonitorWindows>& monitor_windows)
    : ctx_(ctx), session_(session), monitor_windows_(monitor_windows) {}

SessionDragDrop::~SessionDragDrop() = default;

std::unique_ptr<ui::DropTarget> SessionDragDrop::MakeMonitorDropTarget(ui::HWND view) {
  // Hosts that do not hear of drags take files dropped on a monitor frame the older way.
  if (!HostTakesDragMessages(ctx_.facts.host_os, ctx_.facts.host_version_number)) return nullptr;
  return std::make_unique<MonitorDropTarget>(session_, *this, view, ctx_.facts.host_desc_ini_path);
}

void SessionDragDrop::RegisterDropTarget() {
  if (drop_target_) return;
  drop_session_ = std::make_unique<SessionDropTarget>(session_, *this);
  drop_target_ = std::make_unique<MyDropTarget>(ctx_.display_window, *drop_session_, ctx_.facts.host_desc_ini_path);
  const bool registered = ui::RegisterDragDrop(ctx_.display_window, drop_target_.get());
  base::WriteLog(1, "ZAV: Register Drag drop result : -> %d ", registered ? 0 : -1);
}

bool SessionDragDrop::HandOverOlderHostDrop() {
  base::WriteLog(1, "ZAV : CheckForFTViewerExeAndBringToFront");
  // One transfer at a time: the running viewer is brought forward instead.
  if (session_.parts().helpers.helper_launches().CheckForFTViewerExeAndBringToFront()) {
    base::WriteLog(1, "ZAV : File Transfer Running: - Try again after Closing FT");
    return false;
  }
  base::WriteLog(1, "3-ZAV : ID_UTILITIES_FILETRANSFER start for DRAG");
  session_.parts().helpers.hand_offs().StartDropTransferThread();
  return true;
}

void SessionDragDrop::RevokeDisplayDragDrop() {
  if (ui::HWND display = ctx_.display_window.load()) ui::RevokeDragDrop(display);
}

bool SessionDragDrop::RunOutgoingDrag(ui::HWND display) {
  if (outgoing_drag_active_.load()) return false;
  base::WriteLog(1, "entering in to WM_MOUSELEAVE KVTCLIENTCONNECTION ");
  base::WriteLog(1, "entering in to before DoDragDrop CLIENTCONECTION %d", session_.facts().ft_allowed ? 1 : 0);
  outgoing_drag_active_ = true;
  const DragDropLibrary::myDataObject data(1);
  ui::ReleaseCapture();
  // The host's drag is spent either way: a later press in the display is a plain press again.
  auto spend = [this] {
    if (auto h = session_.GetHandler()) h->ClearH2VDragPending();
    outgoing_drag_active_ = false;
  };
  if (!session_.facts().ft_allowed) {
    spend();
    base::WriteLog(1, "cancelling DoDragDrop CLIENTCONECTION");
    return true;
  }
  MyDropSource source;
  ui::DWORD effect = ui::DROPEFFECT_NONE;
  ui::DoDragDrop(display, data.File(), source, ui::DROPEFFECT_COPY | ui::DROPEFFECT_LINK, &effect);
  spend();
  base::WriteLog(1, "entering in to after DoDragDrop CLIENTCONECTION");
  if (!session_.IsConnected() || !HostTakesDragMessages(ctx_.facts.host_os, ctx_.facts.host_version_number)) return true;
  if (drop_target_ && drop_target_->drag_over_viewer()) {
    // The drag came back into the display: the host's drag ends there.
    ui::POINT p{};
    ui::GetCursorPos(&p);
    ui::ScreenToClient(display, &p);
    ui::PostMessage(display, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(p.x, p.y));
  } else {
    auto h = session_.GetHandler();
    if (h && h->WriteOneByteMsg(202, true) >= 1) {
      base::WriteLog(1, "Msg 202 successfully sent");
    } else {
      base::WriteLog(1, "ZAV : Exit sending failed.");
      session_.OnWebSocketClose(0);
    }
  }
  return true;
}

std::vector<ui::HWND__*> SessionDragDrop::MonitorViewWindows() {
  return monitor_windows_ ? monitor_windows_->windows().Views() : std::vector<ui::HWND__*>{};
}

bool SessionDragDrop::RunMonitorViewDrag(ui::HWND view) {
  // One drag out at a time, whichever window it leaves.
  if (outgoing_drag_active_.exchange(true)) return false;
  base::WriteLog(1, "entering in to WINDOWFRAME WM_MOUSELEAVE ");
  ui::ReleaseCapture();
  base::WriteLog(1, "entering in to before DoDragDrop WINDOWFRAME");
  const DragDropLibrary::myDataObject data(1);
  MyDropSource source;
  ui::DWORD effect = ui::DROPEFFECT_NONE;
  ui::DoDragDrop(view, data.File(), source, ui::DROPEFFECT_COPY | ui::DROPEFFECT_LINK, &effect);
  base::WriteLog(1, "entering in to after DoDragDrop WINDOWFRAME");
  auto h = session_.GetHandler();
  if (h) h->ClearH2VDragPending();
  outgoing_drag_active_ = false;
  if (!session_.IsConnected() || !h || !HostTakesDragMessages(ctx_.facts.host_os, ctx_.facts.host_version_number)) return true;
  if (drop_target_ && drop_target_->drag_over_viewer()) {
    base::WriteLog(1, "** MOUSE UP SENT AFTER DRAGDROP WINDOWFRAMEHANDLER");
    ui::POINT p{};
    ui::GetCursorPos(&p);
    ui::ScreenToClient(view, &p);
    ui::PostMessage(view, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(p.x, p.y));
  } else if (h->WriteOneByteMsg(202, true) >= 1) {
    base::WriteLog(1, "Msg 202 successfully sent");
  } else {
    base::WriteLog(1, "ZAV : Exit sending failed.");
  }
  return true;
}

}  // namespace viewer
