#pragma once
// The session's drag and drop: the display's drop target (local files dropped onto it go to the host
// through the drag-drop helper), the monitor views' targets, and the host's drags carried out of the
// display or a monitor view into a local folder.
//
// Threads: the display's target is made once on the window thread, when the display is, and the
// relay route's set-up revokes its registration on the connection thread; the drags out run on the
// thread of the window they leave (the display's, or the monitor windows'), and
// outgoing_drag_active_, an atomic, lets one run at a time whichever window it leaves. No lock. The
// session object owns the part and forwards its drag overrides; the monitor windows call it for
// their views.
#include <atomic>
#include <memory>
#include <vector>

#include "platform/ui/drag_drop.h"
#include "platform/ui/ui_types.h"

namespace viewer {

class IDropTargetSession;
class MyDropTarget;
class SessionMonitorWindows;
class ZAVClientConnection;
struct SessionContext;

class SessionDragDrop {
 public:
  // `ctx`, `session` and the owner of the monitor windows outlive the part; the monitor windows
  // themselves may not exist.
  SessionDragDrop(SessionContext& ctx, ZAVClientConnection& session,
                  const std::unique_ptr<SessionMonitorWindows>& monitor_windows);
  ~SessionDragDrop();
  SessionDragDrop(const SessionDragDrop&) = delete;
  SessionDragDrop& operator=(const SessionDragDrop&) = delete;

  // The display window's drop target, registered once.
  void RegisterDropTarget();
  void RevokeDisplayDragDrop();
  bool OutgoingDragActive() const { return outgoing_drag_active_.load(); }
  // A mouse move with the left button held in the display while the host drags: the drag goes on
  // out of the display (a drop into a folder leaves the marker file there). True when it ran.
  bool RunOutgoingDrag(ui::HWND display);
  // The host's drag carried out of a monitor window's view `view`: as the display's, but without the
  // file-transfer test, and a failed end-of-drag message is only logged.
  bool RunMonitorViewDrag(ui::HWND view);
  // Files dropped on the display for a host that takes them the older way: refused while the
  // file-transfer viewer runs (it is brought to the front), else handed to the drag-drop helper.
  // True when the hand-over started.
  bool HandOverOlderHostDrop();
  // A drop target for a monitor window's view that works as the display's does.
  std::unique_ptr<ui::DropTarget> MakeMonitorDropTarget(ui::HWND view);
  std::vector<ui::HWND__*> MonitorViewWindows();
  // No drop waits to be told to the host.
  bool IsDropPending() { return false; }

 private:
  SessionContext& ctx_;
  ZAVClientConnection& session_;
  const std::unique_ptr<SessionMonitorWindows>& monitor_windows_;
  std::unique_ptr<IDropTargetSession> drop_session_;
  std::unique_ptr<MyDropTarget> drop_target_;
  std::atomic<bool> outgoing_drag_active_{false};
};

}  // namespace viewer
