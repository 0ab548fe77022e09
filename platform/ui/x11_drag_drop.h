#pragma once
// XDND on one X connection: drops onto the connection's top-level windows (file lists as
// text/uri-list) and drags of one file out of them, saved by the drop place through XDS
// (XdndDirectSave0). Runs on the connection's thread.
#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/drag_drop.h"

namespace ui {

// The local paths of a text/uri-list: file URIs of this machine only, percent-decoded.
std::vector<std::string> LocalPathsOfUriList(const std::string& uri_list, const std::string& host_name);
// The local path of one file URI; empty when it names another machine or is not a file URI.
std::string LocalPathOfFileUri(const std::string& uri, const std::string& host_name);
// Creates the empty or given file at `path` for a drop place: its folder must exist, the file must not
// (never through a link). Empty on success, else why not.
std::string SaveDroppedFile(const std::string& path, const std::string& contents);

class X11DragDrop {
 public:
  struct Hooks {
    std::function<HWND(::Window)> hwnd_of;  // our window's handle; null when not ours
    std::function<void(XEvent&)> dispatch;  // the other events that come during a drag out
    std::function<void()> after_grab;       // gives the keyboard back after a drag out
  };
  X11DragDrop(Display* dpy, ::Window root, Hooks hooks);

  void Accept(::Window top, bool on);
  // True when `ev` belonged to a drag (handled).
  bool Handle(XEvent& ev);
  HRESULT RunDrag(::Window from, const DraggedFile& file, DropSource& source, DWORD ok_effects, DWORD* effect);

 private:
  struct Incoming {
    ::Window top = 0, source = 0;
    int version = 0;
    bool has_uri_list = false;
    std::optional<DragData> data;
    DropTarget* target = nullptr;
    POINT last{};
    DWORD effect = DROPEFFECT_NONE;
  };
  struct Outgoing {
    ::Window from = 0, over = 0;
    int version = 0;
    bool accepted = false, finished = false, took = false;
    bool awaiting_status = false;  // a position sent, its status not yet back
    const DraggedFile* file = nullptr;
  };

  void OnEnter(const XClientMessageEvent& e);
  void OnPosition(const XClientMessageEvent& e);
  void OnLeave(const XClientMessageEvent& e);
  void OnDrop(const XClientMessageEvent& e);
  void OnSelectionRequest(const XSelectionRequestEvent& e);
  DragData FetchData(Time time);
  HWND WindowAt(::Window top, int root_x, int root_y);
  void SendStatus();
  void SendClient(::Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
  ::Window AwareWindowAt(int root_x, int root_y, int* version);
  void MoveOutgoing(int root_x, int root_y, Time time);
  bool WaitForEvent(int timeout_ms);
  // Handles events (ours, the rest to the hooks) until `done` or the time-out.
  void PumpUntil(const std::function<bool()>& done, int64_t timeout_ms);

  Display* dpy_;
  ::Window root_;
  Hooks hooks_;
  std::string host_name_;
  Atom aware_, enter_, position_, status_, leave_, drop_, finished_, selection_, type_list_, uri_list_,
      action_copy_, action_direct_save_, direct_save_, text_plain_, data_prop_;
  Incoming in_;
  Outgoing out_;
};

}  // namespace ui
