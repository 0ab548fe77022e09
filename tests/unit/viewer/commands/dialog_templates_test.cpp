// The about box and the connection-lost popup take their templates from the user's language library
// when it has them, and fall back to the English ones built in.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/windres.h"
#include "viewer/commands/about_box.h"
#include "viewer/commands/zav_admin_pop_up.h"

namespace {

using namespace viewer;

TEST(DialogTemplatesTest, TheLanguageLibrarysAboutAndConnectionLostDialogsElseTheEnglishOnes) {
  struct Case {
    const char* name;
    std::function<ui::DialogTemplate(const std::optional<std::vector<uint8_t>>&)> make;
    const char* english_title;
    int english_cx;
    const char* resource;
    const char* localised_title;
    const char* localised_first_text;
  } cases[] = {
      {"about box", [](const auto& t) { return AboutBoxTemplate(t); }, "Zovizuvo", 185,
       R"(
125 DIALOGEX 0, 0, 200, 51
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Zovizuvo"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    DEFPUSHBUTTON   "Schliessen",1,128,30,60,14
    LTEXT           "Über den Zovizuvo Viewer",-1,7,7,120,8
    LTEXT           "",1045,7,39,110,8
END
)",
       "Zovizuvo", "Schliessen"},
      {"connection lost", [](const auto& t) { return ConnectionLostTemplate(t); }, "Zovizuvo Remote", 171,
       R"(
144 DIALOGEX 0, 0, 171, 88
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Zovizuvo Fernzugriff"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    DEFPUSHBUTTON   "OK",1,60,64,50,14
    CTEXT           "Verbindung verloren",-1,10,16,151,10
END
)",
       "Zovizuvo Fernzugriff", "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::DialogTemplate english = c.make(std::nullopt);
    EXPECT_EQ(english.title, c.english_title);
    EXPECT_EQ(english.cx, c.english_cx);
    // A library entry that is no dialog template falls back to English.
    const std::string junk = "kein Dialog";
    EXPECT_EQ(c.make(std::vector<uint8_t>(junk.begin(), junk.end())).title, c.english_title);

    if (!zvtest::HaveProgram(zvtest::kWindres)) GTEST_SKIP() << "windres is not installed";
    const auto localised = zvtest::CompileDialog(c.resource);
    ASSERT_TRUE(localised);
    const ui::DialogTemplate t = c.make(localised);
    EXPECT_EQ(t.title, c.localised_title);
    ASSERT_FALSE(t.items.empty());
    EXPECT_EQ(t.items[0].text, c.localised_first_text);
    EXPECT_EQ(t.items[0].id, 1u);
  }
}

}  // namespace
