#include "viewer/app/ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace viewer {
namespace {

TEST(LanguageIdFromLocale, MapsLocalesToWindowsLanguageIds) {
  struct Case {
    const char* locale;
    uint16_t id;
  };
  const Case cases[] = {
      {"de_DE.UTF-8", 1031},   {"de_AT.UTF-8", 3079},  {"de_CH", 0x0807},       {"de_BE.UTF-8", 1031},
      {"de", 1031},            {"pt_BR.UTF-8", 1046},  {"pt_PT.UTF-8", 2070},   {"en_US.UTF-8", 1033},
      {"en_GB.UTF-8", 0x0809}, {"fr_FR.UTF-8", 0x040C}, {"fr_CA", 0x0C0C},      {"zh_CN.UTF-8", 0x0804},
      {"zh_TW.UTF-8", 0x0404}, {"zh_HK", 0x0C04},       {"es_ES.UTF-8", 0x0C0A}, {"es_MX", 0x080A},
      {"sr_RS", 0x281A},       {"sr_RS@latin", 0x241A}, {"hr_HR.UTF-8", 0x041A}, {"ja_JP.eucJP", 0x0411},
      {"nb_NO.UTF-8", 0x0414}, {"nn_NO", 0x0814},       {"C", 1033},             {"C.UTF-8", 1033},
      {"POSIX", 1033},         {"", 1033},              {"xx_YY", 1033},         {"DE_de", 1031},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageIdFromLocale(c.locale), c.id) << c.locale;
}

TEST(LanguageLibraryFileName, ByPrimaryAndSubLanguage) {
  struct Case {
    uint16_t id;
    std::optional<std::string> file;
  };
  const Case cases[] = {
      {1031, "ZAVCoreViewer_de_DE.dll"}, {3079, "ZAVCoreViewer_de_DE.dll"}, {1046, "ZAVCoreViewer_PT_br.dll"},
      {2070, "ZAVCoreViewer_PT_pt.dll"}, {1033, "ZAVCoreViewer_en_EN.dll"}, {0x0809, "ZAVCoreViewer_en_EN.dll"},
      {0x0436, "ZAVCoreViewer_en_EN.dll"}, {0x040C, "ZAVCoreViewer_FR_fr.dll"}, {0x0411, "ZAVCoreViewer_jp_JP.dll"},
      {0x0412, "ZAVCoreViewer_KO_ko.dll"}, {0x0804, "ZAVCoreViewer_zh_CN.dll"}, {0x0404, "ZAVCoreViewer_zh_TW.dll"},
      {0x0C04, "ZAVCoreViewer_zh_TW.dll"}, {0x1004, "ZAVCoreViewer_zh_CN.dll"}, {0x0004, std::nullopt},
      {0x041A, "ZAVCoreViewer_hr_HR.dll"}, {0x241A, "ZAVCoreViewer_sr_RS.dll"}, {0x0414, "ZAVCoreViewer_no_NO.dll"},
      {0x042A, "ZAVCoreViewer_vi_VN.dll"}, {0x0427, "ZAVCoreViewer_lt_LT.dll"}, {0x0C0A, "ZAVCoreViewer_es_ES.dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageLibraryFileName(UiLanguage::FromId(c.id)), c.file) << c.id;
}

TEST(UiLanguage, SplitsTheIdIntoPrimaryAndSubLanguage) {
  UiLanguage austria = UiLanguage::FromId(3079);
  EXPECT_EQ(austria.UiLanguagePrimary, 7);
  EXPECT_EQ(austria.UiLanguageSub, 3);
  EXPECT_EQ(austria.id(), 3079);
}

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
      else ::unsetenv(kNames[i]);
    }
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(EnvironmentTest, MessagesLocaleFollowsPosixPrecedence) {
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "");
  ::setenv("LANG", "pt_BR.UTF-8", 1);
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "pt_BR.UTF-8");
  ::setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "de_AT.UTF-8");
  ::setenv("LC_ALL", "", 1);  // set but empty: ignored
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "de_AT.UTF-8");
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
  EXPECT_EQ(MessagesLocaleFromEnvironment(), "fr_FR.UTF-8");
}

}  // namespace
}  // namespace viewer
