#pragma once
// The host's cursor over the session: the shape the session owns (built from the host's cursor
// messages, or the view-only pointer), whether it is the one shown over the client area, the Show
// Remote Cursor switch with its account policy and stored choice, and the CursorIcon setting.
//
// Threads: the shape is set by the cursor builders (the host's readers), the view-only mode and the
// tear-down, and read by the window thread and the monitor windows; the shape's own lock guards the
// shape and its active mark. The switch comes from the frame's thread and the first-frame slot; the
// flags are atomics. The session object owns the part and forwards its cursor overrides; it frees
// the shape as it ends, where it freed it before.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/ui/ui_types.h"

namespace viewer {

class SessionMenus;
class ZAVClientConnection;
struct SessionContext;

// The shape held and whether the client area shows it. A valid shape replaces the one held, which is
// destroyed unless it is the same; an invalid one hides the shape but keeps it. Any thread.
class RemoteCursorShape {
 public:
  RemoteCursorShape() = default;
  ~RemoteCursorShape() { Free(); }
  RemoteCursorShape(const RemoteCursorShape&) = delete;
  RemoteCursorShape& operator=(const RemoteCursorShape&) = delete;

  void Set(bool valid, ui::HCURSOR cursor);
  ui::HCURSOR ForClient();  // null: the local cursor
  void Free();              // the shape held is destroyed

 private:
  std::mutex mu_;
  ui::HCURSOR shape_ = nullptr;  // under mu_
  bool active_ = false;          // under mu_
};

class SessionRemoteCursor {
 public:
  // `ctx`, `session` and `menus` outlive the part.
  SessionRemoteCursor(SessionContext& ctx, ZAVClientConnection& session, SessionMenus& menus);
  SessionRemoteCursor(const SessionRemoteCursor&) = delete;
  SessionRemoteCursor& operator=(const SessionRemoteCursor&) = delete;

  // A valid shape replaces the one held (which is destroyed); either way the frame is asked to set
  // its cursor again.
  void SetRemoteCursorShape(bool valid, ui::HCURSOR cursor);
  // The shape the client area shows; null: the local cursor.
  ui::HCURSOR RemoteCursorForClient();
  // The shape held is destroyed.
  void FreeShape() { shape_.Free(); }

  // The account's policy and the host's stored choice at the first frame: on asks the host (127).
  void ApplyRemoteCursorPolicy();
  // The View menu's switch: stored for the host and sent to it.
  void OnShowRemoteCursor();
  // The choice stored for this host.
  bool IsShowRemoteCursor();
  // The CursorIcon setting of the settings file, read with the session's start.
  void ReadCursorIconSetting();

 private:
  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionMenus& menus_;
  std::atomic<bool> cursor_icon_from_host_{true};
  std::atomic<bool> show_remote_cursor_{false};
  RemoteCursorShape shape_;
};

}  // namespace viewer
