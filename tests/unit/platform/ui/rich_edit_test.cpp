// The rich-text control and the multi-line edit as the chat windows use them: coloured runs appended
// at the end, links found in the text and reported when clicked, and every change of an edit's text
// told to its parent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/ui.h"
#include "tests/unit/platform/ui/ui_test_support.h"

namespace {

using namespace ui;

void Append(HWND rich, COLORREF colour, const std::string& text) {
  CHARFORMAT cf;
  cf.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE;
  cf.crTextColor = colour;
  cf.szFaceName = "MS Sans Serif";
  cf.yHeight = 240;  // 12 pt: 16 pixels
  SendMessage(rich, EM_SETSEL, static_cast<WPARAM>(-1), -1);
  SendMessage(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
  SendMessage(rich, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int Red(uint32_t p) { return (p >> 16) & 0xFF; }
int Green(uint32_t p) { return (p >> 8) & 0xFF; }
int Blue(uint32_t p) { return p & 0xFF; }

TEST(RichEditTest, ColouredRunsAndClickedLinks) {
  RegisterDialogClasses();
  std::vector<ENLINK> links;
  std::vector<std::string> link_texts;
  HWND parent = uitest::MakeWindow([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lp)->code == EN_LINK) {
      const auto* link = reinterpret_cast<const ENLINK*>(lp);
      links.push_back(*link);
      TEXTRANGE range;
      range.chrg = link->chrg;
      SendMessage(link->nmhdr.hwndFrom, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
      link_texts.push_back(range.text);
      return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  HWND rich = CreateWindowEx(0, kRichEditClass, "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 10, 10, 400,
                             200, parent, reinterpret_cast<HMENU>(1009), nullptr);
  ASSERT_NE(rich, nullptr);
  SendMessage(rich, EM_SETEVENTMASK, 0, ENM_LINK);
  SendMessage(rich, EM_AUTOURLDETECT, 1, 0);
  Append(rich, RGB(200, 0, 0), "Ann (02:05 PM): ");
  Append(rich, RGB(0, 0, 0), "\nsee https://example.org/a, or file:///etc/passwd\n");
  EXPECT_EQ(GetWindowText(rich), "Ann (02:05 PM): \nsee https://example.org/a, or file:///etc/passwd\n");
  UpdateWindow(rich);
  uitest::Pump();

  auto picture = GetDCSurface(GetDC(rich));
  ASSERT_NE(picture, nullptr);
  // The header's run is red, the text under it is not; the link is underlined in the link colour.
  int red_in_header = 0, red_below = 0, link_y = -1;
  std::vector<int> link_xs;
  for (int y = 0; y < picture->height(); ++y) {
    std::vector<int> blue;
    for (int x = 0; x < picture->width(); ++x) {
      const uint32_t p = picture->Pixel(x, y);
      if (Red(p) > 120 && Green(p) < 60 && Blue(p) < 60) {
        if (y < 22) ++red_in_header;
        if (y >= 25) ++red_below;
      }
      if (p == 0xFF0000FFu) blue.push_back(x);
    }
    // The underline is the row with the most pixels of the link colour.
    if (blue.size() > link_xs.size()) link_xs = blue, link_y = y;
  }
  EXPECT_GT(red_in_header, 20);
  EXPECT_EQ(red_below, 0);
  ASSERT_GT(link_xs.size(), 40u) << "no underlined link";

  // A click on the underlined address reports it without the sentence's comma; the file link is
  // not a link, and a click on plain text reports nothing.
  const int mid = (link_xs.front() + link_xs.back()) / 2;
  SendMessage(rich, WM_LBUTTONDOWN, 0, MAKELPARAM(mid, link_y - 4));
  ASSERT_EQ(link_texts.size(), 1u);
  EXPECT_EQ(link_texts[0], "https://example.org/a");
  EXPECT_EQ(links[0].msg, WM_LBUTTONDOWN);
  EXPECT_EQ(links[0].nmhdr.idFrom, 1009u);
  SendMessage(rich, WM_LBUTTONDOWN, 0, MAKELPARAM(link_xs.back() + 60, link_y - 4));
  SendMessage(rich, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
  EXPECT_EQ(link_texts.size(), 1u);

  // Without the link notice in the event mask nothing is reported.
  SendMessage(rich, EM_SETEVENTMASK, 0, 0);
  SendMessage(rich, WM_LBUTTONDOWN, 0, MAKELPARAM(mid, link_y - 4));
  EXPECT_EQ(link_texts.size(), 1u);
  DestroyWindow(parent);
  uitest::ForgetHandler(parent);
}

TEST(RichEditTest, LongTextWrapsAndScrollsToItsEnd) {
  RegisterDialogClasses();
  HWND parent = uitest::MakeWindow(nullptr);
  HWND rich = CreateWindowEx(0, kRichEditClass, "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 200, 60,
                             parent, reinterpret_cast<HMENU>(1), nullptr);
  for (int i = 0; i < 12; ++i) Append(rich, RGB(0, 0, 0), "line " + std::to_string(i) + "\n");
  // The last run is red: once scrolled to the end it is what shows at the bottom.
  Append(rich, RGB(200, 0, 0), "the last words of a line long enough to wrap in the box");
  auto red_rows = [&] {
    UpdateWindow(rich);
    auto pic = GetDCSurface(GetDC(rich));
    int rows = 0;
    for (int y = 0; y < pic->height(); ++y) {
      for (int x = 0; x < pic->width(); ++x) {
        const uint32_t p = pic->Pixel(x, y);
        if (Red(p) > 120 && Green(p) < 60 && Blue(p) < 60) {
          ++rows;
          break;
        }
      }
    }
    return rows;
  };
  EXPECT_EQ(red_rows(), 0);  // the top of the text shows first
  SendMessage(rich, WM_VSCROLL, SB_BOTTOM, 0);
  // Wrapped: the red text takes more than one line's rows (a 16-pixel line shows under 16 rows).
  EXPECT_GT(red_rows(), 18);
  DestroyWindow(parent);
}

TEST(MultiLineEditTest, EveryChangeIsToldToTheParent) {
  RegisterDialogClasses();
  std::vector<std::string> changes;
  HWND parent = uitest::MakeWindow([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_COMMAND && HIWORD(wp) == EN_CHANGE && LOWORD(wp) == 1007)
      changes.push_back(GetWindowText(reinterpret_cast<HWND>(lp)));
    return DefWindowProc(h, msg, wp, lp);
  });
  HWND edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 0, 200, 60,
                             parent, reinterpret_cast<HMENU>(1007), nullptr);
  for (WPARAM c : {WPARAM('h'), WPARAM('\r'), WPARAM(0xE9), WPARAM(VK_BACK), WPARAM('i')}) SendMessage(edit, WM_CHAR, c, 0);
  SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  SendMessage(edit, WM_CHAR, VK_BACK, 0);  // nothing to delete: no change
  EXPECT_EQ(changes, (std::vector<std::string>{"h", "h\n", "h\n\xC3\xA9", "h\n", "h\ni", ""}));

  // A read-only box takes no typing; without ES_WANTRETURN Enter is the dialog's, not a line break.
  changes.clear();
  SetWindowLongPtr(edit, GWL_STYLE, WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY);
  SendMessage(edit, WM_CHAR, 'x', 0);
  SetWindowLongPtr(edit, GWL_STYLE, WS_CHILD | WS_VISIBLE | ES_MULTILINE);
  SendMessage(edit, WM_CHAR, '\r', 0);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(GetWindowText(edit), "");
  DestroyWindow(parent);
  uitest::ForgetHandler(parent);
}

}  // namespace
