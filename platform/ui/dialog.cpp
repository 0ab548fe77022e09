#include "platform/ui/dialog.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "base/logger.h"
#include "base/text.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/gdi.h"
#include "platform/ui/keyboard_hook.h"
#include "platform/ui/list_box.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

constexpr COLORREF kDialogFace = RGB(240, 240, 240);

struct DialogState {
  DLGPROC proc = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  int base_x = 6, base_y = 13;
  int default_button = 0;
};

struct DialogTable {
  std::mutex mu;
  std::map<HWND, DialogState> dialogs;
};

DialogTable& D() {
  static DialogTable* t = new DialogTable();
  return *t;
}

std::atomic<bool> g_dialogs_stopped{false};

bool GetState(HWND h, DialogState* out) {
  std::lock_guard<std::mutex> g(D().mu);
  auto it = D().dialogs.find(h);
  if (it == D().dialogs.end()) return false;
  if (out) *out = it->second;
  return true;
}

// --- the predefined controls ---

struct ControlState {
  bool checked = false;
  bool pressed = false;
  bool hot = false;
  // An edit control has no caret to move: its selection is all of its text or none (Ctrl+A).
  bool all_selected = false;
  // The font of the dialog that made the control; controls made alone draw in the default font.
  std::optional<Font> font;
};
std::mutex g_controls_mu;
std::map<HWND, ControlState> g_controls;

ControlState& Control(HWND h) { return g_controls[h]; }

ControlState StateOf(HWND h) {
  std::lock_guard<std::mutex> g(g_controls_mu);
  return Control(h);
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }

// The parent's WM_CTLCOLOR* answer: its brush colour, or `fallback` when it gave none.
COLORREF FaceFromParent(HWND h, HDC dc, UINT msg, COLORREF fallback) {
  HWND parent = GetParent(h);
  if (!parent) return fallback;
  const auto brush = reinterpret_cast<HBRUSH>(SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h)));
  return DeleteObject(brush) ? BrushColor(brush) : fallback;
}

// Hands painting to the parent: WM_DRAWITEM for owner-drawn controls.
void OwnerDraw(HWND h, UINT type) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  DRAWITEMSTRUCT dis;
  dis.CtlType = type;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = StateOf(h).pressed ? ODS_SELECTED : 0;
  dis.hwndItem = h;
  dis.hDC = dc;
  GetClientRect(h, &dis.rcItem);
  SendMessage(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  EndPaint(h, &ps);
}

void PaintControl(HWND h, bool button, bool edit) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c;
  GetClientRect(h, &c);
  const DWORD style = StyleOf(h);
  const DWORD kind = style & BS_TYPEMASK;
  const bool check_box = button && (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON);
  const ControlState state = StateOf(h);
  if (button && !check_box) {
    // Custom draw: the parent may paint the whole button for this state.
    NMCUSTOMDRAW nm;
    nm.hdr = NMHDR{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), NM_CUSTOMDRAW};
    nm.dwDrawStage = CDDS_PREPAINT;
    nm.hdc = dc;
    nm.rc = c;
    nm.uItemState = (state.hot ? CDIS_HOT : 0) | (state.pressed ? CDIS_SELECTED : 0) | (GetFocus() == h ? CDIS_FOCUS : 0);
    if (SendMessage(GetParent(h), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) & CDRF_SKIPDEFAULT) {
      EndPaint(h, &ps);
      return;
    }
  }
  // Set before the parent's colour answer, which may choose its own text colour.
  SetTextColor(dc, IsWindowEnabled(h) ? RGB(0, 0, 0) : RGB(160, 160, 160));
  const COLORREF face = edit ? RGB(255, 255, 255)
                             : FaceFromParent(h, dc, button ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC,
                                              button && !check_box && state.pressed ? RGB(204, 228, 247) : kDialogFace);
  FillRect(dc, c, face);
  if ((button && !check_box) || edit) {
    const COLORREF edge = button && (state.hot || state.pressed) ? RGB(0, 120, 215) : RGB(173, 173, 173);
    FillRect(dc, RECT{0, 0, c.right, 1}, edge);
    FillRect(dc, RECT{0, c.bottom - 1, c.right, c.bottom}, edge);
    FillRect(dc, RECT{0, 0, 1, c.bottom}, edge);
    FillRect(dc, RECT{c.right - 1, 0, c.right, c.bottom}, edge);
  }
  RECT text = c;
  if (check_box) {
    const int box = std::min(13, c.Height());
    const int top = (c.Height() - box) / 2;
    FillRect(dc, RECT{0, top, box, top + box}, RGB(51, 51, 51));
    FillRect(dc, RECT{1, top + 1, box - 1, top + box - 1}, state.checked ? RGB(0, 120, 215) : RGB(255, 255, 255));
    text.left = box + 4;
  }
  SelectFont(dc, state.font ? *state.font : Font{"Segoe UI", 12, 400});
  SetBkMode(dc, TRANSPARENT);
  if (edit) text.left += 3;
  UINT fmt = DT_WORDBREAK;
  if (button && !check_box) fmt = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (check_box || edit) fmt = DT_VCENTER | DT_SINGLELINE;
  if (edit && (style & ES_MULTILINE)) {
    fmt = DT_WORDBREAK;
    text.top += 2;
  }
  if (!button && !edit && (style & SS_CENTER)) fmt |= DT_CENTER;
  if (!button && !edit && (style & SS_ENDELLIPSIS)) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_END_ELLIPSIS;
  const std::string shown = GetWindowText(h);
  if (edit && state.all_selected && !shown.empty()) {
    FillRect(dc, RECT{1, 1, c.right - 1, c.bottom - 1}, RGB(0, 120, 215));
    SetTextColor(dc, RGB(255, 255, 255));
  }
  DrawText(dc, shown, &text, fmt);
  EndPaint(h, &ps);
}

void Click(HWND h) {
  const DWORD kind = StyleOf(h) & BS_TYPEMASK;
  if (kind == BS_AUTOCHECKBOX) {
    std::lock_guard<std::mutex> g(g_controls_mu);
    Control(h).checked = !Control(h).checked;
  } else if (kind == BS_AUTORADIOBUTTON) {
    std::lock_guard<std::mutex> g(g_controls_mu);
    Control(h).checked = true;
  }
  InvalidateRect(h, nullptr, false);
  SendMessage(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED), reinterpret_cast<LPARAM>(h));
}

// The pointer entered or left the button: it repaints and tells its parent (BCN_HOTITEMCHANGE).
void SetHot(HWND h, bool hot) {
  {
    std::lock_guard<std::mutex> g(g_controls_mu);
    if (Control(h).hot == hot) return;
    Control(h).hot = hot;
  }
  InvalidateRect(h, nullptr, false);
  NMBCHOTITEM nm;
  nm.hdr = NMHDR{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), BCN_HOTITEMCHANGE};
  nm.dwFlags = hot ? HICF_ENTERING : HICF_LEAVING;
  SendMessage(GetParent(h), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void SetPressed(HWND h, bool pressed) {
  {
    std::lock_guard<std::mutex> g(g_controls_mu);
    if (Control(h).pressed == pressed) return;
    Control(h).pressed = pressed;
  }
  InvalidateRect(h, nullptr, false);
}

bool Inside(HWND h, LPARAM lp) {
  RECT c;
  GetClientRect(h, &c);
  const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  return x >= 0 && y >= 0 && x < c.right && y < c.bottom;
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT:
      if ((StyleOf(h) & BS_TYPEMASK) == BS_OWNERDRAW) {
        OwnerDraw(h, ODT_BUTTON);
      } else {
        PaintControl(h, true, false);
      }
      return 0;
    case WM_MOUSEMOVE:
      // While pressed the button is captured: it stays hot only while the pointer is over it.
      SetHot(h, Inside(h, lp));
      if (GetCapture() == h) SetPressed(h, Inside(h, lp));
      return 0;
    case WM_MOUSELEAVE:
      if (GetCapture() != h) SetHot(h, false);
      return 0;
    case WM_LBUTTONDOWN:
      SetCapture(h);
      SetPressed(h, true);
      return 0;
    case WM_LBUTTONUP: {
      const bool was_captured = GetCapture() == h;
      ReleaseCapture();
      SetPressed(h, false);
      SetHot(h, Inside(h, lp));
      if (was_captured && Inside(h, lp)) Click(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
      SetPressed(h, false);
      return 0;
    case BM_CLICK: Click(h); return 0;
    case BM_GETCHECK: return StateOf(h).checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_GETSTATE: {
      const ControlState st = StateOf(h);
      return static_cast<LRESULT>((st.checked ? BST_CHECKED : 0) | (st.pressed ? BST_PUSHED : 0) |
                                  (st.hot ? BST_HOT : 0) | (GetFocus() == h ? BST_FOCUS : 0));
    }
    case BM_SETCHECK: {
      {
        std::lock_guard<std::mutex> g(g_controls_mu);
        Control(h).checked = wp == BST_CHECKED;
      }
      InvalidateRect(h, nullptr, false);
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(g_controls_mu);
      g_controls.erase(h);
      return 0;
    }
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

// A handle may be given again to a later window: it must not inherit this one's state.
void ForgetControl(HWND h) {
  std::lock_guard<std::mutex> g(g_controls_mu);
  g_controls.erase(h);
}

LRESULT StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCDESTROY) ForgetControl(h);
  if (msg == WM_PAINT) {
    if ((StyleOf(h) & SS_TYPEMASK) == SS_OWNERDRAW) {
      OwnerDraw(h, ODT_STATIC);
    } else {
      PaintControl(h, false, false);
    }
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

void AppendUtf8(std::string& t, char32_t c) {
  if (c < 0x80) {
    t.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    t.push_back(static_cast<char>(0xC0 | (c >> 6)));
    t.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    if (c >= 0xD800 && c <= 0xDFFF) return;  // half a pair is no character
    t.push_back(static_cast<char>(0xE0 | (c >> 12)));
    t.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    t.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x110000) {
    t.push_back(static_cast<char>(0xF0 | (c >> 18)));
    t.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    t.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    t.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Every change of the text, typed or set, is told to the parent (EN_CHANGE).
void EditChanged(HWND h) {
  SendMessage(GetParent(h), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), EN_CHANGE), reinterpret_cast<LPARAM>(h));
}

bool AllSelected(HWND h) { return StateOf(h).all_selected; }

void SetAllSelected(HWND h, bool all) {
  {
    std::lock_guard<std::mutex> g(g_controls_mu);
    if (Control(h).all_selected == all) return;
    Control(h).all_selected = all;
  }
  InvalidateRect(h, nullptr, false);
}

// What typing or pasting adds to: nothing when the whole text is selected, as it is replaced.
std::string TextToEdit(HWND h) { return AllSelected(h) ? std::string() : GetWindowText(h); }

void ReplaceEditText(HWND h, const std::string& t) {
  SetAllSelected(h, false);
  SetWindowText(h, t);
  EditChanged(h);
  InvalidateRect(h, nullptr, false);
}

// The CLIPBOARD's text as the control can hold it: line breaks only in a multi-line control (a
// single-line one takes the first line), no other control characters.
std::string PastableText(HWND h) {
  Clipboard* clipboard = ControlClipboard();
  std::vector<uint8_t> bytes;
  if (!clipboard || !clipboard->Read(ClipFormat::kText, bytes)) return {};
  const bool multi = (StyleOf(h) & ES_MULTILINE) != 0;
  std::string out;
  for (const uint8_t b : bytes) {
    if (b == '\r') continue;
    if (b == '\n' && !multi) break;
    if (b < 0x20 && b != '\n' && b != '\t') continue;
    if (b == 0) break;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

void CopyEditSelection(HWND h) {
  const std::string t = GetWindowText(h);
  if (!AllSelected(h) || t.empty()) return;
  if (Clipboard* clipboard = ControlClipboard())
    clipboard->Set(ClipboardContent{{ClipFormat::kText, std::vector<uint8_t>(t.begin(), t.end())}});
}

LRESULT EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: PaintControl(h, false, true); return 0;
    case WM_NCDESTROY:
      ForgetControl(h);
      return DefWindowProc(h, msg, wp, lp);
    case WM_LBUTTONDOWN:
      SetAllSelected(h, false);
      SetFocus(h);
      return 0;
    case WM_SETTEXT:
      SetAllSelected(h, false);
      SetWindowText(h, lp ? reinterpret_cast<const char*>(lp) : "");
      EditChanged(h);
      return 1;
    case EM_SETSEL: {
      const auto from = static_cast<int32_t>(wp), to = static_cast<int32_t>(lp);
      const auto n = static_cast<int32_t>(GetWindowText(h).size());
      SetAllSelected(h, from == 0 && (to < 0 || to >= n) && n > 0);
      return 0;
    }
    case WM_KEYDOWN: {
      // The editing shortcuts of any text field.
      const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
      if ((ctrl && wp == 'V') || (shift && wp == VK_INSERT)) SendMessage(h, WM_PASTE, 0, 0);
      else if ((ctrl && wp == 'C') || (ctrl && wp == VK_INSERT)) SendMessage(h, WM_COPY, 0, 0);
      else if ((ctrl && wp == 'X') || (shift && wp == VK_DELETE)) SendMessage(h, WM_CUT, 0, 0);
      else if (ctrl && wp == 'A') SendMessage(h, EM_SETSEL, 0, -1);
      return 0;
    }
    case WM_COPY: CopyEditSelection(h); return 0;
    case WM_CUT:
      if ((StyleOf(h) & ES_READONLY) || !AllSelected(h)) return 0;
      CopyEditSelection(h);
      ReplaceEditText(h, "");
      return 0;
    case WM_PASTE: {
      if (StyleOf(h) & ES_READONLY) return 0;
      const std::string pasted = PastableText(h);
      if (pasted.empty()) return 0;
      ReplaceEditText(h, TextToEdit(h) + pasted);
      return 0;
    }
    case WM_CHAR: {
      const DWORD style = StyleOf(h);
      if (style & ES_READONLY) return 0;
      const bool replacing = AllSelected(h);
      std::string t = TextToEdit(h);
      const size_t before = t.size();
      if (wp == VK_BACK) {
        while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
        if (!t.empty() && !replacing) t.pop_back();
      } else if (wp == '\r') {
        if ((style & ES_MULTILINE) && (style & ES_WANTRETURN)) t.push_back('\n');
      } else if (wp >= 0x20) {
        AppendUtf8(t, static_cast<char32_t>(wp));
      }
      if (t.size() == before && !(replacing && wp == VK_BACK)) return 0;
      ReplaceEditText(h, t);
      return 0;
    }
    case WM_IME_COMPOSITION: {
      // The input method's committed text, typed as a whole.
      if (!(lp & GCS_RESULTSTR)) return DefWindowProc(h, msg, wp, lp);
      const std::optional<std::u16string> committed = ImmTakeResultString(h);
      if (!committed || (StyleOf(h) & ES_READONLY)) return 0;
      std::string t = TextToEdit(h);
      const size_t before = t.size();
      for (const char c : base::WideToUtf8(*committed))
        if (static_cast<unsigned char>(c) >= 0x20) t.push_back(c);
      if (t.size() == before) return 0;
      ReplaceEditText(h, t);
      return 0;
    }
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

LRESULT DialogWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

void RegisterControlClassesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto reg = [](const char* name, WNDPROC proc, bool background) {
      WNDCLASS wc;
      wc.lpszClassName = name;
      wc.lpfnWndProc = proc;
      wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
      wc.hasBackground = background;
      wc.background = kDialogFace;
      RegisterClass(wc);
    };
    reg(kDialogClass, DialogWindowProc, true);
    reg("BUTTON", ButtonProc, false);
    reg("STATIC", StaticProc, false);
    reg("EDIT", EditProc, false);
  });
  RegisterRichEditClass();
  RegisterListBoxClass();
}

std::string ControlClass(const DialogItemTemplate& item) {
  switch (item.class_ordinal) {
    case 0x80: return "BUTTON";
    case 0x81: return "EDIT";
    case 0x82: return "STATIC";
    case 0x83: return "LISTBOX";
    case 0x84: return "SCROLLBAR";
    case 0x85: return "COMBOBOX";
    default: return item.window_class;
  }
}

LRESULT DialogWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  DialogState st;
  if (!GetState(h, &st) || !st.proc) return DefWindowProc(h, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    st.proc(h, msg, wp, lp);
    std::lock_guard<std::mutex> g(D().mu);
    D().dialogs.erase(h);
    return 0;
  }
  if (const INT_PTR r = st.proc(h, msg, wp, lp)) return r;
  switch (msg) {
    case WM_ERASEBKGND: {
      const auto brush = reinterpret_cast<HBRUSH>(st.proc(h, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(h)));
      if (!DeleteObject(brush)) return DefWindowProc(h, msg, wp, lp);
      RECT c{};
      GetClientRect(h, &c);
      FillRect(reinterpret_cast<HDC>(wp), c, brush);
      return 1;
    }
    case WM_CLOSE:
      // The dialog answers a close like its Cancel button.
      SendMessage(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      return 0;
    case WM_COMMAND:
      return 0;
    default:
      return DefWindowProc(h, msg, wp, lp);
  }
}

// Points to pixels rounded, as the dialog manager asks for its font: 8 points are 11 pixels, not 10.
Font TemplateFont(const DialogTemplate& t) {
  Font f;
  f.face = t.font_face;
  f.height = std::max(1, (t.point_size * 96 + 36) / 72);
  f.weight = t.weight;
  return f;
}

// The average width of the alphabet and the font's height (ascent + descent, without the gap between
// lines), so that a control 8 units high holds one line of the dialog's text.
void BaseUnits(const DialogTemplate& t, int* bx, int* by) {
  const Font f = TemplateFont(t);
  auto& tr = TextRenderer::ForThisThread();
  const auto lines = tr.Layout(f, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 0, false);
  const int w = lines.empty() ? 0 : lines.front().width;
  *bx = w > 0 ? (w / 26 + 1) / 2 : 6;
  *by = std::max(8, tr.Ascent(f) + tr.Descent(f));
}

// Edges mapped one by one, as MapDialogRect maps them, so that controls that meet in units meet on
// the screen whatever the base units.
RECT ToPixels(int bx, int by, int x, int y, int cx, int cy) {
  return RECT{x * bx / 4, y * by / 8, (x + cx) * bx / 4, (y + cy) * by / 8};
}

// The default push button answers Enter; without one, IDOK does.
int DefaultButtonId(HWND dialog) {
  DialogState st;
  return GetState(dialog, &st) && st.default_button ? st.default_button : IDOK;
}

}  // namespace

void RegisterDialogClasses() { RegisterControlClassesOnce(); }

void DialogBaseUnits(const DialogTemplate& t, int* bx, int* by) { BaseUnits(t, bx, by); }
Font DialogTextFont(const DialogTemplate& t) { return TemplateFont(t); }

HWND CreateDialogIndirectParam(void*, const DialogTemplate& tmpl, HWND owner, DLGPROC proc, LPARAM init) {
  RegisterControlClassesOnce();
  int bx = 6, by = 13;
  BaseUnits(tmpl, &bx, &by);
  RECT r = ToPixels(bx, by, tmpl.x, tmpl.y, tmpl.cx, tmpl.cy);
  const DWORD style = tmpl.style & ~WS_VISIBLE;
  const bool child = (style & WS_CHILD) != 0;
  RECT client{0, 0, r.Width(), r.Height()};
  AdjustWindowRectEx(&client, style, !tmpl.menu.empty(), tmpl.ex_style);
  int x = r.left, y = r.top;
  if (owner && !child) {
    POINT p{x, y};
    ClientToScreen(owner, &p);
    x = p.x, y = p.y;
  }
  if (tmpl.style & DS_CENTER) {
    RECT area{};
    if (owner && !child) {
      GetWindowRect(owner, &area);
    } else {
      MONITORINFO mi;
      GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
      area = mi.rcWork;
    }
    x = area.left + (area.Width() - client.Width()) / 2;
    y = area.top + (area.Height() - client.Height()) / 2;
  }
  const std::string cls = tmpl.window_class.empty() ? std::string(kDialogClass) : tmpl.window_class;
  HWND dlg = CreateWindowEx(tmpl.ex_style, cls, tmpl.title, style, x, y, client.Width(), client.Height(), owner,
                            nullptr, nullptr);
  if (!dlg) {
    WriteLog(1, "CreateDialogIndirectParam: the dialog window of class %s failed", cls.c_str());
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(D().mu);
    DialogState st;
    st.proc = proc;
    st.base_x = bx;
    st.base_y = by;
    D().dialogs[dlg] = st;
  }
  HWND first_tab = nullptr;
  for (const auto& item : tmpl.items) {
    std::string control = ControlClass(item);
    const RECT cr = ToPixels(bx, by, item.x, item.y, item.cx, item.cy);
    HWND c = CreateWindowEx(item.ex_style, control, item.text, item.style | WS_CHILD, cr.left, cr.top, cr.Width(),
                            cr.Height(), dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), nullptr);
    if (!c) {
      // A control class nobody registered: keep the dialog usable with a plain control in its place.
      WriteLog(1, "CreateDialogIndirectParam: control class %s of item %u is unknown", control.c_str(), item.id);
      c = CreateWindowEx(item.ex_style, "STATIC", item.text, item.style | WS_CHILD, cr.left, cr.top, cr.Width(),
                         cr.Height(), dlg, reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), nullptr);
    }
    if (c && (control == "BUTTON" || control == "STATIC" || control == "EDIT")) {
      // As the dialog manager hands its font to each control: the text is laid out in the font the
      // dialog units were measured in.
      std::lock_guard<std::mutex> g(g_controls_mu);
      Control(c).font = TemplateFont(tmpl);
    }
    if (c && !first_tab && (item.style & WS_TABSTOP)) first_tab = c;
    if (c && control == "BUTTON" && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      std::lock_guard<std::mutex> g(D().mu);
      D().dialogs[dlg].default_button = static_cast<int>(item.id);
    }
  }
  if (SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_tab), init) && first_tab) SetFocus(first_tab);
  if (IsWindow(dlg) && (tmpl.style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOW);
  return IsWindow(dlg) ? dlg : nullptr;
}

INT_PTR DialogBoxIndirectParam(void* instance, const DialogTemplate& tmpl, HWND owner, DLGPROC proc, LPARAM init) {
  if (g_dialogs_stopped.load()) {
    WriteLog(0, "UI : dialog \"%s\" not shown: the program is stopping", tmpl.title.c_str());
    return IDCANCEL;
  }
  const bool owner_was_enabled = owner && IsWindowEnabled(owner);
  if (owner_was_enabled) EnableWindow(owner, false);
  HWND dlg = CreateDialogIndirectParam(instance, tmpl, owner, proc, init);
  if (!dlg) {
    if (owner_was_enabled) EnableWindow(owner, true);
    return -1;
  }
  {
    std::lock_guard<std::mutex> g(D().mu);
    DialogState& state = D().dialogs[dlg];
    state.modal = true;
    // Read under the lock the stop takes: a dialog marked modal after the stop went through the table
    // sees the flag here.
    if (g_dialogs_stopped.load() && !state.ended) {
      state.ended = true;
      state.result = IDCANCEL;
    }
  }
  DialogState st, last;
  if (GetState(dlg, &st) && !st.ended) ShowWindow(dlg, SW_SHOW);
  MSG m;
  for (;;) {
    if (!GetState(dlg, &st)) break;  // destroyed under us: answers as cancelled unless it had ended
    last = st;
    if (st.ended) break;
    if (GetMessage(&m) <= 0) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (!IsDialogMessage(dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  if (GetState(dlg, &st)) last = st;
  const INT_PTR result = last.ended ? last.result : IDCANCEL;
  if (owner_was_enabled) EnableWindow(owner, true);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  if (owner && IsWindow(owner)) SetForegroundWindow(owner);
  return result;
}

void EndModalDialogsForStop() {
  std::vector<HWND> woken;
  {
    std::lock_guard<std::mutex> g(D().mu);
    g_dialogs_stopped.store(true);
    for (auto& [hwnd, state] : D().dialogs) {
      if (!state.modal || state.ended) continue;
      state.ended = true;
      state.result = IDCANCEL;
      woken.push_back(hwnd);
    }
  }
  for (HWND h : woken) {
    WriteLog(0, "UI : dialog \"%s\" ended by the stop request", GetWindowText(h).c_str());
    PostMessage(h, WM_NULL, 0, 0);  // wakes the dialog's loop on its own thread
  }
}

bool ModalDialogsStopped() { return g_dialogs_stopped.load(); }

void ResumeModalDialogsForTesting() { g_dialogs_stopped.store(false); }

bool EndDialog(HWND dialog, INT_PTR result) {
  bool modal = false;
  {
    std::lock_guard<std::mutex> g(D().mu);
    auto it = D().dialogs.find(dialog);
    if (it == D().dialogs.end()) return false;
    it->second.ended = true;
    it->second.result = result;
    modal = it->second.modal;
  }
  if (modal) {
    PostMessage(dialog, WM_NULL, 0, 0);  // wakes the dialog's loop
  } else {
    ShowWindow(dialog, SW_HIDE);
  }
  return true;
}

bool IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog)) return false;
  if (msg->hwnd != dialog && GetParent(msg->hwnd) != dialog) return false;
  if (msg->message == WM_KEYDOWN) {
    switch (msg->wParam) {
      case VK_RETURN: {
        int id = DefaultButtonId(dialog);
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        return true;
      }
      case VK_ESCAPE:
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return true;
      default:
        break;
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return true;
}

bool SetDlgItemText(HWND dialog, int id, std::string_view text) {
  HWND c = GetDlgItem(dialog, id);
  return c && SetWindowText(c, text);
}

std::string GetDlgItemText(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  return c ? GetWindowText(c) : std::string();
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

void SetControlFont(HWND control, const Font& font) {
  {
    std::lock_guard<std::mutex> g(g_controls_mu);
    Control(control).font = font;
  }
  InvalidateRect(control, nullptr, false);
}

bool CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return false;
  SendMessage(c, BM_SETCHECK, check, 0);
  return true;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

bool MapDialogRect(HWND dialog, RECT* rect) {
  DialogState st;
  if (!rect || !GetState(dialog, &st)) return false;
  *rect = RECT{rect->left * st.base_x / 4, rect->top * st.base_y / 8, rect->right * st.base_x / 4, rect->bottom * st.base_y / 8};
  return true;
}

}  // namespace ui
