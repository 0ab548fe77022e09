#include "host/app/os_facts.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

TEST(OsFacts, WindowsVersionCodes) {
  struct {
    uint32_t major, minor, build;
    bool server;
    int r2;
    int code;
  } cases[] = {
      {10, 0, 19045, false, 0, 16}, {10, 0, 21999, false, 0, 16}, {10, 0, 22000, false, 0, 17},
      {10, 0, 22621, false, 0, 17}, {10, 0, 17763, true, 0, 18},  {10, 0, 17623, true, 0, 18},
      {10, 0, 14393, true, 0, 15},  {6, 3, 9600, false, 0, 14},   {6, 3, 9600, true, 0, 13},
      {6, 2, 9200, false, 0, 12},   {6, 2, 9200, true, 0, 11},    {6, 1, 7601, false, 0, 10},
      {6, 1, 7601, true, 0, 9},     {6, 0, 6002, false, 0, 7},    {6, 0, 6002, true, 0, 8},
      {5, 2, 3790, false, 0, 4},    {5, 2, 3790, true, 0, 5},     {5, 2, 3790, false, 1, 6},
      {5, 1, 2600, false, 0, 2},    {5, 0, 2195, false, 0, 1},    {0, 0, 0, false, 0, 0},
      {6, 4, 9841, false, 0, 0},    {11, 0, 1, false, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::WindowsVersionCode(c.major, c.minor, c.build, c.server, c.r2), c.code)
        << c.major << "." << c.minor << " build " << c.build << " server " << c.server;
  }
}

TEST(OsFacts, LinuxDefaultsAreAWindows10Workstation) {
  host::OsFacts facts(host::OsFactsValues{});
  EXPECT_FALSE(facts.IsWinNTPlatform());  // nothing cached yet
  facts.CacheOsVersion();
  EXPECT_TRUE(facts.IsWinNTPlatform());
  EXPECT_FALSE(facts.IsWin9xPlatform());
  EXPECT_EQ(facts.CachedMajorVersion(), 10u);
  EXPECT_FALSE(facts.IsWindowsServer());
  EXPECT_EQ(facts.GetWindowsVersionCode(), 16);
  host::RtlVersion v = facts.GetRtlVersionInfo();
  EXPECT_EQ(v.major, 10u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.build, 19045u);
  EXPECT_EQ(v.platform_id, host::kPlatformWin32NT);
}

TEST(OsFacts, ValuesAreConfigurable) {
  host::OsFactsValues v;
  v.server = true;
  v.build = 17763;
  host::OsFacts facts(v);
  EXPECT_TRUE(facts.IsWindowsServer());
  EXPECT_EQ(facts.GetWindowsVersionCode(), 18);
  host::ScopedOsFactsOverride override(facts);
  EXPECT_EQ(&host::GetOsFacts(), &facts);
}

TEST(OsFacts, LanguageLibraryByLocale) {
  struct {
    const char* locale;
    const char* library;
  } cases[] = {
      {"pt_BR.UTF-8", "ZAVCoreViewer_PT_br.dll"}, {"pt_PT.UTF-8", "ZAVCoreViewer_PT_pt.dll"},
      {"pt", "ZAVCoreViewer_PT_pt.dll"},          {"sv_SE.UTF-8", "ZAVCoreViewer_en_EN.dll"},
      {"de_DE.UTF-8", "ZAVCoreViewer_de_DE.dll"}, {"fr_CA", "ZAVCoreViewer_FR_fr.dll"},
      {"ja_JP.eucJP", "ZAVCoreViewer_jp_JP.dll"}, {"ko_KR", "ZAVCoreViewer_KO_ko.dll"},
      {"nl_NL@euro", "ZAVCoreViewer_NL_nl.dll"},  {"it_IT", "ZAVCoreViewer_IT_it.dll"},
      {"es_ES.UTF-8", "ZAVCoreViewer_es_ES.dll"}, {"C", "ZAVCoreViewer_en_EN.dll"},
      {"", "ZAVCoreViewer_en_EN.dll"},            {"C.UTF-8", "ZAVCoreViewer_en_EN.dll"},
  };
  for (const auto& c : cases) {
    auto [primary, sub] = host::LanguageFromLocale(c.locale);
    EXPECT_EQ(host::LanguageLibraryFor(primary, sub), c.library) << c.locale;
  }
  EXPECT_EQ(host::LanguageFromLocale("sv_SE").first, 29);
}

TEST(OsFacts, OlderLanguageLibraryNamesSpellSixWithALowerCaseV) {
  struct {
    int primary, sub;
    const char* library;
  } cases[] = {
      {12, 1, "ZAVCoreviewer_FR_fr.dll"}, {16, 1, "ZAVCoreviewer_IT_it.dll"}, {18, 1, "ZAVCoreviewer_KO_ko.dll"},
      {19, 1, "ZAVCoreviewer_NL_nl.dll"}, {22, 1, "ZAVCoreviewer_PT_br.dll"}, {22, 2, "ZAVCoreviewer_PT_pt.dll"},
      {7, 1, "ZAVCoreViewer_de_DE.dll"},  {10, 3, "ZAVCoreViewer_es_ES.dll"}, {17, 1, "ZAVCoreViewer_jp_JP.dll"},
      {9, 1, "ZAVCoreViewer_en_EN.dll"},  {29, 1, "ZAVCoreViewer_en_EN.dll"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::OlderLanguageLibraryFor(c.primary, c.sub), c.library) << c.primary;
  EXPECT_EQ(host::LanguageLibraryFor(12, 1), "ZAVCoreViewer_FR_fr.dll");
}

TEST(OsFacts, LocalAddressIsTheLastNonLoopbackOfUpAdapters) {
  struct Case {
    const char* name;
    std::vector<host::NetworkAdapter> adapters;
    std::string address;
  } cases[] = {
      {"two adapters", {{"eth0", true, {"10.0.0.5"}}, {"wlan0", true, {"192.168.1.7"}}}, "192.168.1.7"},
      {"loopback only", {{"lo", true, {"127.0.0.1"}}}, ""},
      {"down adapter skipped", {{"eth0", true, {"10.0.0.5"}}, {"eth1", false, {"172.16.0.1"}}}, "10.0.0.5"},
      {"loopback after a real one", {{"eth0", true, {"10.0.0.5", "127.0.0.1"}}}, "10.0.0.5"},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    host::OsFactsValues v;
    v.list_adapters = [&] { return c.adapters; };
    host::OsFacts facts(v);
    EXPECT_EQ(facts.GetLocalNetworkInfo().local_address, c.address) << c.name;
    EXPECT_TRUE(facts.GetLocalNetworkInfo().second.empty());
  }
}

TEST(OsFacts, SystemAdaptersIncludeLoopback) {
  bool loopback = false;
  for (const auto& a : host::ListSystemAdapters()) {
    for (const auto& ip : a.ipv4) loopback |= ip == "127.0.0.1";
  }
  EXPECT_TRUE(loopback);
}

TEST(OsFacts, CaseInsensitiveTextTests) {
  EXPECT_TRUE(host::ContainsIgnoreCaseW(u"Whiteboard Window", u"WHITE"));
  EXPECT_TRUE(host::ContainsIgnoreCaseW(u"Whiteboard Window", u""));
  EXPECT_TRUE(host::ContainsIgnoreCaseW(u"", u""));
  EXPECT_FALSE(host::ContainsIgnoreCaseW(u"", u"a"));
  EXPECT_FALSE(host::ContainsIgnoreCaseW(u"Paint", u"Pen"));
  EXPECT_TRUE(host::EqualsIgnoreCaseW(u"OneNote", u"ONENOTE"));
  EXPECT_FALSE(host::EqualsIgnoreCaseW(u"OneNote", u"OneNote "));
  EXPECT_FALSE(host::EqualsIgnoreCaseW(u"\u00c4", u"\u00e4"));  // only A to Z are lowered
}

}  // namespace

namespace {

// The chat's texts come from the language library beside the program; a library that is missing
// gives the English one's texts, and without any library they stay empty.
TEST(OsFacts, ChatTextsComeFromTheLanguageLibrary) {
  struct Case {
    const char* asked;
    int primary, sub;
    bool english_present;
    std::array<std::string, 3> typing;
    std::string title;
  };
  const Case cases[] = {
      {"ZAVCoreViewer_en_EN.dll", 9, 1, true, {"Typing.", "Typing..", "Typing..."}, "%s - Chat"},
      {"ZAVCoreViewer_de_DE.dll", 7, 1, true, {"Typing.", "Typing..", "Typing..."}, "%s - Chat"},
      {"ZAVCoreViewer_en_EN.dll", 9, 1, false, {"", "", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    zvtest::TempDir dir;
    if (c.english_present) dir.Write("ZAVCoreViewer_en_EN.dll", zvtest::ReadFileBytes(ZV_LANGUAGE_LIBRARY));
    const host::LanguageTexts texts = host::LoadLanguageResources(dir.path(), c.asked, c.primary, c.sub);
    EXPECT_EQ(texts.typing, c.typing);
    EXPECT_EQ(texts.chat_title_format, c.title);
  }
}

}  // namespace
