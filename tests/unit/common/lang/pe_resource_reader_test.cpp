#include "common/lang/pe_resource_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/byte_order.h"
#include "tests/support/temp_dir.h"

namespace common {
namespace {

std::vector<uint8_t> ReadImage(const char* path) {
  std::string bytes = zvtest::ReadFileBytes(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::unique_ptr<PeResourceReader> Fixture() {
  std::string error;
  auto reader = PeResourceReader::FromFile(ZV_FIXTURE_LANGUAGE_LIBRARY, &error);
  EXPECT_TRUE(reader) << error;
  return reader;
}

// Touches every byte of every resource, so a span reaching outside the image trips the sanitizer.
size_t ReadEverything(const PeResourceReader& reader) {
  size_t sum = 0;
  for (const auto& r : reader.List()) {
    for (uint8_t b : r.data) sum += b;
  }
  for (uint32_t id = 0; id < 256; ++id) {
    if (auto text = reader.LoadString(static_cast<uint16_t>(id), 1033)) sum += text->size();
  }
  return sum;
}

TEST(PeResourceReader, ReadsTheImageFactsOfTheLanguageLibrary) {
  auto reader = PeResourceReader::FromFile(ZV_LANGUAGE_LIBRARY);
  ASSERT_TRUE(reader);
  const auto& f = reader->facts();
  EXPECT_EQ(f.machine, 0x14C);
  EXPECT_TRUE(f.characteristics & 0x2000);  // DLL
  EXPECT_FALSE(f.pe32_plus);
  EXPECT_EQ(f.entry_point, 0u);
  EXPECT_EQ(f.subsystem, 2);
  EXPECT_EQ(f.import_directory_size, 0u);
  EXPECT_EQ(f.export_directory_size, 0u);

  std::vector<std::tuple<int, int, int>> listed;
  for (const auto& r : reader->List()) listed.emplace_back(r.type, r.id, r.language);
  std::vector<std::tuple<int, int, int>> expected;
  for (int block = 7; block <= 13; ++block) expected.emplace_back(kRtString, block, 1033);
  expected.emplace_back(kRtManifest, 2, 1033);
  EXPECT_EQ(listed, expected);

  auto manifest = reader->Find(kRtManifest, 2, 1033);
  ASSERT_TRUE(manifest);
  std::string xml(manifest->data.begin(), manifest->data.end());
  EXPECT_NE(xml.find("level='asInvoker' uiAccess='false'"), std::string::npos);
}

TEST(PeResourceReader, LoadStringPicksTheLanguageAsTheWindowsLoaderDoes) {
  auto reader = Fixture();
  ASSERT_TRUE(reader);
  struct Case {
    uint16_t id;
    uint16_t language;
    std::optional<std::u16string> text;
  };
  const Case cases[] = {
      {101, 1031, u"Jetzt aufnehmen!"},            // exact language
      {101, 3079, u"Jetzt aufnehmen!"},            // Austrian German: German default sublanguage
      {101, 1033, u"Record Now!"},
      {101, 1036, u"Record Now!"},                 // French absent: English (US)
      {103, 1031, u""},                            // German block lacks the id: empty, as LoadString
      {115, 1031, u"Recordings are saved in : "},  // German has no block 8: English, blank kept
      {199, 1031, u"Bildschirm teilen \"\u00fc\"\n"},
      {100, 1033, u""},                            // in block 7, never written
      {200, 1033, u""},                            // in block 13, after the last text
      {208, 1033, std::nullopt},                   // block 14 does not exist
  };
  for (const auto& c : cases) EXPECT_EQ(reader->LoadString(c.id, c.language), c.text) << c.id << "/" << c.language;
}

TEST(PeResourceReader, FindTakesOnlyTheExactLanguage) {
  auto reader = Fixture();
  ASSERT_TRUE(reader);
  auto de = reader->Find(kRtDialog, 105, 1031);
  ASSERT_TRUE(de);
  EXPECT_EQ(std::string(de->data.begin(), de->data.end()), "dialog 105 deutsch");
  EXPECT_FALSE(reader->Find(kRtDialog, 105, 3079));
  EXPECT_FALSE(reader->Find(kRtDialog, 144, 9));
}

TEST(PeResourceReader, RejectsFilesThatAreNotImages) {
  zvtest::TempDir dir;
  dir.Write("empty.dll", "");
  dir.Write("text.dll", "MZ but nothing else");
  EXPECT_FALSE(PeResourceReader::FromFile(dir.File("missing.dll")));
  EXPECT_FALSE(PeResourceReader::FromFile(dir.path()));  // a folder
  EXPECT_FALSE(PeResourceReader::FromFile(dir.File("empty.dll")));
  EXPECT_FALSE(PeResourceReader::FromFile(dir.File("text.dll")));
}

// Offsets of the fixture's structures, read from the file itself.
struct Layout {
  size_t pe, coff, optional, resource_dir_field, sections, rsrc_raw;
  explicit Layout(const std::vector<uint8_t>& img) {
    pe = base::ReadLE32(&img[0x3C]);
    coff = pe + 4;
    optional = coff + 20;
    resource_dir_field = optional + 96 + 2 * 8;
    sections = optional + base::ReadLE16(&img[coff + 16]);
    rsrc_raw = base::ReadLE32(&img[sections + 20]);
  }
};

TEST(PeResourceReader, SurvivesDamagedHeadersAndTrees) {
  const std::vector<uint8_t> good = ReadImage(ZV_FIXTURE_LANGUAGE_LIBRARY);
  const Layout at(good);
  const size_t root_entries = at.rsrc_raw + 16;
  const uint32_t first_type_dir = base::ReadLE32(&good[root_entries + 4]) & 0x7FFFFFFF;
  const uint32_t first_name_dir = base::ReadLE32(&good[at.rsrc_raw + first_type_dir + 16 + 4]) & 0x7FFFFFFF;
  const uint32_t first_lang_entry = base::ReadLE32(&good[at.rsrc_raw + first_name_dir + 16 + 4]);

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool parses;
    size_t resources;  // what is still found; the fixture has 13
  };
  const Case cases[] = {
      {"no MZ", [](auto& img) { img[0] = 'X'; }, false, 0},
      {"PE offset past the end", [&](auto& img) { base::WriteLE32(&img[0x3C], 0xFFFFFFF0); }, false, 0},
      {"optional header past the end", [&](auto& img) { base::WriteLE16(&img[at.coff + 16], 0xFFFF); }, false, 0},
      {"65535 sections", [&](auto& img) { base::WriteLE16(&img[at.coff + 2], 0xFFFF); }, false, 0},
      {"resource RVA in no section", [&](auto& img) { base::WriteLE32(&img[at.resource_dir_field], 0x7FFFF000); }, false, 0},
      {"root claims 65535 entries", [&](auto& img) { base::WriteLE16(&img[at.rsrc_raw + 14], 0xFFFF); }, false, 0},
      {"type directory far outside",
       [&](auto& img) { base::WriteLE32(&img[root_entries + 4], 0xFFFFFFF0); }, true, 10},
      {"type directory points back at the root",
       [&](auto& img) { base::WriteLE32(&img[root_entries + 4], 0x80000000); }, true, 10},
      {"data entry with a size of 4 GiB",
       [&](auto& img) { base::WriteLE32(&img[at.rsrc_raw + first_lang_entry + 4], 0xFFFFFFFF); }, true, 12},
      {"data entry RVA wraps around",
       [&](auto& img) { base::WriteLE32(&img[at.rsrc_raw + first_lang_entry], 0xFFFFFFF0); }, true, 12},
      {"section raw size past the end of the file",
       [&](auto& img) { base::WriteLE32(&img[at.sections + 16], 0x7FFFFFFF); }, true, 13},
  };
  ASSERT_EQ(PeResourceReader::FromBytes(good)->List().size(), 13u);
  for (const auto& c : cases) {
    std::vector<uint8_t> img = good;
    c.damage(img);
    auto reader = PeResourceReader::FromBytes(img);
    EXPECT_EQ(static_cast<bool>(reader), c.parses) << c.name;
    if (!reader) continue;
    EXPECT_EQ(reader->List().size(), c.resources) << c.name;
    ReadEverything(*reader);
  }
}

TEST(PeResourceReader, StringBlockLongerThanItsDataReadsAsMissing) {
  std::vector<uint8_t> img = ReadImage(ZV_LANGUAGE_LIBRARY);
  auto reader = PeResourceReader::FromBytes(img);
  ASSERT_TRUE(reader);
  auto block = reader->Find(kRtString, 7, 1033);
  ASSERT_TRUE(block);
  // Find the block in our copy of the image by its contents, then make its first length huge.
  auto it = std::search(img.begin(), img.end(), block->data.begin(), block->data.end());
  ASSERT_NE(it, img.end());
  base::WriteLE16(&*it, 0xFFFF);
  auto damaged = PeResourceReader::FromBytes(img);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(damaged->LoadString(101, 1033));
  EXPECT_EQ(damaged->LoadString(112, 1033), u"TCP Connection");  // other blocks unharmed
}

TEST(PeResourceReader, EveryTruncationIsSafe) {
  const std::vector<uint8_t> good = ReadImage(ZV_FIXTURE_LANGUAGE_LIBRARY);
  for (size_t size = 0; size < good.size(); ++size) {
    auto reader = PeResourceReader::FromBytes(std::vector<uint8_t>(good.begin(), good.begin() + size));
    if (reader) ReadEverything(*reader);
  }
}

TEST(PeResourceReader, RandomDamageIsSafe) {
  const std::vector<uint8_t> good = ReadImage(ZV_FIXTURE_LANGUAGE_LIBRARY);
  const Layout at(good);
  std::mt19937 rng(20240611);
  // Damage the headers and the resource tree, where the offsets live.
  const size_t tree_end = at.rsrc_raw + 0x200;
  std::uniform_int_distribution<size_t> where_header(0, at.sections + 40);
  std::uniform_int_distribution<size_t> where_tree(at.rsrc_raw, std::min(tree_end, good.size() - 1));
  std::uniform_int_distribution<int> byte(0, 255);
  size_t parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> img = good;
    for (int n = 0; n < 1 + round % 4; ++n) {
      size_t pos = (round % 3 == 0) ? where_header(rng) : where_tree(rng);
      img[pos] = static_cast<uint8_t>(byte(rng));
    }
    auto reader = PeResourceReader::FromBytes(std::move(img));
    if (!reader) continue;
    ++parsed;
    ReadEverything(*reader);
  }
  EXPECT_GT(parsed, 0u);  // the damage must leave some images readable, or the walk was never tested
}

}  // namespace
}  // namespace common
