// The rich-text control on a real X server, worked with xdotool: its scroll bar is drawn and scrolls
// the text, a drag selects (drawn highlighted) and Ctrl+C puts the selection on the CLIPBOARD, where
// xclip reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/ui.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/support/ui_thread.h"

namespace {

using namespace ui;

constexpr int kWidth = 300, kHeight = 120;
constexpr COLORREF kSelectionBack = RGB(0, 120, 215);

LRESULT ParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (zvtest::UiThread::Run(msg, lp)) return 0;
  return DefWindowProc(h, msg, wp, lp);
}

class RichEditX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool", "xclip", "xwd"})
      if (!zvtest::HaveProgram(p)) GTEST_SKIP() << p << " missing";
    ASSERT_TRUE(x_.ok());
    SetBackendFactory(X11Backend::Factory(x_.display()));
    SetControlClipboardFactory([d = x_.display()] { return CreateX11Clipboard(d); });
    ui_.Start(
        [&] {
          RegisterDialogClasses();
          WNDCLASS wc;
          wc.lpszClassName = "ZvRichParent";
          wc.lpfnWndProc = ParentProc;
          RegisterClass(wc);
          parent_ = CreateWindowEx(0, "ZvRichParent", "rich", WS_POPUP | WS_VISIBLE, 40, 30, kWidth + 40, kHeight + 40,
                                   nullptr, nullptr, nullptr);
          rich_ = CreateWindowEx(0, kRichEditClass, "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                 20, 20, kWidth, kHeight, parent_, reinterpret_cast<HMENU>(1009), nullptr);
          CHARFORMAT cf;
          cf.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE;
          cf.szFaceName = "MS Sans Serif";
          cf.yHeight = 240;
          SendMessage(rich_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
          std::string text;
          for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
          text += "the end";
          SendMessage(rich_, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
          return parent_;
        },
        [&] { DestroyWindow(parent_); });
  }
  void TearDown() override {
    ui_.Stop();
    SetControlClipboardFactory(nullptr);
    SetBackendFactory(nullptr);
  }
  void Xdo(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + x_.display(), "xdotool"});
    ASSERT_EQ(zvtest::RunCommand(args).exit_code, 0);
  }
  POINT Screen(int x, int y) {
    POINT p{x, y};
    ClientToScreen(rich_, &p);
    return p;
  }
  SCROLLINFO Bar() {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(rich_, SB_VERT, &si);
    return si;
  }
  int CountOnScreen(COLORREF c) {
    auto img = zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", x_.display(), "-root", "-silent"}).out);
    if (!img) return -1;
    const POINT o = Screen(0, 0);
    int n = 0;
    for (int y = o.y; y < o.y + kHeight; ++y)
      for (int x = o.x; x < o.x + kWidth; ++x) {
        const uint8_t* p = img->at(x, y);
        n += RGB(p[2], p[1], p[0]) == c;
      }
    return n;
  }
  std::string ClipboardText() {
    return zvtest::RunCommand({"env", "DISPLAY=" + x_.display(), "xclip", "-o", "-selection", "clipboard"}).out;
  }

  zvtest::XvfbServer x_{640, 480};
  zvtest::UiThread ui_;
  HWND parent_ = nullptr, rich_ = nullptr;
};

TEST_F(RichEditX11Test, ScrollBarShowsTheTextLengthAndScrollsIt) {
  // The bar's range is the text's height, its page the box's.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Bar().nMax > 30 * 16; }));
  EXPECT_EQ(Bar().nPage, static_cast<UINT>(kHeight));
  EXPECT_EQ(Bar().nPos, 0);
  // A click on the bar's lower arrow, then on the track below the thumb, scrolls down.
  RECT client;
  GetClientRect(rich_, &client);
  EXPECT_EQ(client.Height(), kHeight);
  EXPECT_LT(client.Width(), kWidth);  // the bar stands beside the text
  const ScrollBarLayout bar = LayoutScrollBar(SB_VERT, Bar(), client.Width(), kHeight, false);
  const POINT down = Screen((bar.arrow2.left + bar.arrow2.right) / 2, (bar.arrow2.top + bar.arrow2.bottom) / 2);
  Xdo({"mousemove", std::to_string(down.x), std::to_string(down.y), "click", "1"});
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Bar().nPos > 0; }));
  const int after_arrow = Bar().nPos;
  const POINT track = Screen((bar.bar.left + bar.bar.right) / 2, bar.arrow2.top - 5);
  Xdo({"mousemove", std::to_string(track.x), std::to_string(track.y), "click", "1"});
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Bar().nPos >= after_arrow + kHeight / 2; }));
  // The keys scroll too: Page Up twice is back at the top.
  SendMessage(rich_, WM_KEYDOWN, VK_PRIOR, 0);
  SendMessage(rich_, WM_KEYDOWN, VK_PRIOR, 0);
  SendMessage(rich_, WM_KEYDOWN, VK_PRIOR, 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Bar().nPos == 0; }));
}

TEST_F(RichEditX11Test, DragSelectsAndCtrlCCopies) {
  ASSERT_TRUE(zvtest::WaitUntil([&] { return Bar().nMax > 0; }));
  EXPECT_EQ(CountOnScreen(kSelectionBack), 0);
  // From the left margin of the first line to past the end of the second.
  const POINT from = Screen(1, 8), to = Screen(kWidth - 40, 8 + 18);
  Xdo({"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1"});
  Xdo({"mousemove", std::to_string(to.x), std::to_string(to.y)});
  Xdo({"mouseup", "1"});
  CHARRANGE sel;
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    SendMessage(rich_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    return sel.cpMax == 13;  // "line 0\nline 1"
  })) << sel.cpMin << "-" << sel.cpMax;
  EXPECT_EQ(sel.cpMin, 0);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return CountOnScreen(kSelectionBack) > 50; }));
  Xdo({"key", "ctrl+c"});
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ClipboardText() == "line 0\nline 1"; })) << ClipboardText();

  // Ctrl+A takes the whole text; a click ends the selection.
  Xdo({"key", "ctrl+a", "ctrl+c"});
  ASSERT_TRUE(zvtest::WaitUntil([&] { return ClipboardText().size() > 200; }));
  EXPECT_EQ(ClipboardText().substr(0, 7), "line 0\n");
  EXPECT_EQ(ClipboardText().substr(ClipboardText().size() - 7), "the end");
  Xdo({"click", "1"});
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    SendMessage(rich_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    return sel.cpMin == sel.cpMax;
  }));
}

}  // namespace
