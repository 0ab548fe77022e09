#include "platform/ui/x11_backend.h"

#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <xkbcommon/xkbcommon.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/logger.h"
#include "platform/input/dead_keys.h"
#include "platform/input/vk_keys.h"
#include "platform/memory/shared_segment.h"
#include "platform/ui/keyboard_hook.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/x11_drag_drop.h"
#include "platform/ui/x11_keymap.h"

namespace ui {

namespace {

std::atomic<int> g_last_x_error{0};

// X errors are reported asynchronously; the default handler would end the process. Log and carry
// on: every call that can fail in a way we care about checks afterwards.
int OnXError(Display* dpy, XErrorEvent* e) {
  char text[128] = {0};
  XGetErrorText(dpy, e->error_code, text, sizeof text - 1);
  g_last_x_error = e->error_code;
  WriteLog(1, "X11: error %d (%s), request %d.%d, resource 0x%lx", e->error_code, text, e->request_code,
           e->minor_code, e->resourceid);
  return 0;
}

const char* CursorName(StandardCursor c) {
  switch (c) {
    case StandardCursor::kArrow: return "left_ptr";
    case StandardCursor::kIBeam: return "xterm";
    case StandardCursor::kWait: return "watch";
    case StandardCursor::kCross: return "crosshair";
    case StandardCursor::kSizeNWSE: return "bottom_right_corner";
    case StandardCursor::kSizeNESW: return "bottom_left_corner";
    case StandardCursor::kSizeWE: return "sb_h_double_arrow";
    case StandardCursor::kSizeNS: return "sb_v_double_arrow";
    case StandardCursor::kSizeAll: return "fleur";
    case StandardCursor::kNo: return "crossed_circle";
    case StandardCursor::kHand: return "hand2";
  }
  return "left_ptr";
}

unsigned FontCursorFor(StandardCursor c) {
  switch (c) {
    case StandardCursor::kIBeam: return XC_xterm;
    case StandardCursor::kWait: return XC_watch;
    case StandardCursor::kCross: return XC_crosshair;
    case StandardCursor::kSizeNWSE: return XC_bottom_right_corner;
    case StandardCursor::kSizeNESW: return XC_bottom_left_corner;
    case StandardCursor::kSizeWE: return XC_sb_h_double_arrow;
    case StandardCursor::kSizeNS: return XC_sb_v_double_arrow;
    case StandardCursor::kSizeAll: return XC_fleur;
    case StandardCursor::kNo: return XC_X_cursor;
    case StandardCursor::kHand: return XC_hand2;
    default: return XC_left_ptr;
  }
}

WPARAM MouseKeys(unsigned state) {
  WPARAM mk = 0;
  if (state & Button1Mask) mk |= MK_LBUTTON;
  if (state & Button2Mask) mk |= MK_MBUTTON;
  if (state & Button3Mask) mk |= MK_RBUTTON;
  if (state & ShiftMask) mk |= MK_SHIFT;
  if (state & ControlMask) mk |= MK_CONTROL;
  return mk;
}

}  // namespace

struct X11Backend::Impl {
  Display* dpy = nullptr;
  int screen = 0;
  ::Window root = 0;
  std::string monitor_name;
  Visual* visual = nullptr;
  // One colormap for all our windows, alive as long as the connection: a window whose colormap is
  // freed reports None, which breaks tools that read the window tree (xwd -root).
  Colormap colormap = 0;
  int depth = 0;
  Atom wm_delete = 0, wm_protocols = 0, net_wm_name = 0, utf8_string = 0;
  bool shm = false;
  bool shape = false;

  struct Native {
    HWND hwnd = nullptr;
    bool top = false;
    bool mapped = false;
    bool want_focus = false;  // focus asked for before the window was viewable
    // Where the keyboard focus was when this window took it: given back when it goes, as the window a
    // closed notice or dialog was over is active again.
    ::Window focus_before = 0;
    bool want_keyboard = false;  // the keyboard hold asked for before the window was viewable
    bool raise = false;       // owned and override-redirect windows come up above the others
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo seg{};
    bool image_shm = false;
    // The window's own picture, attached in place: its pixels are the segment the picture owns.
    XImage* shared_image = nullptr;
    XShmSegmentInfo shared_seg{};
    std::deque<RECT> pending_configures;  // our own moves whose notices are still to come
    RECT confirmed;                       // the last geometry the server reported back
    uintptr_t cursor_key = 0;             // the cursor defined on the window, so a repeat costs no request
  };
  std::unordered_map<::Window, Native> natives;
  std::unordered_map<uintptr_t, Cursor> cursors;
  std::unordered_map<unsigned, bool> keys_down;
  platform::input::CharacterKeyVks character_vks{};  // the layout's character keys, as the session names them
  bool altgr_control_down = false;                   // the left Ctrl reported for a held AltGr
  static constexpr uint32_t kLeftControlScan = 0x1D;
  ::Window held_keyboard = 0;  // the top-level that holds the keyboard (HoldKeyboard)
  int xkb_event_base = -1;
  // The input method of the user's locale (none when the locale has none); one context per
  // top-level window that takes the focus.
  XIM im = nullptr;
  XIMStyle im_style = 0;
  std::unordered_map<::Window, XIC> ics;
  std::unique_ptr<X11DragDrop> dnd;

  void CreateInputContext(::Window w) {
    if (!im || ics.count(w)) return;
    XIC ic = XCreateIC(im, XNInputStyle, im_style, XNClientWindow, w, XNFocusWindow, w, nullptr);
    if (!ic) {
      WriteLog(1, "X11: no input context for window 0x%lx", w);
      return;
    }
    long filter = 0;
    XGetICValues(ic, XNFilterEvents, &filter, nullptr);
    XWindowAttributes wa;
    if (filter && XGetWindowAttributes(dpy, w, &wa)) XSelectInput(dpy, w, wa.your_event_mask | filter);
    ics[w] = ic;
  }
  void DestroyInputContext(::Window w) {
    auto it = ics.find(w);
    if (it == ics.end()) return;
    XDestroyIC(it->second);
    ics.erase(it);
  }
  static void OnInputMethodGone(XIM, XPointer self, XPointer) {
    auto* impl = reinterpret_cast<Impl*>(self);
    impl->im = nullptr;
    impl->ics.clear();
    WriteLog(1, "X11: the input method went away");
  }
  void OpenInputMethod() {
    // Only an input method the user names (XMODIFIERS): without one, dead keys compose as a Windows
    // layout composes them (in the key messages' translation), which Xlib's built-in method would take.
    const char* modifiers = std::getenv("XMODIFIERS");
    if (!modifiers || !std::strstr(modifiers, "@im=") || std::strstr(modifiers, "@im=none")) return;
    if (!XSupportsLocale() || !XSetLocaleModifiers("")) return;
    im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (!im) {
      WriteLog(1, "X11: no input method for this locale");
      return;
    }
    // An input method whose server ends (or restarts) is freed by Xlib with its contexts: destroying
    // one of them afterwards reads freed memory.
    XIMCallback gone{reinterpret_cast<XPointer>(this), &Impl::OnInputMethodGone};
    XSetIMValues(im, XNDestroyCallback, &gone, nullptr);
    XIMStyles* styles = nullptr;
    if (XGetIMValues(im, XNQueryInputStyle, &styles, nullptr) == nullptr && styles) {
      // The committed text is all the session sends; the input method shows its own composition.
      for (const XIMStyle want : {XIMStyle(XIMPreeditNothing | XIMStatusNothing), XIMStyle(XIMPreeditNone | XIMStatusNone)}) {
        for (unsigned short i = 0; i < styles->count_styles && !im_style; ++i)
          if (styles->supported_styles[i] == want) im_style = want;
      }
      XFree(styles);
    }
    if (!im_style) {
      WriteLog(1, "X11: the input method offers no root-window style");
      XCloseIM(im);
      im = nullptr;
    }
  }
  // The character a key press types with its modifiers, 0 for none. Control characters (Ctrl+letter,
  // BackSpace, Return) come from Xlib; every other keysym through its Unicode value, whatever the
  // locale's charset (Xlib's own bytes are the locale's, one byte only in Latin-1).
  static char32_t CharacterOf(XKeyEvent& e, KeySym* keysym = nullptr) {
    char buf[16] = {0};
    KeySym typed = NoSymbol;
    const int n = XLookupString(&e, buf, sizeof buf, &typed, nullptr);
    if (keysym) *keysym = typed;
    if (n == 1 && (static_cast<unsigned char>(buf[0]) < 0x20 || buf[0] == 0x7F)) return static_cast<unsigned char>(buf[0]);
    const uint32_t ch = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(typed));
    return ch >= 0x20 ? static_cast<char32_t>(ch) : 0;
  }
  bool TakeCommittedText(XKeyEvent& e, HWND hwnd) {
    auto it = ics.find(e.window);
    if (it == ics.end()) return false;
    char small[64];
    std::string text;
    KeySym sym = 0;
    Status status = 0;
    int n = Xutf8LookupString(it->second, &e, small, sizeof small, &sym, &status);
    if (status == XBufferOverflow) {
      text.resize(static_cast<size_t>(n));
      n = Xutf8LookupString(it->second, &e, text.data(), n, &sym, &status);
      text.resize(static_cast<size_t>(std::max(n, 0)));
    } else if (n > 0) {
      text.assign(small, static_cast<size_t>(n));
    }
    if (status == XLookupChars || status == XLookupBoth) NotifyImeResult(hwnd, text);
    return true;
  }

  void FreeSharedImage(Native& n) {
    if (!n.shared_image) return;
    XShmDetach(dpy, &n.shared_seg);
    XSync(dpy, False);
    n.shared_image->data = nullptr;  // the picture's memory, not ours to free
    XDestroyImage(n.shared_image);
    n.shared_image = nullptr;
    n.shared_seg = XShmSegmentInfo{};
  }

  // The shared image over `picture`'s segment, attached once per segment; null when the display will
  // not attach it (the caller then copies).
  XImage* SharedImageFor(Native& n, const Surface& picture) {
    const int id = picture.shared_memory_id();
    if (n.shared_image && n.shared_seg.shmid == id &&
        n.shared_image->data == reinterpret_cast<const char*>(picture.bits())) {
      if (n.shared_image->width == picture.width() && n.shared_image->height == picture.height()) {
        return n.shared_image;
      }
      // The same segment at a new size: a new image over the attachment the display already holds,
      // whose pages it has already mapped.
      XImage* image = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, n.shared_seg.shmaddr,
                                      &n.shared_seg, static_cast<unsigned>(picture.width()),
                                      static_cast<unsigned>(picture.height()));
      if (image && image->bytes_per_line == picture.stride() && image->bits_per_pixel == 32) {
        n.shared_image->data = nullptr;
        XDestroyImage(n.shared_image);
        n.shared_image = image;
        return image;
      }
      if (image) {
        image->data = nullptr;
        XDestroyImage(image);
      }
    }
    FreeSharedImage(n);
    // The image keeps a pointer to its segment record: it must be the one that lives in `n`.
    XShmSegmentInfo& seg = n.shared_seg;
    seg = XShmSegmentInfo{};
    seg.shmid = id;
    seg.shmaddr = reinterpret_cast<char*>(const_cast<uint8_t*>(picture.bits()));
    seg.readOnly = True;
    XImage* image = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, seg.shmaddr, &seg,
                                    static_cast<unsigned>(picture.width()), static_cast<unsigned>(picture.height()));
    if (!image) return nullptr;
    if (image->bytes_per_line != picture.stride() || image->bits_per_pixel != 32) {
      image->data = nullptr;
      XDestroyImage(image);
      seg = XShmSegmentInfo{};
      return nullptr;
    }
    g_last_x_error = 0;
    const bool attached = XShmAttach(dpy, &seg);
    XSync(dpy, False);
    if (!attached || g_last_x_error != 0) {
      WriteLog(1, "X11: the display did not attach a %dx%d window picture, copying it instead", picture.width(),
               picture.height());
      image->data = nullptr;
      XDestroyImage(image);
      seg = XShmSegmentInfo{};
      return nullptr;
    }
    n.shared_image = image;
    return image;
  }

  void FreeImage(Native& n) {
    FreeSharedImage(n);
    if (!n.image) return;
    if (n.image_shm) {
      XShmDetach(dpy, &n.seg);
      XSync(dpy, False);
      shmdt(n.seg.shmaddr);
      n.image->data = nullptr;
    }
    XDestroyImage(n.image);
    n.image = nullptr;
    n.image_shm = false;
  }

  bool EnsureImage(Native& n, int w, int h) {
    if (n.image && n.image->width == w && n.image->height == h) return true;
    FreeImage(n);
    if (shm) {
      n.image = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &n.seg,
                                static_cast<unsigned>(w), static_cast<unsigned>(h));
      if (n.image) {
        const size_t bytes = static_cast<size_t>(n.image->bytes_per_line) * static_cast<size_t>(h);
        n.seg.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (n.seg.shmid >= 0) {
          n.seg.shmaddr = n.image->data = static_cast<char*>(platform::memory::AttachSharedSegment(n.seg.shmid));
          n.seg.readOnly = False;
          g_last_x_error = 0;
          const bool attached = n.image->data != nullptr && XShmAttach(dpy, &n.seg);
          XSync(dpy, False);
          // Marked for removal now, so the segment goes away with the last detach even on a crash.
          shmctl(n.seg.shmid, IPC_RMID, nullptr);
          if (attached && g_last_x_error == 0) {
            n.image_shm = true;
            return true;
          }
          if (n.image->data != nullptr) shmdt(n.image->data);
        }
        n.image->data = nullptr;
        XDestroyImage(n.image);
        n.image = nullptr;
      }
      WriteLog(1, "X11: shared-memory image of %dx%d failed, using XPutImage", w, h);
      shm = false;
    }
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * static_cast<size_t>(h), 4));
    if (!data) return false;
    n.image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, data, static_cast<unsigned>(w),
                           static_cast<unsigned>(h), 32, w * 4);
    if (!n.image) std::free(data);
    return n.image != nullptr;
  }

  Cursor CursorFor(uintptr_t key, StandardCursor standard, const Surface* custom, POINT hotspot) {
    auto it = cursors.find(key);
    if (it != cursors.end()) return it->second;
    Cursor c = 0;
    if (custom && !custom->empty()) {
      XcursorImage* img = XcursorImageCreate(custom->width(), custom->height());
      if (img) {
        img->xhot = static_cast<XcursorDim>(std::clamp(hotspot.x, 0, custom->width() - 1));
        img->yhot = static_cast<XcursorDim>(std::clamp(hotspot.y, 0, custom->height() - 1));
        for (int y = 0; y < custom->height(); ++y) {
          for (int x = 0; x < custom->width(); ++x) {
            const uint32_t p = custom->Pixel(x, y);
            const uint32_t a = p >> 24;
            // Xcursor takes premultiplied ARGB.
            const uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
            img->pixels[y * custom->width() + x] = (a << 24) | (r << 16) | (g << 8) | b;
          }
        }
        c = XcursorImageLoadCursor(dpy, img);
        XcursorImageDestroy(img);
      }
    } else {
      c = XcursorLibraryLoadCursor(dpy, CursorName(standard));
      if (!c) c = XCreateFontCursor(dpy, FontCursorFor(standard));
    }
    if (c) cursors[key] = c;
    return c;
  }

  HWND HwndOf(::Window w) {
    auto it = natives.find(w);
    return it == natives.end() ? nullptr : it->second.hwnd;
  }

  // After a menu's grab: the keyboard goes back to the window that holds it, or to the display.
  void RestoreKeyboard() {
    if (held_keyboard &&
        XGrabKeyboard(dpy, held_keyboard, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
      return;
    }
    held_keyboard = 0;
    XUngrabKeyboard(dpy, CurrentTime);
  }

  void Handle(XEvent& ev);

  void TakeFocus(::Window w) {
    ::Window prev = 0;
    int revert = 0;
    XGetInputFocus(dpy, &prev, &revert);
    if (prev != w && prev != None) natives[w].focus_before = prev;
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  }

  // A window that holds the focus as it is hidden or destroyed hands it to the one it took it from.
  void GiveFocusBack(::Window w) {
    auto it = natives.find(w);
    if (it == natives.end() || !it->second.focus_before) return;
    const ::Window before = it->second.focus_before;
    it->second.focus_before = 0;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus != w) return;  // someone took it since
    if (before == PointerRoot) {
      XSetInputFocus(dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
      return;
    }
    XWindowAttributes wa;
    if (XGetWindowAttributes(dpy, before, &wa) && wa.map_state == IsViewable)
      XSetInputFocus(dpy, before, RevertToParent, CurrentTime);
  }

  void LoadCharacterVks() {
    int lo = 0, hi = 0;
    XDisplayKeycodes(dpy, &lo, &hi);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    if (!map) return;
    character_vks = platform::input::AssignCharacterKeyVks([&](uint8_t kc) -> uint32_t {
      return kc >= lo && kc <= hi && per > 0 ? static_cast<uint32_t>(map[(kc - lo) * per]) : 0;
    });
    XFree(map);
  }
};

void X11Backend::Impl::Handle(XEvent& ev) {
  if (ev.type == xkb_event_base) {
    const auto& xkb = reinterpret_cast<XkbEvent&>(ev);
    if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify) {
      XkbRefreshKeyboardMapping(const_cast<XkbMapNotifyEvent*>(&xkb.map));
      LoadCharacterVks();
    }
    return;
  }
  if (ev.type == MappingNotify) {
    // A tool (xdotool, xmodmap) remapped keys: later presses are read with the new map.
    if (ev.xmapping.request != MappingPointer) {
      XRefreshKeyboardMapping(&ev.xmapping);
      LoadCharacterVks();
    }
    return;
  }
  HWND hwnd = HwndOf(ev.xany.window);
  if (!hwnd) return;
  MSG m;
  m.time = static_cast<DWORD>(base::GetClock().NowMs());
  switch (ev.type) {
    case Expose: {
      const XExposeEvent& e = ev.xexpose;
      internal::NotifyExpose(hwnd, RECT{e.x, e.y, e.x + e.width, e.y + e.height});
      break;
    }
    case ConfigureNotify: {
      Native& n = natives[ev.xany.window];
      if (!n.top) break;
      const XConfigureEvent& e = ev.xconfigure;
      int x = e.x, y = e.y;
      if (!e.send_event) {
        // Our own requests come back as they were made; the picture of them is already recorded.
        const RECT got{e.x, e.y, e.x + e.width, e.y + e.height};
        for (auto it = n.pending_configures.begin(); it != n.pending_configures.end(); ++it) {
          if (*it == got) {
            n.pending_configures.erase(n.pending_configures.begin(), it + 1);
            n.confirmed = got;
            return;
          }
        }
        // A restack (a raise when mapping) repeats the geometry already reported; with our later moves
        // still under way it is not the display moving the window.
        if (!n.pending_configures.empty() && got == n.confirmed) return;
        ::Window child;
        XTranslateCoordinates(dpy, e.window, root, 0, 0, &x, &y, &child);
      }
      n.confirmed = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
      internal::NotifyConfigured(hwnd, RECT{x, y, x + e.width, y + e.height});
      break;
    }
    case KeyPress:
    case KeyRelease: {
      XKeyEvent& e = ev.xkey;
      const bool up = ev.type == KeyRelease;
      // The layout the user switched to (of several) is the one the key is typed in.
      m.keyboard_group = static_cast<uint32_t>(XkbGroupForCoreState(e.state));
      // The input method's committed text comes as a press of no key.
      if (!up && e.keycode == 0 && TakeCommittedText(e, hwnd)) break;
      const KeySym sym = XLookupKeysym(&e, 0);
      // A character key is named as the layout names it, so that the session's own translation of the
      // key gives back what it types on any layout (the key of an umlaut has no US keysym).
      // Another key that types a character (a key code a tool lent) has no virtual key: its US name
      // would be translated back on the US key's position.
      const uint8_t character_vk = e.keycode < character_vks.size() ? character_vks[e.keycode] : 0;
      const VirtualKey vk = character_vk ? VirtualKey{character_vk, false}
                            : platform::input::KeysymTypesCharacter(static_cast<uint32_t>(sym))
                                ? VirtualKey{}
                                : KeysymToVirtualKey(static_cast<uint32_t>(sym));
      if (!vk.vk) {
        // A key with no virtual key (a key code a tool lent a character) still types its character in
        // the window system's own controls.
        const char32_t ch = up ? 0 : CharacterOf(e);
        if (ch < 0x20) break;
        m.message = WM_CHAR;
        m.wParam = static_cast<WPARAM>(ch);
        m.lParam = MakeKeyLParam(e.keycode >= 8 ? e.keycode - 8 : 0, false, false, false, false);
        m.pt = POINT{e.x_root, e.y_root};
        internal::NotifyInput(hwnd, m);
        break;
      }
      const bool was_down = keys_down[e.keycode];
      keys_down[e.keycode] = !up;
      // AltGr: a Windows layout reports it as left Ctrl with right Alt, and the session's translation
      // takes Ctrl+Alt as the layout's third level.
      const bool altgr = sym == XK_ISO_Level3_Shift;
      if (altgr && altgr_control_down == up) {
        MSG c = m;
        c.message = up ? WM_KEYUP : WM_KEYDOWN;
        c.wParam = VK_CONTROL;
        c.lParam = MakeKeyLParam(kLeftControlScan, false, false, up, up);
        c.pt = POINT{e.x_root, e.y_root};
        internal::NotifyInput(hwnd, c);
        altgr_control_down = !up;
      }
      const bool ctrl = (e.state & ControlMask) != 0 || altgr_control_down || altgr;
      const bool alt = (e.state & Mod1Mask) != 0 || (!up && vk.vk == VK_MENU);
      m.message = KeyMessageFor(vk.vk, up, alt, ctrl);
      m.wParam = vk.vk;
      m.lParam = MakeKeyLParam(e.keycode >= 8 ? e.keycode - 8 : 0, vk.extended, alt, was_down, up);
      m.pt = POINT{e.x_root, e.y_root};
      if (!up) {
        KeySym typed = NoSymbol;
        m.ch = CharacterOf(e, &typed);
        m.keysym = static_cast<uint32_t>(typed);
      }
      internal::NotifyInput(hwnd, m);
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      XButtonEvent& e = ev.xbutton;
      const bool up = ev.type == ButtonRelease;
      WPARAM mk = MouseKeys(e.state);
      m.pt = POINT{e.x_root, e.y_root};
      if (e.button >= 4 && e.button <= 7) {
        if (up) break;
        const int delta = (e.button == 4 || e.button == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
        m.message = e.button <= 5 ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
        m.wParam = MAKEWPARAM(static_cast<int>(mk), delta);
        m.lParam = MAKELPARAM(e.x_root, e.y_root);  // wheel messages carry screen coordinates
        internal::NotifyInput(hwnd, m);
        break;
      }
      WPARAM bit = 0;
      switch (e.button) {
        case 1: m.message = up ? WM_LBUTTONUP : WM_LBUTTONDOWN; bit = MK_LBUTTON; break;
        case 2: m.message = up ? WM_MBUTTONUP : WM_MBUTTONDOWN; bit = MK_MBUTTON; break;
        case 3: m.message = up ? WM_RBUTTONUP : WM_RBUTTONDOWN; bit = MK_RBUTTON; break;
        default: return;
      }
      // X reports the state before the event; the message carries the state after it.
      mk = up ? (mk & ~bit) : (mk | bit);
      m.wParam = mk;
      m.lParam = MAKELPARAM(e.x, e.y);
      internal::NotifyInput(hwnd, m);
      break;
    }
    case MotionNotify: {
      // Only the latest position of a burst matters. Only motions next in the queue are merged: one
      // behind a button event stays behind it, or a drag a busy viewer reads at once becomes a click.
      XEvent next;
      while (XEventsQueued(dpy, QueuedAfterReading) > 0 && (XPeekEvent(dpy, &next), next.type == MotionNotify) &&
             next.xany.window == ev.xany.window)
        XNextEvent(dpy, &ev);
      XMotionEvent& e = ev.xmotion;
      m.message = WM_MOUSEMOVE;
      m.wParam = MouseKeys(e.state);
      m.lParam = MAKELPARAM(e.x, e.y);
      m.pt = POINT{e.x_root, e.y_root};
      internal::NotifyInput(hwnd, m);
      break;
    }
    case MapNotify: {
      Native& n = natives[ev.xany.window];
      if (n.want_focus) {
        n.want_focus = false;
        TakeFocus(ev.xany.window);
      }
      if (n.want_keyboard) {
        n.want_keyboard = false;
        const int k = XGrabKeyboard(dpy, ev.xany.window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (k == GrabSuccess) held_keyboard = ev.xany.window;
        else WriteLog(1, "X11: keyboard hold on 0x%lx refused once shown (%d)", ev.xany.window, k);
      }
      break;
    }
    case EnterNotify:
      internal::NotifyPointerWindow(hwnd);
      break;
    case LeaveNotify:
      // A grab elsewhere (a menu opening) takes the pointer away as surely as leaving does; after the
      // ungrab the window hears nothing if the pointer rests outside it, so hover would never end.
      if (ev.xcrossing.mode != NotifyUngrab && ev.xcrossing.detail != NotifyInferior) {
        m.message = WM_MOUSELEAVE;
        internal::NotifyInput(hwnd, m);
      }
      break;
    case FocusIn:
    case FocusOut:
      if (auto ic = ics.find(ev.xany.window); ic != ics.end()) {
        if (ev.type == FocusIn) XSetICFocus(ic->second);
        else XUnsetICFocus(ic->second);
      }
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab) break;
      if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) break;
      // A held AltGr's release goes elsewhere; the next press reports its Ctrl afresh.
      if (ev.type == FocusOut) altgr_control_down = false;
      internal::NotifyFocus(hwnd, ev.type == FocusIn);
      break;
    case ClientMessage:
      if (static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    default:
      break;
  }
}

std::unique_ptr<X11Backend> X11Backend::Open(const std::string& display_name) {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(OnXError);
  });
  auto impl = std::make_unique<Impl>();
  impl->dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!impl->dpy) {
    WriteLog(1, "X11: cannot open display %s", display_name.c_str());
    return nullptr;
  }
  impl->screen = DefaultScreen(impl->dpy);
  impl->root = RootWindow(impl->dpy, impl->screen);
  XVisualInfo vi;
  if (!XMatchVisualInfo(impl->dpy, impl->screen, 24, TrueColor, &vi) || vi.red_mask != 0xFF0000 ||
      vi.green_mask != 0xFF00 || vi.blue_mask != 0xFF) {
    // Pictures are BGRA in memory, which is this visual's pixel layout; others would need conversion.
    WriteLog(1, "X11: no 24-bit TrueColor visual with 8-8-8 masks on %s", DisplayString(impl->dpy));
    XCloseDisplay(impl->dpy);
    return nullptr;
  }
  impl->visual = vi.visual;
  impl->depth = vi.depth;
  impl->colormap = vi.visual == DefaultVisual(impl->dpy, impl->screen)
                       ? DefaultColormap(impl->dpy, impl->screen)
                       : XCreateColormap(impl->dpy, impl->root, vi.visual, AllocNone);
  impl->wm_delete = XInternAtom(impl->dpy, "WM_DELETE_WINDOW", False);
  impl->wm_protocols = XInternAtom(impl->dpy, "WM_PROTOCOLS", False);
  impl->net_wm_name = XInternAtom(impl->dpy, "_NET_WM_NAME", False);
  impl->utf8_string = XInternAtom(impl->dpy, "UTF8_STRING", False);
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(impl->dpy, True, &detectable);  // repeats come as presses only
  // A new layout (setxkbmap) comes as a keyboard event of the extension, not always as MappingNotify.
  int xkb_opcode = 0, xkb_error = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (XkbQueryExtension(impl->dpy, &xkb_opcode, &impl->xkb_event_base, &xkb_error, &xkb_major, &xkb_minor)) {
    XkbSelectEvents(impl->dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  } else {
    impl->xkb_event_base = -1;
  }
  impl->shm = XShmQueryExtension(impl->dpy) != False;
  int shape_event = 0, shape_error = 0;
  impl->shape = XShapeQueryExtension(impl->dpy, &shape_event, &shape_error) != False;
  if (!impl->shape) WriteLog(1, "X11: no Shape extension on %s; window regions show as rectangles", DisplayString(impl->dpy));
  impl->OpenInputMethod();
  impl->LoadCharacterVks();
  // Dead keys compose as a Windows layout composes them, in the thread's memory that the session's
  // own translation of keys shares.
  internal::SetKeyCharacterTranslator([](uint32_t keysym, char32_t ch) {
    const platform::input::DeadKeyComposer::Typed t = platform::input::DeadKeyComposer::ThisThread().Press(keysym, ch);
    return internal::KeyCharacters{t.first, t.second, t.dead};
  });
  Impl* d = impl.get();
  impl->dnd = std::make_unique<X11DragDrop>(
      impl->dpy, impl->root,
      X11DragDrop::Hooks{[d](::Window w) { return d->HwndOf(w); },
                         [d](XEvent& ev) {
                           if (!d->im || !XFilterEvent(&ev, None)) d->Handle(ev);
                         },
                         [d] { d->RestoreKeyboard(); }});
  auto backend = std::unique_ptr<X11Backend>(new X11Backend(std::move(impl)));
  return backend;
}

UiBackendFactory X11Backend::Factory(std::string display_name) {
  return [display_name]() -> std::unique_ptr<UiBackend> { return Open(display_name); };
}

X11Backend::X11Backend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { shm_available_ = impl_->shm; }

X11Backend::~X11Backend() {
  for (auto& [w, ic] : impl_->ics) XDestroyIC(ic);
  if (impl_->im) XCloseIM(impl_->im);
  for (auto& [w, n] : impl_->natives) {
    impl_->FreeImage(n);
    if (n.gc) XFreeGC(impl_->dpy, n.gc);
  }
  for (auto& [k, c] : impl_->cursors) XFreeCursor(impl_->dpy, c);
  if (impl_->colormap != DefaultColormap(impl_->dpy, impl_->screen)) XFreeColormap(impl_->dpy, impl_->colormap);
  XCloseDisplay(impl_->dpy);
}

UiBackend::NativeId X11Backend::CreateNative(HWND hwnd, NativeId parent, const RECT& rect, const std::string& title) {
  Impl& d = *impl_;
  XSetWindowAttributes attrs{};
  attrs.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                     ButtonReleaseMask | PointerMotionMask | FocusChangeMask | EnterWindowMask | LeaveWindowMask;
  // Keys are read at the top-level, where the input method's context is: a child's keys rise to it.
  if (parent) attrs.event_mask &= ~(KeyPressMask | KeyReleaseMask);
  attrs.background_pixmap = None;
  attrs.border_pixel = 0;
  attrs.bit_gravity = NorthWestGravity;
  attrs.colormap = d.colormap;
  const ::Window x_parent = parent ? static_cast<::Window>(parent) : d.root;
  const ::Window w = XCreateWindow(d.dpy, x_parent, rect.left, rect.top, static_cast<unsigned>(std::max(1, rect.Width())),
                                   static_cast<unsigned>(std::max(1, rect.Height())), 0, d.depth, InputOutput, d.visual,
                                   CWEventMask | CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap, &attrs);
  if (!w) return 0;
  Impl::Native n;
  n.hwnd = hwnd;
  n.top = parent == 0;
  n.confirmed = rect;
  n.gc = XCreateGC(d.dpy, w, 0, nullptr);
  if (n.top) {
    XSetWMProtocols(d.dpy, w, &d.wm_delete, 1);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = rect.left, hints.y = rect.top, hints.width = rect.Width(), hints.height = rect.Height();
    XSetWMNormalHints(d.dpy, w, &hints);
    // Whose window it is, for programs that look at the windows on the screen.
    long pid = static_cast<long>(getpid());
    XChangeProperty(d.dpy, w, XInternAtom(d.dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  const bool top = n.top;
  d.natives[w] = std::move(n);
  if (top) d.CreateInputContext(w);
  SetTitle(w, title);
  return w;
}

void X11Backend::DestroyNative(NativeId id) {
  auto it = impl_->natives.find(static_cast<::Window>(id));
  if (it == impl_->natives.end()) return;
  const ::Window had_it_from = it->second.focus_before;
  impl_->GiveFocusBack(static_cast<::Window>(id));
  // Windows that took the focus from this one give it back to where this one had it from.
  for (auto& [w, n] : impl_->natives)
    if (n.focus_before == static_cast<::Window>(id)) n.focus_before = had_it_from;
  impl_->FreeImage(it->second);
  if (it->second.gc) XFreeGC(impl_->dpy, it->second.gc);
  impl_->natives.erase(it);
  impl_->DestroyInputContext(static_cast<::Window>(id));
  if (impl_->held_keyboard == static_cast<::Window>(id)) impl_->held_keyboard = 0;
  XDestroyWindow(impl_->dpy, static_cast<::Window>(id));
  XFlush(impl_->dpy);
}

void X11Backend::MoveNative(NativeId id, const RECT& rect) {
  auto it = impl_->natives.find(static_cast<::Window>(id));
  if (it == impl_->natives.end()) return;
  const RECT r{rect.left, rect.top, rect.left + std::max(1, rect.Width()), rect.top + std::max(1, rect.Height())};
  if (it->second.top) {
    it->second.pending_configures.push_back(r);
    if (it->second.pending_configures.size() > 64) it->second.pending_configures.pop_front();
  }
  XMoveResizeWindow(impl_->dpy, static_cast<::Window>(id), r.left, r.top, static_cast<unsigned>(r.Width()),
                    static_cast<unsigned>(r.Height()));
  XFlush(impl_->dpy);
}

void X11Backend::ShowNative(NativeId id, bool visible) {
  auto it = impl_->natives.find(static_cast<::Window>(id));
  if (it == impl_->natives.end()) return;
  it->second.mapped = visible;
  if (visible && it->second.raise) {
    XMapRaised(impl_->dpy, static_cast<::Window>(id));
  } else if (visible) {
    XMapWindow(impl_->dpy, static_cast<::Window>(id));
  } else {
    impl_->GiveFocusBack(static_cast<::Window>(id));
    XUnmapWindow(impl_->dpy, static_cast<::Window>(id));
  }
  XFlush(impl_->dpy);
}

void X11Backend::RaiseNative(NativeId id) {
  XRaiseWindow(impl_->dpy, static_cast<::Window>(id));
  XFlush(impl_->dpy);
}

void X11Backend::MinimizeNative(NativeId id) {
  XIconifyWindow(impl_->dpy, static_cast<::Window>(id), impl_->screen);
  XFlush(impl_->dpy);
}

void X11Backend::SetTitle(NativeId id, const std::string& title) {
  auto w = static_cast<::Window>(id);
  XStoreName(impl_->dpy, w, title.c_str());
  XChangeProperty(impl_->dpy, w, impl_->net_wm_name, impl_->utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

void X11Backend::SetIcon(NativeId id, const Surface& icon) {
  // _NET_WM_ICON: width, height, then each pixel as ARGB in one CARDINAL, which Xlib takes as longs.
  const int w = icon.width(), h = icon.height();
  if (w <= 0 || h <= 0) return;
  std::vector<unsigned long> data;
  data.reserve(2 + static_cast<size_t>(w) * h);
  data.push_back(static_cast<unsigned long>(w));
  data.push_back(static_cast<unsigned long>(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = icon.Row(y);
    for (int x = 0; x < w; ++x, p += 4)  // B, G, R, A
      data.push_back((static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[2]) << 16) |
                     (static_cast<unsigned long>(p[1]) << 8) | p[0]);
  }
  XChangeProperty(impl_->dpy, static_cast<::Window>(id), XInternAtom(impl_->dpy, "_NET_WM_ICON", False), XA_CARDINAL,
                  32, PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  XFlush(impl_->dpy);
}

bool X11Backend::PresentsSharedPictures() { return impl_->shm; }

void X11Backend::Present(NativeId id, const Surface& picture, const RECT& rect) { PresentRects(id, picture, {rect}); }

void X11Backend::PresentRects(NativeId id, const Surface& picture, const std::vector<RECT>& rects) {
  auto it = impl_->natives.find(static_cast<::Window>(id));
  if (it == impl_->natives.end() || picture.empty()) return;
  Impl::Native& n = it->second;
  XImage* shared = impl_->shm && picture.shared_memory_id() >= 0 ? impl_->SharedImageFor(n, picture) : nullptr;
  if (!shared && !impl_->EnsureImage(n, picture.width(), picture.height())) return;
  bool put = false;
  for (const RECT& rect : rects) {
    const RECT r = ClipToSurface(picture, rect);
    if (r.Empty()) continue;
    put = true;
    const auto w = static_cast<unsigned>(r.Width()), h = static_cast<unsigned>(r.Height());
    if (shared) {
      XShmPutImage(impl_->dpy, static_cast<::Window>(id), n.gc, shared, r.left, r.top, r.left, r.top, w, h, False);
      continue;
    }
    for (int y = r.top; y < r.bottom; ++y) {
      std::memcpy(n.image->data + static_cast<ptrdiff_t>(y) * n.image->bytes_per_line + r.left * 4,
                  picture.Row(y) + r.left * 4, static_cast<size_t>(r.Width()) * 4);
    }
    if (n.image_shm) {
      XShmPutImage(impl_->dpy, static_cast<::Window>(id), n.gc, n.image, r.left, r.top, r.left, r.top, w, h, False);
    } else {
      XPutImage(impl_->dpy, static_cast<::Window>(id), n.gc, n.image, r.left, r.top, r.left, r.top, w, h);
    }
  }
  // The picture (or the image it was copied into) is drawn again by the next paint; the server must be
  // done reading it.
  if (put) XSync(impl_->dpy, False);
}

void X11Backend::SetFocus(NativeId id) {
  auto it = impl_->natives.find(static_cast<::Window>(id));
  if (it == impl_->natives.end() || !it->second.mapped) return;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(impl_->dpy, static_cast<::Window>(id), &wa) || wa.map_state != IsViewable) {
    it->second.want_focus = true;  // taken when the map notice arrives
    return;
  }
  impl_->TakeFocus(static_cast<::Window>(id));
  XFlush(impl_->dpy);
}

void X11Backend::SetCursor(NativeId id, uintptr_t key, StandardCursor standard, const Surface* custom, POINT hotspot) {
  auto it = impl_->natives.find(static_cast<::Window>(id));
  if (it == impl_->natives.end() || it->second.cursor_key == key) return;
  const Cursor c = impl_->CursorFor(key, standard, custom, hotspot);
  if (!c) return;
  XDefineCursor(impl_->dpy, static_cast<::Window>(id), c);
  XFlush(impl_->dpy);
  it->second.cursor_key = key;
}

void X11Backend::SetTopLevelTraits(NativeId id, const TopLevelTraits& traits) {
  Impl& d = *impl_;
  auto it = d.natives.find(static_cast<::Window>(id));
  if (it == d.natives.end() || !it->second.top) return;
  const auto w = static_cast<::Window>(id);
  it->second.raise = traits.override_redirect || traits.owner != 0;
  if (traits.override_redirect) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.save_under = True;
    XChangeWindowAttributes(d.dpy, w, CWOverrideRedirect | CWSaveUnder, &attrs);
  }
  if (traits.owner) XSetTransientForHint(d.dpy, w, static_cast<::Window>(traits.owner));
  if (!traits.decorations) {
    // The Motif hints are what window managers read for "no title bar, no border".
    const Atom motif = XInternAtom(d.dpy, "_MOTIF_WM_HINTS", False);
    long hints[5] = {2 /* decorations field set */, 0, 0 /* none */, 0, 0};
    XChangeProperty(d.dpy, w, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
  }
  if (!traits.takes_focus) {
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = False;
    XSetWMHints(d.dpy, w, &wm);
  }
  XFlush(d.dpy);
}

void X11Backend::SetShape(NativeId id, const std::vector<RECT>* rects) {
  Impl& d = *impl_;
  if (!d.shape || !d.natives.count(static_cast<::Window>(id))) return;
  const auto w = static_cast<::Window>(id);
  if (!rects) {
    XShapeCombineMask(d.dpy, w, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    std::vector<XRectangle> xr;
    xr.reserve(rects->size());
    for (const RECT& r : *rects) {
      xr.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                              static_cast<unsigned short>(r.Width()), static_cast<unsigned short>(r.Height())});
    }
    // Without an input shape of its own the window takes the pointer only where it shows.
    XShapeCombineRectangles(d.dpy, w, ShapeBounding, 0, 0, xr.data(), static_cast<int>(xr.size()), ShapeSet, Unsorted);
  }
  XFlush(d.dpy);
}

void X11Backend::SetOpacity(NativeId id, uint8_t alpha) {
  Impl& d = *impl_;
  auto it = d.natives.find(static_cast<::Window>(id));
  if (it == d.natives.end() || !it->second.top) return;
  // The property compositing managers read; 0xFFFFFFFF is opaque.
  const Atom opacity = XInternAtom(d.dpy, "_NET_WM_WINDOW_OPACITY", False);
  if (alpha == 255) {
    XDeleteProperty(d.dpy, static_cast<::Window>(id), opacity);
  } else {
    unsigned long value = static_cast<unsigned long>(alpha) * 0x01010101UL;
    XChangeProperty(d.dpy, static_cast<::Window>(id), opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  }
  XFlush(d.dpy);
}

bool X11Backend::GrabInput(NativeId id) {
  Impl& d = *impl_;
  const auto w = static_cast<::Window>(id);
  // A window just mapped may not be viewable yet; the server answers the grab only once it is.
  XSync(d.dpy, False);
  const int p = XGrabPointer(d.dpy, w, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime);
  const int k = XGrabKeyboard(d.dpy, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(d.dpy);
  if (p != GrabSuccess || k != GrabSuccess) {
    WriteLog(1, "X11: input grab on 0x%lx refused (pointer %d, keyboard %d)", w, p, k);
    if (p == GrabSuccess) XUngrabPointer(d.dpy, CurrentTime);
    if (k == GrabSuccess) d.RestoreKeyboard();
    XFlush(d.dpy);
    return false;
  }
  return true;
}

void X11Backend::UngrabInput() {
  XUngrabPointer(impl_->dpy, CurrentTime);
  impl_->RestoreKeyboard();
  XFlush(impl_->dpy);
}

bool X11Backend::HoldKeyboard(NativeId id) {
  Impl& d = *impl_;
  const auto w = static_cast<::Window>(id);
  XSync(d.dpy, False);
  const int k = XGrabKeyboard(d.dpy, w, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  XFlush(d.dpy);
  if (k != GrabSuccess) {
    WriteLog(1, "X11: keyboard hold on 0x%lx refused (%d)", w, k);
    // A window activated before it is shown takes the hold when it is mapped.
    if (k == GrabNotViewable) {
      auto it = d.natives.find(w);
      if (it != d.natives.end()) it->second.want_keyboard = true;
    }
    return false;
  }
  d.held_keyboard = w;
  return true;
}

void X11Backend::ReleaseKeyboard(NativeId id) {
  Impl& d = *impl_;
  if (auto it = d.natives.find(static_cast<::Window>(id)); it != d.natives.end()) it->second.want_keyboard = false;
  if (d.held_keyboard != static_cast<::Window>(id)) return;
  d.held_keyboard = 0;
  XUngrabKeyboard(d.dpy, CurrentTime);
  XFlush(d.dpy);
}

void X11Backend::SetCapture(NativeId id) {
  XGrabPointer(impl_->dpy, static_cast<::Window>(id), False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
               GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  XFlush(impl_->dpy);
}

void X11Backend::ReleaseCapture() {
  XUngrabPointer(impl_->dpy, CurrentTime);
  XFlush(impl_->dpy);
}

POINT X11Backend::GetCursorPos() {
  ::Window r, c;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  XQueryPointer(impl_->dpy, impl_->root, &r, &c, &rx, &ry, &wx, &wy, &mask);
  return POINT{rx, ry};
}

void X11Backend::SetCursorPos(POINT p) {
  XWarpPointer(impl_->dpy, None, impl_->root, 0, 0, 0, 0, p.x, p.y);
  XFlush(impl_->dpy);
}

std::vector<MonitorDesc> X11Backend::Monitors() {
  // The whole screen as one monitor; a display layer that knows the outputs replaces this through
  // SetMonitorSource.
  const RECT all{0, 0, DisplayWidth(impl_->dpy, impl_->screen), DisplayHeight(impl_->dpy, impl_->screen)};
  if (impl_->monitor_name.empty()) {
    // Named after XRandR's primary (else first) monitor, asked once.
    int n = 0;
    impl_->monitor_name = "screen";
    if (XRRMonitorInfo* mons = XRRGetMonitors(impl_->dpy, impl_->root, True, &n)) {
      int pick = 0;
      for (int i = 0; i < n; ++i)
        if (mons[i].primary) pick = i;
      if (n > 0 && mons[pick].name != None) {
        if (char* name = XGetAtomName(impl_->dpy, mons[pick].name)) {
          impl_->monitor_name = name;
          XFree(name);
        }
      }
      XRRFreeMonitors(mons);
    }
  }
  return {MonitorDesc{all, all, true, impl_->monitor_name}};
}

void X11Backend::AcceptDrags(NativeId id, bool accept) { impl_->dnd->Accept(static_cast<::Window>(id), accept); }

HRESULT X11Backend::RunDrag(NativeId id, const DraggedFile& file, DropSource& source, DWORD ok_effects, DWORD* effect) {
  return impl_->dnd->RunDrag(static_cast<::Window>(id), file, source, ok_effects, effect);
}

int X11Backend::EventFd() { return ConnectionNumber(impl_->dpy); }

bool X11Backend::HasQueuedEvents() { return XQLength(impl_->dpy) > 0; }

void X11Backend::DispatchNativeEvents() {
  while (XPending(impl_->dpy)) {
    XEvent ev;
    XNextEvent(impl_->dpy, &ev);
    if (impl_->im && XFilterEvent(&ev, None)) continue;  // the input method's own (a composing key)
    if (impl_->dnd->Handle(ev)) continue;
    impl_->Handle(ev);
  }
}

CursorMetrics X11Backend::QueryCursorMetrics(const std::string& display_name) {
  CursorMetrics m;
  Display* dpy = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!dpy) return m;
  m.cursor_size = std::max(32, XcursorGetDefaultSize(dpy));
  int event_base = 0, error_base = 0;
  if (XRRQueryExtension(dpy, &event_base, &error_base)) {
    if (XRRScreenResources* res = XRRGetScreenResources(dpy, DefaultRootWindow(dpy))) {
      for (int i = 0; i < res->nmode; ++i) {
        m.wide |= res->modes[i].width > 1920;
        m.tall |= res->modes[i].height > 1080;
      }
      XRRFreeScreenResources(res);
    }
  }
  XCloseDisplay(dpy);
  return m;
}

}  // namespace ui
