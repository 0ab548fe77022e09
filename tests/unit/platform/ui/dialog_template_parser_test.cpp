// Dialog resources as windres compiles them, in both layouts, read back field for field; damaged
// templates read as nothing.
#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/ui/dialog_template_parser.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/ui_constants.h"
#include "tests/support/windres.h"

namespace {

using namespace ui;

TEST(DialogTemplateParserTest, ExtendedTemplateFromWindres) {
  if (!zvtest::HaveProgram(zvtest::kWindres)) GTEST_SKIP() << "windres is not installed";
  const auto bytes = zvtest::CompileDialog(R"(
105 DIALOGEX 0, 0, 224, 135
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
EXSTYLE WS_EX_TOPMOST
CAPTION "Chatear"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    DEFPUSHBUTTON   "Enviar",1006,160,114,50,14
    CONTROL         "",1009,"RichEdit20A",ES_MULTILINE | ES_READONLY | WS_VSCROLL,15,20,194,51
    EDITTEXT        1007,15,84,195,27,ES_MULTILINE | ES_AUTOVSCROLL
    LTEXT           "Sua conversa de chat :",-1,16,10,120,8
END
)");
  ASSERT_TRUE(bytes);
  const auto t = ParseDialogTemplate(*bytes);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, "Chatear");
  EXPECT_EQ(t->cx, 224);
  EXPECT_EQ(t->cy, 135);
  EXPECT_TRUE(t->style & DS_SETFONT);
  EXPECT_TRUE(t->style & WS_CAPTION);
  EXPECT_EQ(t->ex_style & WS_EX_TOPMOST, WS_EX_TOPMOST);
  EXPECT_EQ(t->point_size, 8);
  EXPECT_EQ(t->font_face, "MS Shell Dlg");
  ASSERT_EQ(t->items.size(), 4u);
  EXPECT_EQ(t->items[0].class_ordinal, 0x80);
  EXPECT_EQ(t->items[0].text, "Enviar");
  EXPECT_EQ(t->items[0].id, 1006u);
  EXPECT_EQ((std::tuple{t->items[0].x, t->items[0].y, t->items[0].cx, t->items[0].cy}), (std::tuple{160, 114, 50, 14}));
  // Class names are matched without regard to case; windres writes them in capitals.
  EXPECT_EQ(base::ToLowerAscii(t->items[1].window_class), base::ToLowerAscii(kRichEditClass));
  EXPECT_EQ(t->items[1].class_ordinal, 0);
  EXPECT_TRUE(t->items[1].style & ES_READONLY);
  EXPECT_EQ(t->items[2].class_ordinal, 0x81);
  EXPECT_EQ(t->items[2].id, 1007u);
  EXPECT_EQ(t->items[3].class_ordinal, 0x82);
  EXPECT_EQ(t->items[3].text, "Sua conversa de chat :");
  EXPECT_EQ(t->items[3].id, 0xFFFFFFFFu);

  // Cut anywhere, the template reads as nothing; a count of controls beyond reason too.
  for (size_t n : {size_t{0}, size_t{10}, bytes->size() / 2, bytes->size() - 1})
    EXPECT_FALSE(ParseDialogTemplate(std::span(bytes->data(), n))) << n;
  auto many = *bytes;
  many[16] = 0xFF, many[17] = 0xFF;  // the control count of the extended layout
  EXPECT_FALSE(ParseDialogTemplate(many));
}

TEST(DialogTemplateParserTest, PlainTemplateFromWindres) {
  if (!zvtest::HaveProgram(zvtest::kWindres)) GTEST_SKIP() << "windres is not installed";
  const auto bytes = zvtest::CompileDialog(R"(
144 DIALOG 0, 0, 171, 88
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
CAPTION "Zovizuvo Remote"
FONT 8, "MS Shell Dlg"
BEGIN
    PUSHBUTTON      "OK",1,60,66,50,14
    LTEXT           "Connection Lost",-1,10,10,150,8
END
)");
  ASSERT_TRUE(bytes);
  const auto t = ParseDialogTemplate(*bytes);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, "Zovizuvo Remote");
  EXPECT_EQ(t->cx, 171);
  EXPECT_EQ(t->font_face, "MS Shell Dlg");
  ASSERT_EQ(t->items.size(), 2u);
  EXPECT_EQ(t->items[0].text, "OK");
  EXPECT_EQ(t->items[0].id, 1u);
  EXPECT_EQ(t->items[1].text, "Connection Lost");
  EXPECT_EQ(t->items[1].class_ordinal, 0x82);
}

}  // namespace
