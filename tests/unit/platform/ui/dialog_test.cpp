#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/ui/accelerator.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/fake_clipboard.h"
#include "platform/ui/gdi.h"
#include "platform/ui/list_box.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/text_renderer.h"
#include "platform/ui/ui.h"
#include "tests/unit/platform/ui/ui_test_support.h"

namespace {

using namespace ui;

TEST(AcceleratorTest, MatchesExactModifiersOfVirtualKeys) {
  // The viewer's table 108.
  const std::vector<ACCEL> table = {{FVIRTKEY | FCONTROL | FALT, VK_RIGHT, 141}, {FVIRTKEY | FCONTROL | FALT, VK_LEFT, 140},
                                    {FALT, 'x', 7}};
  struct Case {
    UINT msg;
    WPARAM key;
    bool shift, ctrl, alt;
    std::optional<uint16_t> expect;
  } cases[] = {
      {WM_KEYDOWN, VK_RIGHT, false, true, true, 141},
      {WM_SYSKEYDOWN, VK_LEFT, false, true, true, 140},
      {WM_KEYDOWN, VK_RIGHT, false, true, false, std::nullopt},  // Ctrl alone
      {WM_KEYDOWN, VK_RIGHT, true, true, true, std::nullopt},    // an extra Shift
      {WM_KEYUP, VK_RIGHT, false, true, true, std::nullopt},     // only presses
      {WM_SYSCHAR, 'x', false, false, true, 7},
      {WM_CHAR, 'x', false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchAccelerator(table, c.msg, c.key, c.shift, c.ctrl, c.alt), c.expect) << c.msg << " " << c.key;
  }
}

TEST(AcceleratorTest, TranslateUsesTheThreadKeyState) {
  std::vector<WPARAM> commands;
  std::vector<WPARAM> keys;
  HWND h = uitest::MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_COMMAND) commands.push_back(wp);
    if (msg == WM_KEYDOWN) keys.push_back(wp);
    return DefWindowProc(hwnd, msg, wp, lp);
  });
  HACCEL acc = CreateAcceleratorTable({{FVIRTKEY | FCONTROL | FALT, VK_RIGHT, 141}});
  PostMessage(h, WM_KEYDOWN, VK_CONTROL, 0);
  PostMessage(h, WM_KEYDOWN, VK_MENU, 0);
  PostMessage(h, WM_KEYDOWN, VK_RIGHT, 0);
  PostMessage(h, WM_KEYUP, VK_MENU, 0);
  PostMessage(h, WM_KEYDOWN, VK_RIGHT, 0);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!TranslateAccelerator(h, acc, &m)) DispatchMessage(&m);
  }
  EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(141, 1)}));
  EXPECT_EQ(keys, (std::vector<WPARAM>{VK_CONTROL, VK_MENU, VK_RIGHT}));
  EXPECT_TRUE(GetKeyState(VK_CONTROL) < 0);
  EXPECT_FALSE(GetKeyState(VK_MENU) < 0);
  PostMessage(h, WM_KEYUP, VK_CONTROL, 0);
  uitest::Pump();
  DestroyAcceleratorTable(acc);
  DestroyWindow(h);
}

TEST(MessageBoxTest, ScriptedAnswersAndRecords) {
  ScriptedMessageBoxes boxes;
  SetMessageBoxService(&boxes);
  boxes.PushAnswer(IDNO);
  EXPECT_EQ(MessageBox(nullptr, "Selected RDP session is  not active more.", "Zovizuvo", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "second", "Virivezaz", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "third", "Zovizuvo", MB_OK), IDOK);
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Selected RDP session is  not active more.");
  EXPECT_EQ(shown[1].caption, "Virivezaz");
  SetMessageBoxService(nullptr);
}

// The shown box of that caption, from another thread than the box's; null after ending the box's loop
// when it never shows.
HWND WaitForShownBox(const char* caption, DWORD box_thread) {
  HWND box = nullptr;
  for (int i = 0; i < 10000 && !(box && IsWindowVisible(box)); ++i) {
    box = FindWindow(kDialogClass, caption);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!box) {
    ADD_FAILURE() << "the message box never appeared";
    PostThreadMessage(box_thread, WM_QUIT, 0, 0);
  }
  return box;
}

TEST(MessageBoxTest, UnscriptedBoxIsARealModalDialog) {
  SetMessageBoxService(nullptr);
  HWND owner = uitest::MakeWindow(nullptr);
  std::atomic<bool> owner_disabled{false};
  const DWORD me = GetCurrentThreadId();
  std::thread user([&] {
    // Waits for the box to be shown (it is shown once built), then answers No through its button.
    const HWND box = WaitForShownBox("Question", me);
    if (!box) return;
    owner_disabled = !IsWindowEnabled(owner);
    EXPECT_EQ(GetDlgItemText(box, IDNO), "No");
    PostMessage(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
  });
  EXPECT_EQ(MessageBox(owner, "Stay connected?", "Question", MB_YESNO), IDNO);
  user.join();
  EXPECT_TRUE(owner_disabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(FindWindow(kDialogClass, "Question"), nullptr);
  DestroyWindow(owner);
}

// A box asked to be topmost is a topmost window, which the stacking keeps over windows raised later.
TEST(MessageBoxTest, OnlyATopmostBoxIsATopmostWindow) {
  SetMessageBoxService(nullptr);
  for (const UINT type : {MB_OK | MB_ICONINFORMATION, MB_OK | MB_ICONINFORMATION | MB_TOPMOST}) {
    SCOPED_TRACE(type);
    const DWORD me = GetCurrentThreadId();
    intptr_t ex_style = -1;
    std::thread user([&] {
      const HWND box = WaitForShownBox("Stacking", me);
      if (!box) return;
      ex_style = GetWindowLongPtr(box, GWL_EXSTYLE);
      PostMessage(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(MessageBox(nullptr, "On top?", "Stacking", type), IDOK);
    user.join();
    ASSERT_NE(ex_style, -1);
    EXPECT_EQ((ex_style & WS_EX_TOPMOST) != 0, (type & MB_TOPMOST) != 0);
  }
}

// A shown box holds its whole text: a long path stays on one line, many lines all show, and a short
// text gets the least box.
TEST(MessageBoxTest, TheBoxIsSizedToShowItsWholeText) {
  SetMessageBoxService(nullptr);
  std::string many;
  for (int i = 1; i <= 14; ++i) many += "Line " + std::to_string(i) + " of a long report\n";
  const std::string path =
      "Screenshot of Demo host saved as /root/.local/state/Zovizuvo/TakeScreenShots/Screenshot_2026-12-19_16-41-07.png.";
  struct Seen {
    RECT label{}, box{}, ok{};
  };
  auto show = [](const std::string& text) {
    Seen seen;
    const DWORD me = GetCurrentThreadId();
    std::thread user([&] {
      const HWND box = WaitForShownBox("Sized", me);
      if (!box) return;
      GetClientRect(box, &seen.box);
      GetWindowRect(GetDlgItem(box, kMessageBoxTextId), &seen.label);
      GetWindowRect(GetDlgItem(box, IDOK), &seen.ok);
      POINT origin{0, 0};  // the client area's corner on the screen
      ClientToScreen(box, &origin);
      for (RECT* r : {&seen.label, &seen.ok}) *r = RECT{r->left - origin.x, r->top - origin.y, r->right - origin.x, r->bottom - origin.y};
      PostMessage(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(MessageBox(nullptr, text, "Sized", MB_OK), IDOK);
    user.join();
    return seen;
  };
  DialogTemplate plain;
  const Font font = DialogTextFont(plain);
  TextRenderer& tr = TextRenderer::ForThisThread();
  const Seen short_box = show("Done.");
  for (const std::string& text : {path, many}) {
    SCOPED_TRACE(text.substr(0, 20));
    const Seen seen = show(text);
    const auto lines = tr.Layout(font, text, seen.label.Width(), true);
    EXPECT_LE(static_cast<int>(lines.size()) * tr.LineHeight(font), seen.label.Height());
    int widest = 0;
    for (const auto& l : tr.Layout(font, text, 0, false)) widest = std::max(widest, l.width);
    EXPECT_GE(seen.label.Width(), widest);  // no line is broken: each fits the screen's five eighths
    EXPECT_GE(seen.ok.top, seen.label.bottom);
    EXPECT_LE(seen.ok.bottom, seen.box.bottom);
    EXPECT_LE(seen.label.right, seen.box.right);
    EXPECT_LE(seen.box.Width(), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_GE(seen.label.Width(), short_box.label.Width());
  }
  const Seen many_box = show(many);
  EXPECT_GT(many_box.label.Height(), short_box.label.Height());
}

DialogTemplate LoginTemplate() {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  t.x = 10, t.y = 10, t.cx = 200, t.cy = 100;
  t.title = "Auto Login";
  auto item = [](uint16_t ordinal, uint32_t id, DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, const char* text) {
    DialogItemTemplate i;
    i.class_ordinal = ordinal;
    i.id = id;
    i.style = style | WS_VISIBLE;
    i.x = x, i.y = y, i.cx = cx, i.cy = cy;
    i.text = text;
    return i;
  };
  t.items = {item(0x82, 1001, SS_LEFT, 8, 8, 60, 10, "User name"),
             item(0x81, 1002, WS_TABSTOP | ES_AUTOHSCROLL, 70, 8, 120, 12, ""),
             item(0x80, 1003, BS_AUTOCHECKBOX | WS_TABSTOP, 8, 30, 100, 10, "Remember"),
             item(0x80, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 90, 80, 50, 14, "OK"),
             item(0x80, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 145, 80, 50, 14, "Cancel")};
  return t;
}

struct DialogRun {
  int init_calls = 0;
  std::string typed;
  bool remember = false;
};
DialogRun* g_run = nullptr;

INT_PTR LoginProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      ++g_run->init_calls;
      EXPECT_EQ(lp, 77);
      SetDlgItemText(h, 1002, "adm");
      // The user types a letter, ticks the box and presses Enter.
      PostMessage(GetDlgItem(h, 1002), WM_CHAR, 'x', 0);
      PostMessage(GetDlgItem(h, 1003), BM_CLICK, 0, 0);
      PostMessage(GetDlgItem(h, 1002), WM_KEYDOWN, VK_RETURN, 0);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK) {
        g_run->typed = GetDlgItemText(h, 1002);
        g_run->remember = IsDlgButtonChecked(h, 1003) == BST_CHECKED;
        EndDialog(h, 100 + IDOK);
      } else if (LOWORD(wp) == IDCANCEL) {
        EndDialog(h, IDCANCEL);
      }
      return 1;
    default:
      return 0;
  }
}

// What a paste adds: the CLIPBOARD's text as the control can hold it, after what it holds, or in place
// of all of it once Ctrl+A selected it.
TEST(EditControlTest, PasteTakesTheClipboardsTextAsTheControlCanHoldIt) {
  RegisterDialogClasses();
  SetControlClipboardFactory([] { return std::make_unique<FakeClipboard>(); });
  struct Case {
    DWORD style;
    bool select_all;
    std::string copied, want;
  };
  const Case cases[] = {
      {0, false, "one\r\ntwo", "abone"},                   // a single line takes the first line
      {ES_MULTILINE, false, "one\r\ntwo", "abone\ntwo"},  // a multi-line control the line breaks too
      {ES_MULTILINE, false, "x\x01y\x1b", "abxy"},         // other control characters are left out
      {ES_MULTILINE, true, "new", "new"},
      {ES_MULTILINE | ES_READONLY, false, "no", "ab"},
      {ES_MULTILINE, false, "", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copied);
    ControlClipboard()->Set(ClipboardContent{{ClipFormat::kText, std::vector<uint8_t>(c.copied.begin(), c.copied.end())}});
    HWND edit = CreateWindowEx(0, "EDIT", "ab", WS_VISIBLE | c.style, 0, 0, 100, 20, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    if (c.select_all) SendMessage(edit, EM_SETSEL, 0, -1);
    SendMessage(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(GetWindowText(edit), c.want);
    DestroyWindow(edit);
  }
  SetControlClipboardFactory(nullptr);
}

TEST(DialogTest, ModalDialogRunsItsControlsAndReturnsTheEndResult) {
  DialogRun run;
  g_run = &run;
  HWND owner = uitest::MakeWindow(nullptr);
  EXPECT_EQ(DialogBoxIndirectParam(nullptr, LoginTemplate(), owner, LoginProc, 77), 101);
  EXPECT_EQ(run.init_calls, 1);
  EXPECT_EQ(run.typed, "admx");
  EXPECT_TRUE(run.remember);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
  g_run = nullptr;
}

INT_PTR PassiveProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? 1 : 0; }

TEST(DialogTest, ModelessDialogPlacesControlsInDialogUnits) {
  DialogTemplate t = LoginTemplate();
  t.style |= WS_VISIBLE;
  HWND dlg = CreateDialogIndirectParam(nullptr, t, nullptr, PassiveProc, 0);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(IsWindowVisible(dlg));
  EXPECT_EQ(GetWindowText(dlg), "Auto Login");
  RECT units{90, 80, 140, 94};
  ASSERT_TRUE(MapDialogRect(dlg, &units));
  HWND ok = GetDlgItem(dlg, IDOK);
  ASSERT_TRUE(ok);
  RECT wr, dr;
  GetWindowRect(ok, &wr);
  GetWindowRect(dlg, &dr);
  POINT origin{0, 0};
  ClientToScreen(dlg, &origin);
  EXPECT_EQ(wr.left - origin.x, units.left);
  EXPECT_EQ(wr.top - origin.y, units.top);
  EXPECT_EQ(wr.Width(), units.Width());
  EXPECT_GT(units.Width(), 50);  // base units are wider than a dialog unit
  EXPECT_EQ(GetClassName(ok), "BUTTON");
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_UNCHECKED);
  CheckDlgButton(dlg, 1003, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_CHECKED);
  // Escape in a modeless dialog reaches its procedure as Cancel; the default one hides it.
  MSG m{};
  m.hwnd = GetDlgItem(dlg, 1002);
  m.message = WM_KEYDOWN;
  m.wParam = VK_ESCAPE;
  EXPECT_TRUE(IsDialogMessage(dlg, &m));
  DestroyWindow(dlg);
  EXPECT_FALSE(IsWindow(ok));
}

}  // namespace

namespace {

// An owner-drawn list of ten rows in a list four rows high: the wheel and LB_SETTOPINDEX scroll it
// (never past the last page), a chosen row is scrolled into view, and clicks and row rectangles
// follow the rows shown.
TEST(ListBoxTest, RowsPastTheBottomAreReachedByScrolling) {
  ui::RegisterListBoxClass();
  uitest::EnsureClass("ZvListParent");
  std::vector<int> drawn;
  uitest::t_next_handler = [&](ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
    if (msg == ui::WM_MEASUREITEM) {
      reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lp)->itemHeight = 20;
      return 1;
    }
    if (msg == ui::WM_DRAWITEM) {
      drawn.push_back(static_cast<int>(reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lp)->itemID));
      return 1;
    }
    return ui::DefWindowProc(h, msg, wp, lp);
  };
  ui::HWND parent = ui::CreateWindowEx(0, "ZvListParent", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr);
  uitest::t_next_handler = nullptr;
  ui::HWND list = ui::CreateWindowEx(0, "LISTBOX", "", ui::WS_CHILD | ui::WS_VISIBLE | ui::LBS_OWNERDRAWFIXED | ui::LBS_NOTIFY,
                                     0, 0, 100, 80, parent, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 10; ++i) ui::SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>("row"));
  struct Case {
    const char* name;
    std::function<void()> act;
    int top;
  };
  auto wheel = [&](int notches) {
    ui::SendMessage(list, ui::WM_MOUSEWHEEL, ui::MAKEWPARAM(0, static_cast<uint16_t>(-120 * notches)), 0);
  };
  const Case cases[] = {
      {"one notch down: three rows", [&] { wheel(1); }, 3},
      {"further: stops at the last page", [&] { wheel(2); }, 6},
      {"back up past the first row", [&] { wheel(-5); }, 0},
      {"top row set", [&] { ui::SendMessage(list, ui::LB_SETTOPINDEX, 2, 0); }, 2},
      {"a row outside the list is refused", [&] { EXPECT_EQ(ui::SendMessage(list, ui::LB_SETTOPINDEX, 10, 0), ui::LB_ERR); }, 2},
      {"a chosen row below comes into view", [&] { ui::SendMessage(list, ui::LB_SETCURSEL, 8, 0); }, 5},
      {"a chosen row above comes into view", [&] { ui::SendMessage(list, ui::LB_SETCURSEL, 1, 0); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(ui::SendMessage(list, ui::LB_GETTOPINDEX, 0, 0), c.top);
  }
  // A click on the second row shown selects the row below the top one; its rectangle is the second.
  ui::SendMessage(list, ui::LB_SETTOPINDEX, 4, 0);
  ui::SendMessage(list, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, ui::MAKELPARAM(10, 25));
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0), 5);
  ui::RECT r{};
  ui::SendMessage(list, ui::LB_GETITEMRECT, 5, reinterpret_cast<ui::LPARAM>(&r));
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_ITEMFROMPOINT, 0, ui::MAKELPARAM(10, 45)), 6);
  // Painting draws the rows shown, from the top one.
  drawn.clear();
  ui::UpdateWindow(list);
  ui::InvalidateRect(list, nullptr, false);
  ui::UpdateWindow(list);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), 4);
  EXPECT_EQ(drawn.back(), 7);
  ui::DestroyWindow(parent);
}

// Rows of a control's picture that hold any pixel other than white.
int InkedRows(HWND control) {
  HDC dc = GetDC(control);
  auto picture = GetDCSurface(dc);
  int rows = 0;
  for (int y = 0; picture && y < picture->height(); ++y) {
    bool ink = false;
    for (int x = 0; x < picture->width() && !ink; ++x) ink = (picture->Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    rows += ink;
  }
  ReleaseDC(control, dc);
  return rows;
}

TEST(StaticControlTest, AnEndEllipsisKeepsOneLineAndAControlFontSizesTheText) {
  RegisterDialogClasses();
  HWND parent = uitest::MakeWindow([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(CreateSolidBrush(RGB(255, 255, 255)));
    return DefWindowProc(h, msg, wp, lp);
  });
  const std::string words = "many words that do not fit on one line of this small static control at all";
  auto make = [&](DWORD style, const std::string& text) {
    return CreateWindowEx(0, "STATIC", text, WS_CHILD | WS_VISIBLE | style, 0, 0, 200, 120, parent, nullptr, nullptr);
  };
  HWND wrapped = make(0, words), cut = make(SS_ENDELLIPSIS, words), big = make(SS_ENDELLIPSIS, "Office PC");
  HWND small = make(SS_ENDELLIPSIS, "Office PC");
  SetControlFont(big, Font{"Segoe UI", -30, 700});
  SetControlFont(small, Font{"Segoe UI", -12, 400});
  for (HWND h : {wrapped, cut, big, small}) UpdateWindow(h);
  const int one_line = InkedRows(cut);
  EXPECT_GT(one_line, 0);
  EXPECT_GT(InkedRows(wrapped), 2 * one_line) << "the plain static wraps its words";
  EXPECT_GT(InkedRows(big), InkedRows(small) + 8) << "the bigger font draws taller letters";
  DestroyWindow(parent);
}

}  // namespace
