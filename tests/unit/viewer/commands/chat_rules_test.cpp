#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "platform/ui/rich_edit.h"
#include "tests/support/windres.h"
#include "viewer/commands/chat_dlg.h"
#include "viewer/commands/chat_rules.h"

namespace {

using namespace viewer;

TEST(ChatRulesTest, TypingNoticesGoOnlyToHostsThatTakeThem) {
  struct Case {
    int32_t os, version, major, minor;
    bool takes;
  };
  const Case cases[] = {
      {1, 7613, 6, 1, true},   {1, 7612, 6, 1, false}, {1, 7800, 6, 0, false},  // Windows 6.0: never
      {1, 7800, 5, 9, false},  {1, 7800, 10, 0, true}, {2, 767, 0, 0, true},    {2, 766, 0, 0, false},
      {6, 470, 0, 0, true},    {6, 469, 0, 0, false},  {3, 9999, 10, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostTakesTypingNotices(c.os, c.version, c.major, c.minor), c.takes)
        << c.os << " " << c.version << " " << c.major << "." << c.minor;
  }
  EXPECT_EQ(TypingCode("h"), -5);
  EXPECT_EQ(TypingCode(""), -6);
}

TEST(ChatRulesTest, LinesAndTitles) {
  EXPECT_EQ(ChatLineForWire("hi"), "hi\n");

  struct Case {
    const char* format;
    const char* title;
  };
  const Case cases[] = {
      {"%s - Chat", "Office PC - Chat"},
      {"Chat mit %s", "Chat mit Office PC"},
      {"%s %s", "Office PC - Chat"},      // two strings: the English text
      {"%n %s", "Office PC - Chat"},      // another directive: the English text
      {"Chat", "Office PC - Chat"},       // none: the English text
      {"100%% %s", "Office PC - Chat"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChatTitle(c.format, "Office PC"), c.title) << c.format;
  // A long description is cut to 149 bytes, never inside a character.
  std::string desc;
  for (int i = 0; i < 100; ++i) desc += "\xC3\xA9";  // é
  const std::string title = ChatTitle("%s - Chat", desc);
  EXPECT_EQ(title.size(), 148u);
  EXPECT_EQ(title.substr(0, 4), "\xC3\xA9\xC3\xA9");
}

TEST(ChatRulesTest, TheLanguageLibrarysDialogElseTheEnglishOne) {
  const ui::DialogTemplate english = ChatDialogTemplate();
  EXPECT_EQ(english.title, "Chat");
  EXPECT_EQ(english.cx, 224);
  // A library entry that is no dialog template falls back to English.
  const std::string junk = "dialog 105 deutsch";
  EXPECT_EQ(ChatDialogTemplate(std::vector<uint8_t>(junk.begin(), junk.end())).title, "Chat");

  if (!zvtest::HaveProgram(zvtest::kWindres)) GTEST_SKIP() << "windres is not installed";
  const auto german = zvtest::CompileDialog(R"(
105 DIALOGEX 0, 0, 224, 135
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX
EXSTYLE WS_EX_TOPMOST
CAPTION "Chat"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    DEFPUSHBUTTON   "Senden",1006,160,114,50,14
    CONTROL         "",1009,"RichEdit20A",ES_MULTILINE | ES_READONLY | WS_VSCROLL,15,20,194,51
    EDITTEXT        1007,15,84,195,27,ES_MULTILINE | ES_AUTOVSCROLL
    LTEXT           "",1059,15,113,62,8
    LTEXT           "Ihre Unterhaltung :",-1,16,10,120,8
    LTEXT           "Geben Sie Ihren Text unten ein :",-1,16,73,150,8
END
)");
  ASSERT_TRUE(german);
  const ui::DialogTemplate t = ChatDialogTemplate(german);
  ASSERT_EQ(t.items.size(), 6u);
  EXPECT_EQ(t.items[0].text, "Senden");
  EXPECT_EQ(t.items[0].id, static_cast<uint32_t>(kChatSendButton));
  EXPECT_EQ(base::ToLowerAscii(t.items[1].window_class), base::ToLowerAscii(ui::kRichEditClass));
  EXPECT_EQ(t.items[5].text, "Geben Sie Ihren Text unten ein :");
}

}  // namespace
