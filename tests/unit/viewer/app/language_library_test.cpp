#include "viewer/app/language_library.h"

#include <gtest/gtest.h>

#include "base/logger.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

class RecordingMessageBox : public IMessageBox {
 public:
  void ShowOk(std::string_view text, std::string_view caption) override {
    shown.emplace_back(std::string(text) + " / " + std::string(caption));
  }
  std::vector<std::string> shown;
};

class LanguageLibraryTest : public ::testing::Test {
 protected:
  void Install(const char* source, const std::string& name) {
    dir_.Write(name, zvtest::ReadFileBytes(source));
  }
  std::shared_ptr<const common::PeResourceReader> Load(uint16_t language_id) {
    return LoadLanguageLibraryInto(table_, {UiLanguage::FromId(language_id), dir_.path(), &box_});
  }
  zvtest::TempDir dir_;
  RecordingMessageBox box_;
  UiTextTable table_;
};

TEST_F(LanguageLibraryTest, EnglishUiLoadsTheEnglishLibrary) {
  Install(ZV_LANGUAGE_LIBRARY, "ZAVCoreViewer_en_EN.dll");
  EXPECT_TRUE(Load(1033));
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_EQ(table_.Text(101), u"Record Now!");
  EXPECT_EQ(table_.Text(115), u"Recordings are saved in : ");
  EXPECT_EQ(table_.TextUtf8(199), "Share Screen");
  EXPECT_EQ(table_.Text(100), u"");
  EXPECT_EQ(table_.Text(200), u"");
}

TEST_F(LanguageLibraryTest, LibraryNameMatchesWhateverItsCase) {
  Install(ZV_FIXTURE_LANGUAGE_LIBRARY, "zavcoreviewer_DE_de.DLL");
  Install(ZV_LANGUAGE_LIBRARY, "ZAVCoreViewer_en_EN.dll");
  EXPECT_TRUE(Load(1031));
  EXPECT_TRUE(box_.shown.empty());
  EXPECT_EQ(table_.Text(101), u"Jetzt aufnehmen!");
  EXPECT_EQ(table_.Text(103), u"");  // the German block lacks it; a missing string leaves its entry empty
  EXPECT_EQ(table_.Text(112), u"TCP Connection");  // no German block at all: the library's English one
}

TEST_F(LanguageLibraryTest, MissingOrBrokenLibraryShowsTheBoxAndFallsBackToEnglish) {
  struct Case {
    const char* name;
    uint16_t language;
    bool broken_german;
    bool english_present;
  };
  const Case cases[] = {
      {"German library missing", 1031, false, true},
      {"German library damaged", 1031, true, true},
      {"Chinese without a library", 0x0004, false, true},
      {"nothing beside the program", 1031, false, false},
  };
  for (const auto& c : cases) {
    zvtest::TempDir dir;
    if (c.broken_german) dir.Write("ZAVCoreViewer_de_DE.dll", zvtest::ReadFileBytes(ZV_FIXTURE_LANGUAGE_LIBRARY).substr(0, 300));
    if (c.english_present) dir.Write("ZAVCoreViewer_en_EN.dll", zvtest::ReadFileBytes(ZV_LANGUAGE_LIBRARY));
    RecordingMessageBox box;
    UiTextTable table;
    auto library = LoadLanguageLibraryInto(table, {UiLanguage::FromId(c.language), dir.path(), &box});
    EXPECT_EQ(box.shown, std::vector<std::string>{"Resource not loaded / Error"}) << c.name;
    EXPECT_EQ(static_cast<bool>(library), c.english_present) << c.name;
    EXPECT_EQ(table.Text(101), c.english_present ? u"Record Now!" : u"") << c.name;
  }
}

TEST_F(LanguageLibraryTest, EnglishUiWithoutLibraryShowsTheBoxOnce) {
  EXPECT_FALSE(Load(1033));
  EXPECT_EQ(box_.shown, std::vector<std::string>{"Resource not loaded / Error"});
}

TEST_F(LanguageLibraryTest, LogsTheLanguageId) {
  Install(ZV_LANGUAGE_LIBRARY, "ZAVCoreViewer_en_EN.dll");
  base::LoggerConfig config;
  config.echo_stdout = false;
  base::CreateLoggerAt(dir_.File("viewer.log"), config);
  Load(3079);
  base::DestroyLoggerForTesting();
  EXPECT_NE(dir_.Read("viewer.log").find("LANGUAGE ID - 7 3"), std::string::npos);
}

TEST(UiTextTable, KeepsAtMost1023UnitsAndOnlyIds101To199) {
  UiTextTable table;
  table.Set(150, std::u16string(5000, u'x'));
  EXPECT_EQ(table.Text(150).size(), kMaxUiTextUnits);
  table.Set(200, u"out of range");
  EXPECT_EQ(table.Text(200), u"");
  table.Clear();
  EXPECT_EQ(table.Text(150), u"");
}

TEST(LoadDialogTemplate, ExactLanguageElseEnglish) {
  auto module = common::PeResourceReader::FromFile(ZV_FIXTURE_LANGUAGE_LIBRARY);
  ASSERT_TRUE(module);
  struct Case {
    uint16_t dialog;
    uint16_t language;
    std::optional<std::string> data;
  };
  const Case cases[] = {
      {105, 1031, "dialog 105 deutsch"},
      {105, 3079, "dialog 105 english"},  // no Austrian template: English, not German
      {105, 1033, "dialog 105 english"},
      {125, 3079, "dialog 125 oesterreich"},
      {125, 1031, std::nullopt},
      {144, 1033, std::nullopt},
  };
  for (const auto& c : cases) {
    auto data = LoadDialogTemplate(*module, c.dialog, UiLanguage::FromId(c.language));
    std::optional<std::string> text;
    if (data) text = std::string(data->begin(), data->end());
    EXPECT_EQ(text, c.data) << c.dialog << "/" << c.language;
  }
}

}  // namespace
}  // namespace viewer
