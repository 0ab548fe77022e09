#include "common/lang/library_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace common {
namespace {

TEST(FindLibraryFile, MatchesNamesIgnoringCase) {
  zvtest::TempDir dir;
  dir.Write("ZAVCoreViewer_FR_fr.dll", "x");
  dir.Write("ZAVCoreViewer_de_DE.dll", "x");
  dir.Write("zavcoreviewer_de_de.dll", "x");
  dir.Write("ZAVCOREVIEWER_DE_DE.DLL", "x");
  ASSERT_EQ(::mkdir(dir.File("ZAVCoreViewer_it_IT.dll").c_str(), 0700), 0);

  struct Case {
    const char* asked;
    std::string found;
  };
  const Case cases[] = {
      {"ZAVCoreViewer_FR_fr.dll", dir.File("ZAVCoreViewer_FR_fr.dll")},
      {"ZAVCoreviewer_FR_fr.dll", dir.File("ZAVCoreViewer_FR_fr.dll")},  // the older host's spelling
      {"zavcoreviewer_de_de.dll", dir.File("zavcoreviewer_de_de.dll")},  // exact beats other cases
      {"ZavCoreViewer_De_De.Dll", dir.File("ZAVCOREVIEWER_DE_DE.DLL")},  // else the first in byte order
      {"ZAVCoreViewer_it_IT.dll", ""},                                   // a folder is no library
      {"ZAVCoreViewer_ru_RU.dll", ""},
      {"../ZAVCoreViewer_FR_fr.dll", ""},
      {"sub/ZAVCoreViewer_FR_fr.dll", ""},
      {"..", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FindLibraryFile(dir.path(), c.asked), c.found) << c.asked;
}

TEST(FindLibraryFile, OnlyFromAnAbsoluteFolder) {
  zvtest::TempDir dir;
  dir.Write("ZAVCoreViewer_en_EN.dll", "x");
  EXPECT_EQ(FindLibraryFile(dir.path() + "/", "ZAVCoreViewer_en_EN.dll"), dir.File("ZAVCoreViewer_en_EN.dll"));
  EXPECT_EQ(FindLibraryFile("", "ZAVCoreViewer_en_EN.dll"), "");
  EXPECT_EQ(FindLibraryFile("relative/folder", "ZAVCoreViewer_en_EN.dll"), "");
}

}  // namespace
}  // namespace common
