#include <gtest/gtest.h>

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

}  // namespace
