#include "platform/ui/rich_edit.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/gdi.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

constexpr COLORREF kLinkColour = RGB(0, 0, 255);
constexpr COLORREF kSelectionBack = RGB(0, 120, 215), kSelectionText = RGB(255, 255, 255);
constexpr int kLineStep = 12;
constexpr int kMargin = 2;

struct Format {
  COLORREF colour = 0;
  Font font{"MS Sans Serif", 13, 400};
};

struct Placed {
  int32_t first = 0;  // character index of the line's first character
  std::vector<int> x;  // left edge of each character, and one past the last
  int top = 0;
};

struct RichState {
  std::u32string text;
  std::vector<uint16_t> format_of;  // per character, an index into formats
  std::vector<Format> formats{Format{}};
  Format insertion;
  DWORD event_mask = 0;
  bool detect_links = false;
  int scroll_y = 0;
  int content_height = 0;
  bool scroll_to_end = false;
  std::vector<Placed> lines;  // as last painted
  std::vector<CHARRANGE> links;
  int32_t sel_anchor = 0, sel_end = 0;  // the selection runs between them, either way round
  bool selecting = false;               // the left button is down in the text
  int page = 0;                         // client height as last painted
};

CHARRANGE SelectionOf(const RichState& st) {
  return CHARRANGE{std::min(st.sel_anchor, st.sel_end), std::max(st.sel_anchor, st.sel_end)};
}

std::mutex g_rich_edit_mu;
std::map<HWND, RichState> g_states;

bool StartsLink(const std::u32string& t, size_t i) {
  static const char* const kPrefixes[] = {"http://", "https://", "ftp://", "mailto:", "www."};
  for (const char* p : kPrefixes) {
    size_t n = 0;
    while (p[n] && i + n < t.size() && t[i + n] < 0x80 &&
           std::tolower(static_cast<int>(t[i + n])) == p[n])
      ++n;
    if (!p[n] && i + n < t.size() && !std::isspace(static_cast<int>(t[i + n] < 0x80 ? t[i + n] : U'x'))) return true;
  }
  return false;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsSpace(char32_t c) { return c == U' ' || c == U'\n' || c == U'\t' || c == U'\r'; }

std::vector<CHARRANGE> FindLinks(const std::u32string& t) {
  std::vector<CHARRANGE> out;
  for (size_t i = 0; i < t.size();) {
    if ((i == 0 || IsSpace(t[i - 1]) || t[i - 1] == U'(' || t[i - 1] == U'<') && StartsLink(t, i)) {
      size_t end = i;
      while (end < t.size() && !IsSpace(t[end]) && t[end] != U'>' && t[end] != U'"') ++end;
      // Closing punctuation belongs to the sentence, not to the address.
      while (end > i && (t[end - 1] == U'.' || t[end - 1] == U',' || t[end - 1] == U')' || t[end - 1] == U';'))
        --end;
      out.push_back(CHARRANGE{static_cast<int32_t>(i), static_cast<int32_t>(end)});
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

int LinkAt(const std::vector<CHARRANGE>& links, int32_t index) {
  for (size_t i = 0; i < links.size(); ++i)
    if (index >= links[i].cpMin && index < links[i].cpMax) return static_cast<int>(i);
  return -1;
}

std::string Utf8Of(const std::u32string& t) {
  std::string out;
  for (char32_t c : t) AppendUtf8(out, c);
  return out;
}

int CharWidth(HDC dc, const Font& font, char32_t c) {
  SelectFont(dc, font);
  RECT r{0, 0, 0, 0};
  std::string s;
  AppendUtf8(s, c);
  DrawText(dc, s, &r, DT_SINGLELINE | DT_CALCRECT);
  return r.Width();
}

int LineHeightOf(HDC dc, const Font& font) {
  SelectFont(dc, font);
  RECT r{0, 0, 0, 0};
  DrawText(dc, "Ag", &r, DT_SINGLELINE | DT_CALCRECT);
  return std::max(1, r.Height());
}

// Breaks the text into lines no wider than `width`, at spaces where it can.
void LayOut(HDC dc, RichState& st, int width) {
  st.lines.clear();
  std::map<std::pair<uint16_t, char32_t>, int> widths;
  auto width_of = [&](size_t i) {
    const auto key = std::make_pair(st.format_of[i], st.text[i]);
    auto it = widths.find(key);
    if (it == widths.end()) it = widths.emplace(key, CharWidth(dc, st.formats[key.first].font, key.second)).first;
    return it->second;
  };
  std::map<uint16_t, int> heights;
  auto height_of = [&](size_t i) {
    auto it = heights.find(st.format_of[i]);
    if (it == heights.end()) it = heights.emplace(st.format_of[i], LineHeightOf(dc, st.formats[st.format_of[i]].font)).first;
    return it->second;
  };
  int y = kMargin;
  size_t i = 0;
  const size_t n = st.text.size();
  for (;;) {
    Placed line;
    line.first = static_cast<int32_t>(i);
    line.top = y;
    int x = kMargin, height = LineHeightOf(dc, st.insertion.font);
    size_t last_space = std::string::npos;
    size_t j = i;
    line.x.push_back(x);
    for (; j < n && st.text[j] != U'\n'; ++j) {
      const int w = width_of(j);
      if (x + w > width - kMargin && j > i) {
        if (last_space != std::string::npos) j = last_space + 1;
        break;
      }
      if (st.text[j] == U' ') last_space = j;
      x += w;
      line.x.push_back(x);
      height = std::max(height, height_of(j));
    }
    line.x.resize(j - i + 1);
    st.lines.push_back(std::move(line));
    y += height;
    if (j < n && st.text[j] == U'\n') {
      i = j + 1;  // a line follows, empty when the text ends here
    } else if (j >= n) {
      break;
    } else {
      i = j;  // wrapped
    }
  }
  st.content_height = y + kMargin;
}

void Paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c;
  GetClientRect(h, &c);
  FillRect(dc, c, RGB(255, 255, 255));
  std::unique_lock<std::mutex> g(g_rich_edit_mu);
  RichState& st = g_states[h];
  LayOut(dc, st, c.Width());
  st.links = st.detect_links ? FindLinks(st.text) : std::vector<CHARRANGE>{};
  const int max_scroll = std::max(0, st.content_height - c.Height());
  if (st.scroll_to_end) st.scroll_y = max_scroll, st.scroll_to_end = false;
  st.scroll_y = std::clamp(st.scroll_y, 0, max_scroll);
  st.page = c.Height();
  const CHARRANGE sel = SelectionOf(st);
  auto selected = [&](size_t at) { return static_cast<int32_t>(at) >= sel.cpMin && static_cast<int32_t>(at) < sel.cpMax; };
  SetBkMode(dc, TRANSPARENT);
  for (size_t l = 0; l < st.lines.size(); ++l) {
    const Placed& line = st.lines[l];
    const int top = line.top - st.scroll_y;
    const int bottom = l + 1 < st.lines.size() ? st.lines[l + 1].top - st.scroll_y : top + LineHeightOf(dc, st.insertion.font);
    if (bottom < 0 || top > c.bottom) continue;
    // Runs of one format and one link state go out together.
    const size_t count = line.x.size() - 1;
    for (size_t k = 0; k < count;) {
      const size_t at = line.first + k;
      const uint16_t f = st.format_of[at];
      const bool link = LinkAt(st.links, static_cast<int32_t>(at)) >= 0;
      const bool in_sel = selected(at);
      size_t e = k + 1;
      while (e < count && st.format_of[line.first + e] == f &&
             (LinkAt(st.links, static_cast<int32_t>(line.first + e)) >= 0) == link && selected(line.first + e) == in_sel)
        ++e;
      const Format& fmt = st.formats[f];
      SelectFont(dc, fmt.font);
      SetTextColor(dc, in_sel ? kSelectionText : link ? kLinkColour : fmt.colour);
      if (in_sel) FillRect(dc, RECT{line.x[k], top, line.x[e], bottom}, kSelectionBack);
      RECT r{line.x[k], top, line.x[e] + 1, bottom};
      DrawText(dc, Utf8Of(st.text.substr(at, e - k)), &r, DT_SINGLELINE);
      if (link) FillRect(dc, RECT{line.x[k], bottom - 2, line.x[e], bottom - 1}, kLinkColour);
      k = e;
    }
  }
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, st.content_height - 1);
  si.nPage = static_cast<UINT>(c.Height());
  si.nPos = st.scroll_y;
  g.unlock();
  const bool bar = (GetWindowLongPtr(h, GWL_STYLE) & WS_VSCROLL) != 0;
  EndPaint(h, &ps);
  if (bar) {
    SCROLLINFO now;
    now.fMask = SIF_ALL;
    GetScrollInfo(h, SB_VERT, &now);
    if (now.nMax != si.nMax || now.nPage != si.nPage || now.nPos != si.nPos) SetScrollInfo(h, SB_VERT, si, true);
  }
}

// The caret position nearest a client point: between two characters, clamped into the text.
int32_t CaretAt(const RichState& st, int x, int y) {
  if (st.lines.empty()) return 0;
  size_t l = 0;
  while (l + 1 < st.lines.size() && y >= st.lines[l + 1].top - st.scroll_y) ++l;
  const Placed& line = st.lines[l];
  const size_t count = line.x.size() - 1;
  for (size_t k = 0; k < count; ++k)
    if (x < (line.x[k] + line.x[k + 1]) / 2) return line.first + static_cast<int32_t>(k);
  return line.first + static_cast<int32_t>(count);
}

// The character under a client point, or -1.
int32_t HitTest(const RichState& st, int x, int y) {
  for (size_t l = 0; l < st.lines.size(); ++l) {
    const Placed& line = st.lines[l];
    const int top = line.top - st.scroll_y;
    const int bottom = l + 1 < st.lines.size() ? st.lines[l + 1].top - st.scroll_y : top + 1000;
    if (y < top || y >= bottom) continue;
    for (size_t k = 0; k + 1 < line.x.size(); ++k)
      if (x >= line.x[k] && x < line.x[k + 1]) return line.first + static_cast<int32_t>(k);
    return -1;
  }
  return -1;
}

void Append(HWND h, std::string_view utf8) {
  const std::u32string text = DecodeUtf8(utf8);
  std::string all;
  {
    std::lock_guard<std::mutex> g(g_rich_edit_mu);
    RichState& st = g_states[h];
    uint16_t f = 0;
    auto same = [&](const Format& a) {
      return a.colour == st.insertion.colour && a.font.face == st.insertion.font.face &&
             a.font.height == st.insertion.font.height && a.font.weight == st.insertion.font.weight;
    };
    auto it = std::find_if(st.formats.begin(), st.formats.end(), same);
    if (it == st.formats.end()) {
      st.formats.push_back(st.insertion);
      it = st.formats.end() - 1;
    }
    f = static_cast<uint16_t>(it - st.formats.begin());
    for (char32_t c : text) {
      if (c == U'\r') continue;
      st.text.push_back(c);
      st.format_of.push_back(f);
    }
    all = Utf8Of(st.text);
  }
  // The window text is the plain text, as WM_GETTEXT gives it.
  SetWindowText(h, all);
}

LRESULT RichEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: Paint(h); return 0;
    case WM_SETTEXT: {
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        RichState& st = g_states[h];
        st.text.clear();
        st.format_of.clear();
        st.sel_anchor = st.sel_end = 0;
      }
      SetWindowText(h, "");
      if (lp) Append(h, reinterpret_cast<const char*>(lp));
      return 1;
    }
    case EM_SETSEL: {
      // Text is only ever added at the end; this sets what is shown selected (-1 to start: none).
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        RichState& st = g_states[h];
        const auto n = static_cast<int32_t>(st.text.size());
        const auto from = static_cast<int32_t>(wp), to = static_cast<int32_t>(lp);
        st.sel_anchor = from < 0 ? n : std::min(from, n);
        st.sel_end = from < 0 ? n : to < 0 ? n : std::clamp(to, 0, n);
      }
      InvalidateRect(h, nullptr, false);
      return 0;
    }
    case EM_EXGETSEL: {
      std::lock_guard<std::mutex> g(g_rich_edit_mu);
      if (auto* r = reinterpret_cast<CHARRANGE*>(lp)) *r = SelectionOf(g_states[h]);
      return 0;
    }
    case WM_COPY: {
      std::string text;
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        const RichState& st = g_states[h];
        const CHARRANGE sel = SelectionOf(st);
        const auto n = static_cast<int32_t>(st.text.size());
        const int32_t from = std::min(sel.cpMin, n), to = std::min(sel.cpMax, n);
        text = Utf8Of(st.text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
      }
      if (text.empty()) return 0;
      if (Clipboard* clipboard = ControlClipboard())
        clipboard->Set(ClipboardContent{{ClipFormat::kText, std::vector<uint8_t>(text.begin(), text.end())}});
      return 0;
    }
    case WM_KEYDOWN:
      if (GetKeyState(VK_CONTROL) < 0 && (wp == 'C' || wp == VK_INSERT)) {
        SendMessage(h, WM_COPY, 0, 0);
      } else if (GetKeyState(VK_CONTROL) < 0 && wp == 'A') {
        SendMessage(h, EM_SETSEL, 0, -1);
      } else if (wp == VK_PRIOR || wp == VK_NEXT) {
        SendMessage(h, WM_VSCROLL, wp == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN, 0);
      }
      return 0;
    case EM_REPLACESEL:
      if (lp) Append(h, reinterpret_cast<const char*>(lp));
      return 0;
    case EM_SETCHARFORMAT: {
      const auto* cf = reinterpret_cast<const CHARFORMAT*>(lp);
      if (!cf) return 0;
      std::lock_guard<std::mutex> g(g_rich_edit_mu);
      Format& f = g_states[h].insertion;
      if (cf->dwMask & CFM_COLOR) f.colour = cf->crTextColor;
      if (cf->dwMask & CFM_FACE) f.font.face = cf->szFaceName;
      if (cf->dwMask & CFM_SIZE) f.font.height = std::max(8, (cf->yHeight * 96 + 720) / 1440);
      if (cf->dwMask & CFM_BOLD) f.font.weight = (cf->dwEffects & CFE_BOLD) ? 700 : 400;
      return 1;
    }
    case EM_SETEVENTMASK: {
      std::lock_guard<std::mutex> g(g_rich_edit_mu);
      RichState& st = g_states[h];
      const DWORD old = st.event_mask;
      st.event_mask = static_cast<DWORD>(lp);
      return static_cast<LRESULT>(old);
    }
    case EM_GETEVENTMASK: {
      std::lock_guard<std::mutex> g(g_rich_edit_mu);
      return static_cast<LRESULT>(g_states[h].event_mask);
    }
    case EM_AUTOURLDETECT: {
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        g_states[h].detect_links = wp != 0;
      }
      InvalidateRect(h, nullptr, false);
      return 0;
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGE*>(lp);
      if (!tr) return 0;
      std::lock_guard<std::mutex> g(g_rich_edit_mu);
      const RichState& st = g_states[h];
      const auto n = static_cast<int32_t>(st.text.size());
      const int32_t from = std::clamp(tr->chrg.cpMin, 0, n);
      const int32_t to = tr->chrg.cpMax < 0 ? n : std::clamp(tr->chrg.cpMax, from, n);
      tr->text = Utf8Of(st.text.substr(from, to - from));
      return to - from;
    }
    case EM_SCROLLCARET:
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        g_states[h].scroll_to_end = true;
      }
      InvalidateRect(h, nullptr, false);
      return 0;
    case WM_VSCROLL: {
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        RichState& st = g_states[h];
        switch (LOWORD(wp)) {
          case SB_BOTTOM: st.scroll_to_end = true; break;
          case SB_TOP: st.scroll_y = 0; break;
          case SB_LINEUP: st.scroll_y -= kLineStep; break;
          case SB_LINEDOWN: st.scroll_y += kLineStep; break;
          case SB_PAGEUP: st.scroll_y -= std::max(kLineStep, st.page - kLineStep); break;
          case SB_PAGEDOWN: st.scroll_y += std::max(kLineStep, st.page - kLineStep); break;
          case SB_THUMBTRACK:
          case SB_THUMBPOSITION: st.scroll_y = HIWORD(wp); break;
          default: break;
        }
      }
      InvalidateRect(h, nullptr, false);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        g_states[h].scroll_y -= GET_WHEEL_DELTA_WPARAM(wp) / 120 * 36;
      }
      InvalidateRect(h, nullptr, false);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
      // The selection: pressed where it starts, dragged (the control keeps the pointer) to where it ends.
      bool repaint = false;
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        RichState& st = g_states[h];
        const int32_t at = CaretAt(st, GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        if (msg == WM_LBUTTONDOWN) {
          repaint = st.sel_anchor != st.sel_end;
          st.sel_anchor = st.sel_end = at;
          st.selecting = true;
        } else if (st.selecting && st.sel_end != at) {
          st.sel_end = at;
          repaint = true;
        }
        if (msg == WM_LBUTTONUP) st.selecting = false;
      }
      if (msg == WM_LBUTTONDOWN) {
        SetFocus(h);
        SetCapture(h);
      } else if (msg == WM_LBUTTONUP && GetCapture() == h) {
        ReleaseCapture();
      }
      if (repaint) InvalidateRect(h, nullptr, false);
      ENLINK link;
      {
        std::lock_guard<std::mutex> g(g_rich_edit_mu);
        const RichState& st = g_states[h];
        if (!(st.event_mask & ENM_LINK)) return 0;
        const int at = LinkAt(st.links, HitTest(st, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));
        if (at < 0) return 0;
        link.chrg = st.links[static_cast<size_t>(at)];
      }
      link.nmhdr = NMHDR{h, static_cast<UINT_PTR>(GetDlgCtrlID(h)), EN_LINK};
      link.msg = msg;
      link.wParam = wp;
      link.lParam = lp;
      SendMessage(GetParent(h), WM_NOTIFY, link.nmhdr.idFrom, reinterpret_cast<LPARAM>(&link));
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(g_rich_edit_mu);
      g_states.erase(h);
      return 0;
    }
    default: return DefWindowProc(h, msg, wp, lp);
  }
}

}  // namespace

void RegisterRichEditClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {kRichEditClass, "RICHEDIT"}) {
      WNDCLASS wc;
      wc.lpszClassName = name;
      wc.lpfnWndProc = RichEditProc;
      wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
      RegisterClass(wc);
    }
  });
}

void SetSelectionCharFormat(HWND rich, bool bold, bool italic, int height, const char* face, COLORREF colour) {
  CHARFORMAT cf;
  cf.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE;
  if (bold) cf.dwMask |= CFM_BOLD, cf.dwEffects |= CFE_BOLD;
  if (italic) cf.dwMask |= CFM_ITALIC, cf.dwEffects |= CFE_ITALIC;
  cf.crTextColor = colour;
  cf.szFaceName = face;
  cf.yHeight = height;
  SendMessage(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
}

}  // namespace ui
