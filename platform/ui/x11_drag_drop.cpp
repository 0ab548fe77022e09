#include "platform/ui/x11_drag_drop.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/logger.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

constexpr long kXdndVersion = 5;
constexpr int kDataWaitMs = 3000;     // a source that does not answer a data request
constexpr int kFinishWaitMs = 10000;  // a drop place that never reports the drop done
constexpr int kStatusWaitMs = 3000;   // a drop place that never answers the last position
constexpr long kMaxUriListBytes = 1 << 20;

DWORD KeysOf(unsigned state) {
  DWORD keys = 0;
  if (state & Button1Mask) keys |= MK_LBUTTON;
  if (state & Button3Mask) keys |= MK_RBUTTON;
  if (state & Button2Mask) keys |= MK_MBUTTON;
  if (state & ShiftMask) keys |= MK_SHIFT;
  if (state & ControlMask) keys |= MK_CONTROL;
  return keys;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string LocalHostName() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

std::string LocalPathOfFileUri(const std::string& uri, const std::string& host_name) {
  if (uri.size() < 6 || strncasecmp(uri.c_str(), "file:", 5) != 0) return {};
  std::string rest = uri.substr(5);
  if (rest.rfind("//", 0) == 0) {
    rest.erase(0, 2);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return {};
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0 && host != host_name) return {};
    rest.erase(0, slash);
  }
  if (rest.empty() || rest[0] != '/') return {};
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      const char c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      if (c == '\0') return {};
      path.push_back(c);
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  return path;
}

std::vector<std::string> LocalPathsOfUriList(const std::string& uri_list, const std::string& host_name) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < uri_list.size()) {
    size_t end = uri_list.find('\n', start);
    if (end == std::string::npos) end = uri_list.size();
    std::string line = uri_list.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string path = LocalPathOfFileUri(line, host_name);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

std::string SaveDroppedFile(const std::string& path, const std::string& contents) {
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size())
    return "not a file path";
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "no such folder";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return why;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return {};
}

X11DragDrop::X11DragDrop(Display* dpy, ::Window root, Hooks hooks)
    : dpy_(dpy), root_(root), hooks_(std::move(hooks)), host_name_(LocalHostName()) {
  auto atom = [dpy](const char* name) { return XInternAtom(dpy, name, False); };
  aware_ = atom("XdndAware");
  enter_ = atom("XdndEnter");
  position_ = atom("XdndPosition");
  status_ = atom("XdndStatus");
  leave_ = atom("XdndLeave");
  drop_ = atom("XdndDrop");
  finished_ = atom("XdndFinished");
  selection_ = atom("XdndSelection");
  type_list_ = atom("XdndTypeList");
  uri_list_ = atom("text/uri-list");
  action_copy_ = atom("XdndActionCopy");
  action_direct_save_ = atom("XdndActionDirectSave");
  direct_save_ = atom("XdndDirectSave0");
  text_plain_ = atom("text/plain");
  data_prop_ = atom("ZV_XDND_DATA");
}

void X11DragDrop::Accept(::Window top, bool on) {
  if (on) {
    long version = kXdndVersion;
    XChangeProperty(dpy_, top, aware_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
  } else {
    XDeleteProperty(dpy_, top, aware_);
  }
  XFlush(dpy_);
}

bool X11DragDrop::Handle(XEvent& ev) {
  if (ev.type == SelectionRequest && ev.xselectionrequest.selection == selection_) {
    OnSelectionRequest(ev.xselectionrequest);
    return true;
  }
  if (ev.type != ClientMessage || ev.xclient.format != 32) return false;
  const Atom type = ev.xclient.message_type;
  const bool from_over = out_.from && static_cast<::Window>(ev.xclient.data.l[0]) == out_.over;
  if (type == enter_) {
    OnEnter(ev.xclient);
  } else if (type == position_) {
    OnPosition(ev.xclient);
  } else if (type == leave_) {
    OnLeave(ev.xclient);
  } else if (type == drop_) {
    OnDrop(ev.xclient);
  } else if (type == status_) {
    if (from_over) {
      out_.accepted = (ev.xclient.data.l[1] & 1) != 0;
      out_.awaiting_status = false;
    }
  } else if (type == finished_) {
    if (from_over) {
      out_.finished = true;
      // Before version 5 a finish does not say whether the drop was taken.
      out_.took = out_.version < 5 || (ev.xclient.data.l[1] & 1) != 0;
    }
  } else {
    return false;
  }
  return true;
}

void X11DragDrop::SendClient(::Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.display = dpy_;
  ev.xclient.window = to;
  ev.xclient.message_type = type;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  ev.xclient.data.l[4] = l4;
  XSendEvent(dpy_, to, False, NoEventMask, &ev);
  XFlush(dpy_);
}

// ---- Drops onto our windows ----
void X11DragDrop::OnEnter(const XClientMessageEvent& e) {
  if (in_.target) in_.target->DragLeave();
  in_ = Incoming{};
  in_.top = e.window;
  in_.source = static_cast<::Window>(e.data.l[0]);
  in_.version = static_cast<int>((static_cast<unsigned long>(e.data.l[1]) >> 24) & 0xFF);
  std::vector<Atom> types;
  if (e.data.l[1] & 1) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, in_.source, type_list_, 0, 1024, False, XA_ATOM, &actual, &format, &count, &after,
                           &data) == Success && data) {
      if (actual == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        types.assign(atoms, atoms + count);
      }
      XFree(data);
    }
  } else {
    for (int i = 2; i < 5; ++i) types.push_back(static_cast<Atom>(e.data.l[i]));
  }
  in_.has_uri_list = std::find(types.begin(), types.end(), uri_list_) != types.end();
}

HWND X11DragDrop::WindowAt(::Window top, int root_x, int root_y) {
  ::Window w = top, child = 0;
  int x = 0, y = 0;
  HWND found = hooks_.hwnd_of(top);
  for (int depth = 0; depth < 32; ++depth) {
    if (!XTranslateCoordinates(dpy_, root_, w, root_x, root_y, &x, &y, &child) || !child) break;
    w = child;
    if (HWND h = hooks_.hwnd_of(w)) found = h;
  }
  return found;
}

void X11DragDrop::OnPosition(const XClientMessageEvent& e) {
  if (e.window != in_.top || static_cast<::Window>(e.data.l[0]) != in_.source) return;
  const auto packed = static_cast<unsigned long>(e.data.l[2]);
  in_.last = POINT{static_cast<int>((packed >> 16) & 0xFFFF), static_cast<int>(packed & 0xFFFF)};
  const HWND hwnd = WindowAt(in_.top, in_.last.x, in_.last.y);
  DropTarget* target = hwnd ? DropTargetOf(hwnd) : nullptr;
  DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  HRESULT r = S_OK;
  if (target != in_.target) {
    if (in_.target) in_.target->DragLeave();
    in_.target = target;
    if (target) {
      if (!in_.data) in_.data = in_.has_uri_list ? FetchData(static_cast<Time>(e.data.l[3])) : DragData{};
      r = target->DragEnter(*in_.data, MK_LBUTTON, in_.last, &effect);
    }
  } else if (target) {
    r = target->DragOver(MK_LBUTTON, in_.last, &effect);
  }
  in_.effect = (!target || r == DRAGDROP_S_CANCEL) ? DROPEFFECT_NONE : effect;
  SendStatus();
}

void X11DragDrop::SendStatus() {
  const bool accept = in_.effect != DROPEFFECT_NONE;
  // Bit 1: a position message for every move, since the effect can change anywhere.
  SendClient(in_.source, status_, static_cast<long>(in_.top), (accept ? 1 : 0) | 2, 0, 0,
             accept ? static_cast<long>(action_copy_) : 0);
}

void X11DragDrop::OnLeave(const XClientMessageEvent& e) {
  if (e.window != in_.top || static_cast<::Window>(e.data.l[0]) != in_.source) return;
  if (in_.target) in_.target->DragLeave();
  in_ = Incoming{};
}

void X11DragDrop::OnDrop(const XClientMessageEvent& e) {
  if (e.window != in_.top || static_cast<::Window>(e.data.l[0]) != in_.source) return;
  bool accepted = false;
  if (in_.target) {
    if (!in_.data) in_.data = in_.has_uri_list ? FetchData(static_cast<Time>(e.data.l[2])) : DragData{};
    DWORD effect = in_.effect;
    const HRESULT r = in_.target->Drop(*in_.data, 0, in_.last, &effect);
    accepted = r != DRAGDROP_S_CANCEL && effect != DROPEFFECT_NONE;
  }
  const ::Window source = in_.source, top = in_.top;
  in_ = Incoming{};
  SendClient(source, finished_, static_cast<long>(top), accepted ? 1 : 0, accepted ? static_cast<long>(action_copy_) : 0,
             0, 0);
}

bool X11DragDrop::WaitForEvent(int timeout_ms) {
  if (XPending(dpy_)) return true;
  pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0 && XPending(dpy_);
}

void X11DragDrop::PumpUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  const int64_t deadline = base::GetClock().NowMs() + timeout_ms;
  while (!done() && base::GetClock().NowMs() < deadline) {
    if (!WaitForEvent(100)) continue;
    XEvent ev;
    XNextEvent(dpy_, &ev);
    if (!Handle(ev)) hooks_.dispatch(ev);
  }
}

DragData X11DragDrop::FetchData(Time time) {
  DragData data;
  XDeleteProperty(dpy_, in_.top, data_prop_);
  XConvertSelection(dpy_, selection_, uri_list_, data_prop_, in_.top, time);
  XFlush(dpy_);
  const int64_t deadline = base::GetClock().NowMs() + kDataWaitMs;
  XEvent ev;
  for (;;) {
    if (XCheckTypedWindowEvent(dpy_, in_.top, SelectionNotify, &ev) && ev.xselection.selection == selection_) break;
    const int64_t left = deadline - base::GetClock().NowMs();
    if (left <= 0) {
      WriteLog(1, "XDND: the drag's source sent no file list");
      return data;
    }
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50)));
  }
  if (ev.xselection.property == None) return data;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* bytes = nullptr;
  if (XGetWindowProperty(dpy_, in_.top, data_prop_, 0, kMaxUriListBytes / 4, True, AnyPropertyType, &actual, &format,
                         &count, &after, &bytes) != Success || !bytes) {
    return data;
  }
  const std::string text(reinterpret_cast<const char*>(bytes), format == 8 ? count : 0);
  XFree(bytes);
  if (after > 0) {
    WriteLog(1, "XDND: a file list over %ld bytes is not taken", kMaxUriListBytes);
    return data;
  }
  data.files = LocalPathsOfUriList(text, host_name_);
  return data;
}

// ---- Drags out of our windows ----
void X11DragDrop::OnSelectionRequest(const XSelectionRequestEvent& e) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpy_;
  reply.xselection.requestor = e.requestor;
  reply.xselection.selection = e.selection;
  reply.xselection.target = e.target;
  reply.xselection.time = e.time;
  reply.xselection.property = None;
  const Atom property = e.property ? e.property : e.target;
  if (out_.from && out_.file && e.target == direct_save_) {
    // The drop place has written where the file goes into our property.
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    std::string uri;
    if (XGetWindowProperty(dpy_, out_.from, direct_save_, 0, 4096, False, AnyPropertyType, &actual, &format, &count,
                           &after, &bytes) == Success && bytes) {
      if (format == 8) uri.assign(reinterpret_cast<const char*>(bytes), count);
      XFree(bytes);
    }
    const std::string path = LocalPathOfFileUri(uri, host_name_);
    std::string why = path.empty() ? "not a local file" : SaveDroppedFile(path, out_.file->contents);
    if (!why.empty()) WriteLog(1, "XDND: the dragged file was not saved: %s", why.c_str());
    const char* answer = why.empty() ? "S" : "E";
    XChangeProperty(dpy_, e.requestor, property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(answer), 1);
    reply.xselection.property = property;
  } else if (out_.from && e.target == XInternAtom(dpy_, "TARGETS", False)) {
    Atom targets[] = {e.target, direct_save_};
    XChangeProperty(dpy_, e.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(targets), 2);
    reply.xselection.property = property;
  }
  XSendEvent(dpy_, e.requestor, False, NoEventMask, &reply);
  XFlush(dpy_);
}

::Window X11DragDrop::AwareWindowAt(int root_x, int root_y, int* version) {
  ::Window w = root_, child = 0;
  int x = 0, y = 0;
  for (int depth = 0; depth < 32; ++depth) {
    if (!XTranslateCoordinates(dpy_, root_, w, root_x, root_y, &x, &y, &child) || !child) return 0;
    w = child;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, aware_, 0, 1, False, XA_ATOM, &actual, &format, &count, &after, &data) == Success &&
        data) {
      const bool aware = actual == XA_ATOM && format == 32 && count == 1;
      if (aware) *version = static_cast<int>(*reinterpret_cast<const Atom*>(data));
      XFree(data);
      if (aware) return w;
    }
  }
  return 0;
}

void X11DragDrop::MoveOutgoing(int root_x, int root_y, Time time) {
  int version = 0;
  const ::Window over = AwareWindowAt(root_x, root_y, &version);
  if (over != out_.over) {
    if (out_.over) SendClient(out_.over, leave_, static_cast<long>(out_.from), 0, 0, 0, 0);
    out_.over = over;
    out_.accepted = false;
    out_.version = std::min<int>(version, kXdndVersion);
    if (over)
      SendClient(over, enter_, static_cast<long>(out_.from), static_cast<long>(out_.version) << 24,
                 static_cast<long>(direct_save_), 0, 0);
  }
  if (out_.over) {
    SendClient(out_.over, position_, static_cast<long>(out_.from), 0, (root_x << 16) | (root_y & 0xFFFF),
               static_cast<long>(time), static_cast<long>(action_direct_save_));
    out_.awaiting_status = true;
  }
}

HRESULT X11DragDrop::RunDrag(::Window from, const DraggedFile& file, DropSource& source, DWORD ok_effects,
                             DWORD* effect) {
  *effect = DROPEFFECT_NONE;
  if (out_.from) return DRAGDROP_S_CANCEL;  // one drag at a time
  out_ = Outgoing{};
  out_.from = from;
  out_.file = &file;
  XChangeProperty(dpy_, from, direct_save_, text_plain_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(file.name.data()), static_cast<int>(file.name.size()));
  XSetSelectionOwner(dpy_, selection_, from, CurrentTime);
  const bool grabbed = XGrabPointer(dpy_, from, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  XGrabKeyboard(dpy_, from, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  HRESULT r = grabbed ? S_OK : DRAGDROP_S_CANCEL;
  if (grabbed) {
    ::Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(dpy_, root_, &root_ret, &child, &rx, &ry, &wx, &wy, &state);
    r = source.QueryContinueDrag(false, KeysOf(state));
    if (r == S_OK) MoveOutgoing(rx, ry, CurrentTime);
  }
  Time time = CurrentTime;
  while (r == S_OK) {
    if (!WaitForEvent(100)) continue;
    XEvent ev;
    XNextEvent(dpy_, &ev);
    switch (ev.type) {
      case MotionNotify:
        while (XCheckTypedEvent(dpy_, MotionNotify, &ev)) {
        }
        time = ev.xmotion.time;
        r = source.QueryContinueDrag(false, KeysOf(ev.xmotion.state));
        if (r == S_OK) MoveOutgoing(ev.xmotion.x_root, ev.xmotion.y_root, time);
        break;
      case ButtonPress:
      case ButtonRelease: {
        time = ev.xbutton.time;
        const unsigned bit = ev.xbutton.button == 1 ? Button1Mask : ev.xbutton.button == 2 ? Button2Mask
                             : ev.xbutton.button == 3 ? Button3Mask : 0;
        const unsigned state = ev.type == ButtonRelease ? (ev.xbutton.state & ~bit) : (ev.xbutton.state | bit);
        r = source.QueryContinueDrag(false, KeysOf(state));
        break;
      }
      case KeyPress:
        if (XLookupKeysym(&ev.xkey, 0) == XK_Escape) r = source.QueryContinueDrag(true, KeysOf(ev.xkey.state));
        break;
      case KeyRelease:
        break;
      default:
        if (Handle(ev)) {
          if (ev.type == ClientMessage && ev.xclient.message_type == status_)
            source.GiveFeedback(out_.accepted ? DROPEFFECT_COPY : DROPEFFECT_NONE);
        } else {
          hooks_.dispatch(ev);
        }
        break;
    }
  }
  // A button released before the place answered the last position: the place's answer decides, as the
  // protocol asks, not the answer to an earlier position (or none, on a busy machine).
  if (r == DRAGDROP_S_DROP && out_.over && out_.awaiting_status) {
    PumpUntil([this] { return !out_.awaiting_status; }, kStatusWaitMs);
  }
  XUngrabPointer(dpy_, CurrentTime);
  XUngrabKeyboard(dpy_, CurrentTime);
  if (r == DRAGDROP_S_DROP && out_.over && out_.accepted && (ok_effects & DROPEFFECT_COPY)) {
    SendClient(out_.over, drop_, static_cast<long>(from), 0, static_cast<long>(time), 0, 0);
    PumpUntil([this] { return out_.finished; }, kFinishWaitMs);
    if (!out_.finished) WriteLog(1, "XDND: the drop place did not finish the drop");
    *effect = out_.finished && out_.took ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  } else {
    if (out_.over) SendClient(out_.over, leave_, static_cast<long>(from), 0, 0, 0, 0);
    r = DRAGDROP_S_CANCEL;
  }
  XDeleteProperty(dpy_, from, direct_save_);
  if (XGetSelectionOwner(dpy_, selection_) == from) XSetSelectionOwner(dpy_, selection_, None, CurrentTime);
  XFlush(dpy_);
  out_ = Outgoing{};
  hooks_.after_grab();
  return r;
}

}  // namespace ui
