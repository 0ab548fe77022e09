// The toolbar's two windows: the main bar of ten buttons and the collapsed bar with its grip, their
// layout and placement on the owner window, button drawing and the collapsed bar's drag.
#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <mutex>

#include "base/logger.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"
#include "platform/ui/tooltip.h"
#include "platform/ui/ui.h"
#include "viewer/app/language_library.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/commands/viewer_resources.h"

namespace viewer {
namespace {

constexpr int kEndBar = 1062;  // with IDOK, the two commands that end the bar dialog
// The sound state set from another thread, drawn by the bar's own thread.
constexpr ui::UINT kDrawSoundStateMessage = ui::WM_APP + 0x2A1;
constexpr ui::COLORREF kWhite = ui::RGB(255, 255, 255);
constexpr ui::COLORREF kCloseNormal = ui::RGB(235, 82, 82), kCloseHot = ui::RGB(247, 111, 111),
                       kClosePressed = ui::RGB(194, 54, 54);
constexpr ui::COLORREF kBlueNormal = ui::RGB(34, 77, 128), kBlueHot = ui::RGB(86, 148, 199),
                       kBluePressed = ui::RGB(10, 40, 76);

// The collapsed bar's place and drag are one per process: every toolbar (the session's and each
// monitor window's, possibly on two UI threads) shares them, so they are guarded.
struct SharedBarState {
  std::mutex mu;
  bool dragging = false;
  int grab_offset = 0;
  int x = 0;
  ui::RECT main_rect;
};
SharedBarState& Shared() {
  static SharedBarState* s = new SharedBarState();
  return *s;
}

bool WhiteButton(int id) {
  return id == ToolBar::kHide || id == ToolBar::kShow || id == ToolBar::kMinimize || id == ToolBar::kHoldAndDrag;
}

// PNG resources of a button: normal, hot and pushed image of each image set (0 where a set has none).
struct ImageSet {
  uint32_t normal, hot, pushed;
};
std::pair<ImageSet, ImageSet> ButtonImages(int id) {
  switch (id) {
    case ToolBar::kClose: return {{502, 504, 503}, {}};
    case ToolBar::kView: return {{8843, 8845, 505}, {}};
    case ToolBar::kUtilities: return {{533, 532, 531}, {}};
    case ToolBar::kActions: return {{513, 512, 511}, {}};
    case ToolBar::kFileTransfer: return {{515, 514, 516}, {}};
    case ToolBar::kCtrlAltDel: return {{508, 509, 510}, {}};
    case ToolBar::kSwitchMonitor: return {{549, 550, 551}, {}};
    case ToolBar::kSound: return {{552, 554, 553}, {530, 529, 528}};
    case ToolBar::kFullScreen: return {{518, 517, 519}, {526, 525, 524}};
    case ToolBar::kHide:
    case ToolBar::kShow: return {{520, 521, 522}, {555, 556, 557}};
    case ToolBar::kHoldAndDrag: return {{751, 751, 751}, {}};
    case ToolBar::kMinimize: return {{752, 752, 752}, {}};
    default: return {};
  }
}

// Decoded once per process: every toolbar draws from the same images, on any UI thread.
const ui::Surface* ButtonImage(uint32_t png) {
  static std::mutex mu;
  static auto* images = new std::map<uint32_t, std::unique_ptr<ui::Surface>>();
  if (png == 0) return nullptr;
  std::lock_guard<std::mutex> g(mu);
  auto it = images->find(png);
  if (it == images->end()) it = images->emplace(png, ui::LoadPngResource(png, "PNG", ViewerResources())).first;
  return it->second.get();
}

ui::DialogItemTemplate ButtonItem(int id, int16_t x, int16_t cx, int16_t cy) {
  ui::DialogItemTemplate i;
  i.class_ordinal = 0x80;
  i.style = ui::WS_VISIBLE | ui::BS_PUSHBUTTON;
  i.x = x, i.y = 0, i.cx = cx, i.cy = cy;
  i.id = static_cast<uint32_t>(id);
  return i;
}

ui::DialogTemplate BarTemplate(int16_t cx, int16_t cy) {
  ui::DialogTemplate t;
  t.style = ui::WS_POPUP | ui::WS_CLIPCHILDREN | ui::WS_CLIPSIBLINGS;
  // Owned, never focused: the keys stay with the session window under it.
  t.ex_style = ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE;
  t.cx = cx, t.cy = cy;
  return t;
}

// Dialog 501: ten buttons of 35 x 18 units, Hide 20 x 18.
ui::DialogTemplate MainBarTemplate() {
  ui::DialogTemplate t = BarTemplate(313, 18);
  int16_t x = 0;
  for (int id : {ToolBar::kClose, ToolBar::kView, ToolBar::kUtilities, ToolBar::kActions, ToolBar::kFileTransfer,
                 ToolBar::kCtrlAltDel, ToolBar::kSwitchMonitor, ToolBar::kSound, ToolBar::kFullScreen}) {
    t.items.push_back(ButtonItem(id, x, 35, 18));
    x = static_cast<int16_t>(x + 35);
  }
  t.items.push_back(ButtonItem(ToolBar::kHide, x, 20, 18));
  return t;
}

// Dialog 8831: three 16 x 12 unit buttons.
ui::DialogTemplate CollapsedBarTemplate() {
  ui::DialogTemplate t = BarTemplate(48, 12);
  t.items = {ButtonItem(ToolBar::kHoldAndDrag, 0, 16, 12), ButtonItem(ToolBar::kMinimize, 16, 16, 12),
             ButtonItem(ToolBar::kShow, 32, 16, 12)};
  return t;
}

std::atomic<ui::WNDPROC> g_button_proc{nullptr};

// Buttons tell their bar of presses and releases (with the control id in place of the position) before
// handling them as usual.
ui::LRESULT ToolBarButtonSubclassProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_LBUTTONDOWN || msg == ui::WM_LBUTTONUP) {
    ui::SendMessage(ui::GetParent(h), msg, wp, ui::GetDlgCtrlID(h));
  }
  return ui::CallWindowProc(g_button_proc.load(), h, msg, wp, lp);
}

std::string ToolBarLang(uint16_t id, const char* english) {
  std::string t = GetUiTextTable().TextUtf8(id);
  return t.empty() ? std::string(english) : t;
}

ToolBar* BarOwner(ui::HWND bar) { return reinterpret_cast<ToolBar*>(ui::GetWindowLongPtr(bar, ui::GWLP_USERDATA)); }

ui::RECT WindowRect(ui::HWND h) {
  ui::RECT r{};
  ui::GetWindowRect(h, &r);
  return r;
}

void SendToolText(ui::UINT msg, ui::HWND tooltip, ui::HWND dialog, ui::HWND button, const std::string& text) {
  if (!tooltip || !dialog || !button || text.empty()) return;
  ui::TOOLINFO ti;
  ti.hwnd = dialog;
  ti.uId = reinterpret_cast<ui::UINT_PTR>(button);
  ti.text = text;
  ui::SendMessage(tooltip, msg, 0, reinterpret_cast<ui::LPARAM>(&ti));
}

}  // namespace

void ToolBarButton::Attach(void* module, ui::HWND bar, int control) {
  instance = module;
  dialog = bar;
  id = control;
  window = bar ? ui::GetDlgItem(bar, control) : nullptr;
  // The platform's buttons draw no focus cue, so there is none to hide (no UI-state message here).
  if (!window) return;
  auto old = reinterpret_cast<ui::WNDPROC>(
      ui::SetWindowLongPtr(window, ui::GWLP_WNDPROC, reinterpret_cast<intptr_t>(ToolBarButtonSubclassProc)));
  if (old != ToolBarButtonSubclassProc) g_button_proc.store(old);
}

void ToolBarButton::LoadImages(uint32_t normal, uint32_t hot_id, uint32_t pushed_id, uint32_t disabled, int set) {
  const ui::Surface** slots = images[set == 1 ? 1 : 0];
  for (int i = 0; i < 4; ++i) slots[i] = nullptr;
  slots[kNormal] = ButtonImage(normal);
  slots[kHot] = ButtonImage(hot_id);
  slots[kPushed] = ButtonImage(pushed_id);
  if (disabled != 0) slots[kDisabled] = ButtonImage(disabled);
}

// Texts are UTF-8 throughout here: the ANSI form registers the same bytes.
void ToolBarButton::AddToolTipAnsi(ui::HWND tooltip, const std::string& text) { AddToolTip(tooltip, text); }

void ToolBarButton::AddToolTip(ui::HWND tooltip, const std::string& utf8) {
  SendToolText(ui::TTM_ADDTOOL, tooltip, dialog, window, utf8);
}

void ToolBarButton::UpdateButtonToolTip(ui::HWND tooltip, const std::string& utf8) {
  SendToolText(ui::TTM_UPDATETIPTEXT, tooltip, dialog, window, utf8);
}

void ToolBarButton::SetWindowStateAndUpdate(int set) {
  SelectImageSet(set);
  if (window) ui::InvalidateRect(window, nullptr, true);
}

ui::INT_PTR ToolBarButton::OnCustomDraw(const ui::NMCUSTOMDRAW& cd) {
  if (cd.dwDrawStage != ui::CDDS_PREPAINT) return ui::CDRF_DODEFAULT;
  const ui::Surface* const* set = images[image_set];
  // The picture follows the control's own state; the colour under it the bar's press and hover flags.
  ui::HWND control = window ? window : cd.hdr.hwndFrom;
  const bool pushed_now = (ui::SendMessage(control, ui::BM_GETSTATE, 0, 0) & ui::BST_PUSHED) != 0;
  const ui::Surface* image = nullptr;
  if ((cd.uItemState & ui::CDIS_DISABLED) && set[kDisabled]) image = set[kDisabled];
  else if (pushed_now && set[kPushed]) image = set[kPushed];
  else if ((cd.uItemState & ui::CDIS_HOT) && set[kHot]) image = set[kHot];
  else image = set[kNormal];
  if (!image) return ui::CDRF_SKIPDEFAULT;
  const ui::RECT rc = cd.rc;
  if (WhiteButton(id)) {
    ui::FillRect(cd.hdc, ui::RECT{0, 0, rc.right, rc.bottom}, kWhite);
    ui::DrawImageAlpha(cd.hdc, 0, 0, rc.right, rc.bottom, *image);
    return ui::CDRF_SKIPDEFAULT;
  }
  const bool coloured_from_one = id != ToolBar::kClose && !pressed && !hot;
  if (coloured_from_one) ui::FillRect(cd.hdc, ui::RECT{0, 0, 1, rc.bottom}, ToolBar::kBarColour);  // the bar shows between buttons
  ui::FillRect(cd.hdc, ui::RECT{coloured_from_one ? 1 : 0, 0, rc.right, rc.bottom}, ToolBar::ButtonColour(id, pressed, hot));
  ui::DrawImageAlpha(cd.hdc, 1, 0, rc.right, rc.bottom, *image);
  return ui::CDRF_SKIPDEFAULT;
}

void ToolBar::ShowFullScreenState(bool on) {
  collapsed.store(on);
  ShowFullScreenButton(on);
}

void ToolBar::ShowFullScreenButton(bool on) {
  full_screen.store(on);
  if (main_bar()) {
    ToolBarButton& b = full_screen_button();
    b.UpdateButtonToolTip(tooltip_.load(), on ? ToolBarLang(133, "Exit Full Screen") : ToolBarLang(132, "Full Screen"));
    b.SetWindowStateAndUpdate(on ? 1 : 0);
  }
}

void ToolBar::ShowSoundState(bool on) {
  sound_on.store(on);
  ui::HWND bar = main_bar();
  if (!bar) return;
  // The session's first-frame steps set the state from the network reader, which reads the first picture
  // only after them: it hands the drawing to the bar's thread rather than wait while that thread is busy
  // laying out the new window. The bar draws the state it holds when it gets there, so the last one wins.
  if (ui::GetWindowThreadProcessId(bar) != ui::GetCurrentThreadId() &&
      ui::PostMessage(bar, kDrawSoundStateMessage, 0, 0)) {
    return;
  }
  DrawSoundState();
}

void ToolBar::DrawSoundState() {
  if (!main_bar()) return;
  const bool on = sound_on.load();
  ToolBarButton& b = sound_button();
  b.UpdateButtonToolTip(tooltip_.load(), on ? ToolBarLang(104, "Disable Sound") : ToolBarLang(103, "Enable Sound"));
  b.SetWindowStateAndUpdate(on ? 1 : 0);
}

void ToolBar::UpdateToolTipText(ui::HWND window, const std::string& text) {
  ui::HWND tip = grip_tooltip_.load();
  if (!tip) {
    base::WriteLog(1, "UpdateToolTipText: tooltip handle is NULL");
    return;
  }
  ui::TOOLINFO ti;
  ti.hwnd = window;
  ti.uId = reinterpret_cast<ui::UINT_PTR>(window);
  ti.text = text;
  ui::SendMessage(tip, ui::TTM_UPDATETIPTEXT, 0, reinterpret_cast<ui::LPARAM>(&ti));
}

void ToolBar::RefreshToolTips() {
  ui::HWND main = main_bar(), collapsed = collapsed_bar();
  const std::tuple<ui::HWND, int, uint16_t, const char*> tips[] = {
      {main, kClose, 126, "Close"},          {main, kView, 127, "View"},
      {main, kUtilities, 128, "Utilities"},  {main, kActions, 129, "Actions"},
      {main, kFileTransfer, 130, "File Transfer"}, {main, kCtrlAltDel, 131, "Send Alt+Ctrl+Del"},
      {collapsed, kHoldAndDrag, 136, "Hold and Drag"}, {main, kSwitchMonitor, 105, "Switch Monitor"},
      {collapsed, kShow, 135, "Show"},      {collapsed, kMinimize, 180, "Minimize"}};
  for (const auto& [bar, id, text, english] : tips) {
    ToolBarButton& b = ButtonState(id);
    if (bar && b.dialog == bar) b.AddToolTip(tooltip_.load(), ToolBarLang(text, english));
  }
  UpdateToolTipText(collapsed, ToolBarLang(136, "Hold and Drag"));
}

ui::COLORREF ToolBar::ButtonColour(int id, bool pressed, bool hot) {
  if (WhiteButton(id)) return kWhite;
  if (id == kClose) return pressed ? kClosePressed : hot ? kCloseHot : kCloseNormal;
  return pressed ? kBluePressed : hot ? kBlueHot : kBlueNormal;
}

ToolBarButton& ToolBar::ButtonState(int id) {
  const int index = id >= kShow ? 10 + (id - kShow) : id - kClose;
  return buttons_[std::clamp(index, 0, 12)];
}

void ToolBar::CreateBars() {
  ui::HWND owner = owner_.load();
  if (!owner || ui::GetWindowThreadProcessId(owner) != ui::GetCurrentThreadId()) {
    base::WriteLog(1, "ToolBar : no bar windows: the owner window is not on this thread");
    return;
  }
  for (auto* bar : {&collapsed_bar_, &window_}) {
    if (ui::HWND old = bar->exchange(nullptr); old && ui::IsWindow(old)) {
      ui::SetWindowLongPtr(old, ui::GWLP_USERDATA, 0);
      ui::DestroyWindow(old);
    }
  }
  for (ToolBarButton& b : buttons_) b.dialog = b.window = nullptr;  // they went with their bars
  CreateMainBar();
  if (main_bar()) CreateCollapsedBar();
}

void ToolBar::CreateMainBar() {
  base::WriteLog(1, "ToolBar : Create Toolbar Dialog box");
  ui::HWND main = ui::CreateDialogIndirectParam(instance_.load(), MainBarTemplate(), owner_.load(), ToolBarProc,
                                                reinterpret_cast<ui::LPARAM>(this));
  window_.store(main);
}

void ToolBar::CreateCollapsedBar() {
  ui::HWND collapsed = ui::CreateDialogIndirectParam(instance_.load(), CollapsedBarTemplate(), main_bar(),
                                                     CollapsedBarProc, reinterpret_cast<ui::LPARAM>(this));
  collapsed_bar_.store(collapsed);
}

void ToolBar::InitButton(ui::HWND bar, int id, const char* tooltip) {
  ToolBarButton& b = ButtonState(id);
  b.Attach(instance_.load(), bar, id);
  const auto [set0, set1] = ButtonImages(id);
  b.LoadImages(set0.normal, set0.hot, set0.pushed, 0, 0);
  if (set1.normal) b.LoadImages(set1.normal, set1.hot, set1.pushed, 0, 1);
  b.AddToolTipAnsi(tooltip_.load(), tooltip);
}

void ToolBar::InitMainBarButtons(ui::HWND h) {
  base::WriteLog(1, "ToolBar : Intializing the Toolbar buttons ");
  const std::string full_screen_text = ToolBarLang(132, "Full Screen");
  const std::pair<int, const char*> order[] = {{kClose, "Close"}, {kView, "View"}, {kUtilities, "Utilities"},
                                               {kActions, "Actions"}, {kFileTransfer, "File Transfer"},
                                               {kCtrlAltDel, "Send Ctrl+Alt+Del"}, {kSwitchMonitor, "Switch Monitor"},
                                               {kFullScreen, full_screen_text.c_str()}, {kSound, " Enable Sound"},
                                               {kHide, "Hide"}};
  for (const auto& [id, text] : order) InitButton(h, id, text);
  full_screen_button().UpdateButtonToolTip(tooltip_.load(), full_screen_text);
}

void ToolBar::CreateGripToolTip(ui::HWND h) {
  // The grip's tooltip covers the bar's own surface.
  ui::HWND grip = ui::CreateToolTipWindow(h, ui::TTS_ALWAYSTIP | ui::TTS_NOPREFIX);
  grip_tooltip_.store(grip);
  if (!grip) return;
  ui::TOOLINFO ti;
  ti.hwnd = h;
  ti.uId = reinterpret_cast<ui::UINT_PTR>(h);
  ti.text = "Hold and Drag";
  ui::SendMessage(grip, ui::TTM_ADDTOOL, 0, reinterpret_cast<ui::LPARAM>(&ti));
}

void ToolBar::InitCollapsedBarButtons(ui::HWND h) {
  for (const auto& [id, text] : {std::pair<int, const char*>{kShow, "Hide"}, {kHoldAndDrag, "Hold and Drag"}, {kMinimize, "Minimize"}}) {
    InitButton(h, id, text);
  }
}

std::vector<int> ToolBar::MainLayout() const {
  std::lock_guard<std::mutex> lock(mu_);
  return main_layout_;
}

void ToolBar::ArrangeToolBar() {
  if (!main_bar()) return;
  if (!view_menu_built_.load()) {
    base::WriteLog(1, "ToolBar : Create viewer menu for first connection");
    CreateViewerMenu();
    view_menu_built_.store(true);
  }
  LayoutMainBar();
  LayoutCollapsedBar();
  PositionToolBar();
}

void ToolBar::HideToolBar() {
  for (ui::HWND bar : {main_bar(), collapsed_bar()})
    if (bar) ui::ShowWindow(bar, ui::SW_HIDE);
}

void ToolBar::LayoutMainBar() {
  ui::HWND bar = main_bar();
  const int a = collapsed.load() ? 1 : 0;
  const std::pair<int, bool> order[] = {
      {kClose, true}, {kView, true}, {kUtilities, true}, {kActions, true},
      {kFileTransfer, show_file_transfer.load()}, {kCtrlAltDel, show_ctrl_alt_del.load()},
      {kSwitchMonitor, host_monitor_count_.load() >= 2}, {kSound, show_sound.load()}, {kFullScreen, true},
      {kHide, true}};
  std::vector<int> layout;
  int x = a;
  for (auto [id, visible] : order) {
    ui::HWND b = ui::GetDlgItem(bar, id);
    if (!b) continue;
    if (!visible) {
      ui::ShowWindow(b, ui::SW_HIDE);
      continue;
    }
    const ui::RECT r = WindowRect(b);
    ui::SetWindowPos(b, nullptr, x, a, r.Width(), r.Height(), ui::SWP_NOZORDER | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
    x += r.Width();
    layout.push_back(id);
    if (id == kFileTransfer || id == kSwitchMonitor || id == kSound) ui::InvalidateRect(b, nullptr, true);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    main_layout_ = layout;
  }
  ui::HWND hide = ui::GetDlgItem(bar, kHide);
  ui::RECT h = WindowRect(hide);
  ui::POINT corner{h.right, h.bottom};
  ui::ScreenToClient(bar, &corner);
  ui::SetWindowPos(bar, nullptr, 0, 0, a + corner.x, a + corner.y, ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void ToolBar::LayoutCollapsedBar() {
  ui::HWND bar = collapsed_bar();
  if (!bar) return;
  ui::HWND grip = ui::GetDlgItem(bar, kHoldAndDrag);
  ui::ShowWindow(grip, ui::SW_HIDE);
  int x = WindowRect(grip).Width();
  IViewerOptionEventHandler* h = handler_.load();
  const bool full = h && h->IsFullScreen();
  ui::RECT last{};
  for (auto [id, visible] : {std::pair<int, bool>{kMinimize, full}, {kShow, true}}) {
    ui::HWND b = ui::GetDlgItem(bar, id);
    if (!b) continue;
    if (!visible) {
      ui::ShowWindow(b, ui::SW_HIDE);
      continue;
    }
    const ui::RECT r = WindowRect(b);
    ui::SetWindowPos(b, nullptr, x, 0, r.Width(), r.Height(), ui::SWP_NOZORDER | ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
    last = ui::RECT{x, 0, x + r.Width(), r.Height()};
    x += r.Width();
  }
  ui::SetWindowPos(bar, nullptr, 0, 0, last.right, last.bottom, ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void ToolBar::PositionToolBar() {
  ui::HWND bar = main_bar();
  ui::HWND owner = owner_.load();
  if (!bar || !owner) return;
  const ui::RECT f = WindowRect(owner), b = WindowRect(bar);
  ui::POINT origin{0, 0};
  ui::ClientToScreen(owner, &origin);
  const int x = f.left + (f.Width() - b.Width()) / 2;
  ui::SetWindowPos(bar, nullptr, x, origin.y + 1, b.Width(), b.Height(), ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  PlaceCollapsedBar();
}

void ToolBar::PlaceCollapsedBar() {
  ui::HWND bar = collapsed_bar(), main = main_bar();
  if (!bar || !main) return;
  const ui::RECT m = WindowRect(main);
  const int c = WindowRect(bar).Width();
  int x;
  {
    std::lock_guard<std::mutex> g(Shared().mu);
    if (!view_menu_built_.load()) Shared().x = m.right - c;
    Shared().x = std::clamp(Shared().x, m.left, std::max<int>(m.left, m.right - c));
    Shared().main_rect = m;
    x = Shared().x;
  }
  if (collapsed.load()) {
    ToolBarButton& show = ButtonState(kShow);
    show.SelectImageSet(1);
    show.UpdateButtonToolTip(tooltip_.load(), ToolBarLang(135, "Show"));
    ui::InvalidateRect(show.window, nullptr, false);
    ui::ShowWindow(main, ui::SW_HIDE);
    ui::SetWindowPos(bar, nullptr, x, m.top, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::ShowWindow(bar, ui::SW_SHOWNA);
  } else {
    ToolBarButton& hide = ButtonState(kHide);
    hide.SelectImageSet(0);
    hide.UpdateButtonToolTip(tooltip_.load(), ToolBarLang(134, "Hide"));
    ui::InvalidateRect(hide.window, nullptr, false);
    ui::ShowWindow(main, ui::SW_SHOWNA);
    ui::ShowWindow(bar, ui::SW_HIDE);
  }
}

void ToolBar::OnFullScreenButton() {
  if (IViewerOptionEventHandler* h = handler_.load()) h->ChangeView();
  PositionToolBar();
}

ui::INT_PTR ToolBar::OnBarNotify(ui::HWND, ui::LPARAM lp) {
  const auto* hdr = reinterpret_cast<const ui::NMHDR*>(lp);
  const int id = static_cast<int>(hdr->idFrom);
  const bool main_button = id >= kClose && id <= kSound;
  if (hdr->code == ui::BCN_HOTITEMCHANGE) {
    if (main_button) ButtonState(id).hot = (reinterpret_cast<const ui::NMBCHOTITEM*>(lp)->dwFlags & ui::HICF_ENTERING) != 0;
    return 0;
  }
  if (hdr->code != ui::NM_CUSTOMDRAW) return 0;
  ToolBarButton& button = ButtonState(id);
  if (button.id != id) return ui::CDRF_SKIPDEFAULT;  // no such button: nothing to draw
  // Other parts of the viewer write the sound, full-screen and collapsed flags directly: the picture
  // set follows them at every draw.
  const bool second_set = (id == kSound && sound_on.load()) || (id == kFullScreen && full_screen.load()) ||
                          (id == kShow && collapsed.load());
  button.SelectImageSet(second_set ? 1 : 0);
  return button.OnCustomDraw(*reinterpret_cast<const ui::NMCUSTOMDRAW*>(lp));
}

ui::INT_PTR ToolBar::ToolBarProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_INITDIALOG) {
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
    auto* self = reinterpret_cast<ToolBar*>(lp);
    // The collapsed-bar tracking starts from this bar's place.
    {
      std::lock_guard<std::mutex> g(Shared().mu);
      Shared().main_rect = WindowRect(h);
    }
    // A tooltip window of an earlier bar went with that bar (it was owned by it).
    self->tooltip_.store(ui::CreateToolTipWindow(h));
    self->InitMainBarButtons(h);
    return 0;
  }
  ToolBar* tb = BarOwner(h);
  if (!tb) return 0;
  IViewerOptionEventHandler* handler = tb->handler_.load();
  switch (msg) {
    case ui::WM_CTLCOLORDLG: {
      static const ui::HBRUSH brush = ui::CreateSolidBrush(kBarColour);
      return reinterpret_cast<ui::INT_PTR>(brush);
    }
    case ui::WM_NOTIFY:
      return tb->OnBarNotify(h, lp);
    case kDrawSoundStateMessage:
      tb->DrawSoundState();
      return 0;
    case ui::WM_LBUTTONDOWN:
      if (lp >= kClose && lp <= kSound) tb->ButtonState(static_cast<int>(lp)).pressed = true;
      return 0;
    case ui::WM_LBUTTONUP: {
      const int id = static_cast<int>(lp);
      if (id == kClose || id == kFileTransfer || id == kSwitchMonitor || id == kFullScreen || id == kCtrlAltDel || id == kSound) {
        tb->ButtonState(id).pressed = false;
      }
      // File Transfer acts on the release; its command notice does nothing.
      if (id == kFileTransfer && handler) handler->OnFileTransfer();
      return 0;
    }
    case ui::WM_MOVE: {
      // The collapsed bar keeps its place relative to the main bar.
      const ui::RECT now = WindowRect(h);
      std::lock_guard<std::mutex> g(Shared().mu);
      Shared().x += now.left - Shared().main_rect.left;
      Shared().main_rect = now;
      return 0;
    }
    case ui::WM_COMMAND: {
      switch (ui::LOWORD(wp)) {
        case kClose:
          base::WriteLog(1, "ToolBar : Close button clicked");
          if (handler) handler->OnDisconnectViewer();
          break;
        case kView:
          base::WriteLog(1, "ToolBar : View button clicked");
          tb->ShowViewMenu();
          break;
        case kActions:
          base::WriteLog(1, "ToolBar : Actions button clicked");
          tb->ShowActionsMenu();
          break;
        case kSwitchMonitor:
          base::WriteLog(1, "ToolBar : Switch Monitor button clicked");
          if (handler) handler->OnSwitchMonitor();
          break;
        case kFullScreen:
          base::WriteLog(1, "ToolBar : Fullscreen button clicked");
          tb->OnFullScreenButton();
          break;
        case kUtilities:
          base::WriteLog(1, "ToolBar : Utilities button clicked");
          tb->ShowUtilitiesMenu();
          break;
        case kCtrlAltDel:
          base::WriteLog(1, "ToolBar : ACD button clicked");
          if (handler) handler->OnCtrlAltDel();
          break;
        case kSound:
          base::WriteLog(1, "ToolBar : Sound button clicked");
          if (handler) handler->OnEnableSound();
          break;
        case kHide:
          base::WriteLog(1, "ToolBar : Hide button clicked");
          tb->collapsed.store(!tb->collapsed.load());
          tb->ShowToolBar();
          break;
        case ui::IDOK:
        case kEndBar:
          ui::EndDialog(h, ui::LOWORD(wp));
          break;
        default:
          break;
      }
      if (ui::HWND owner = tb->owner_.load(); owner && ui::IsWindow(owner)) ui::SetFocus(owner);
      return 1;
    }
    default:
      return 0;
  }
}

ui::INT_PTR ToolBar::CollapsedBarProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  if (msg == ui::WM_INITDIALOG) {
    ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, lp);
    auto* self = reinterpret_cast<ToolBar*>(lp);
    self->CreateGripToolTip(h);
    self->InitCollapsedBarButtons(h);
    return 0;
  }
  ToolBar* tb = BarOwner(h);
  if (!tb) return 0;
  switch (msg) {
    case ui::WM_CTLCOLORDLG: {
      static const ui::HBRUSH brush = ui::CreateSolidBrush(kWhite);
      return reinterpret_cast<ui::INT_PTR>(brush);
    }
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::RECT c{};
      ui::GetClientRect(h, &c);
      ui::FillRect(dc, c, kWhite);
      static const ui::HBRUSH dots = ui::CreateSolidBrush(kBarColour);
      for (int y : {6, 10, 14}) {
        for (int x : {8, 12, 16}) ui::Ellipse(dc, ui::RECT{x, y, x + 3, y + 3}, dots);
      }
      ui::EndPaint(h, &ps);
      return 1;
    }
    case ui::WM_NOTIFY:
      return tb->OnBarNotify(h, lp);
    case ui::WM_LBUTTONDOWN: {
      if (lp >= kShow && lp <= kHoldAndDrag) return 0;  // a button's press: the collapsed bar tracks none
      ui::RECT c{};
      ui::GetClientRect(h, &c);
      if (ui::GET_X_LPARAM(lp) >= c.Width() / 2) return 0;
      ui::POINT p{};
      ui::GetCursorPos(&p);
      {
        std::lock_guard<std::mutex> g(Shared().mu);
        Shared().dragging = true;
        Shared().grab_offset = p.x - WindowRect(h).left;
      }
      ui::SetCapture(h);
      return 1;
    }
    case ui::WM_MOUSEMOVE: {
      ui::POINT p{};
      ui::GetCursorPos(&p);
      ui::HWND main = tb->main_bar();
      const ui::RECT owner = WindowRect(main), self = WindowRect(h);
      int x;
      {
        std::lock_guard<std::mutex> g(Shared().mu);
        if (!Shared().dragging) return 0;
        Shared().x = std::clamp<int>(p.x - Shared().grab_offset, owner.left, std::max<int>(owner.left, owner.right - self.Width()));
        x = Shared().x;
      }
      if (tb->collapsed.load()) {
        ui::SetWindowPos(h, nullptr, x, owner.top, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
      }
      return 1;
    }
    case ui::WM_LBUTTONUP:
      if (lp >= kShow && lp <= kHoldAndDrag) return 0;
      {
        std::lock_guard<std::mutex> g(Shared().mu);
        if (!Shared().dragging) return 0;
        Shared().dragging = false;
      }
      ui::ReleaseCapture();
      return 1;
    case ui::WM_COMMAND:
      switch (ui::LOWORD(wp)) {
        case kShow:
          base::WriteLog(1, "ToolBar : Hide button clicked");
          tb->collapsed.store(!tb->collapsed.load());
          tb->ShowToolBar();
          break;
        case kMinimize:
          base::WriteLog(1, "ToolBar : Minimize button clicked");
          if (IViewerOptionEventHandler* handler = tb->handler_.load()) handler->OnMinimize();
          break;
        default:
          break;
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace viewer
