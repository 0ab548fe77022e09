// The generated language library as third-party PE tools see it: pefile (python3-pefile) and wrestool
// (icoutils) must find the form of a resource-only x86 DLL, and the texts they and our own reader get
// out of it must be the product's.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "base/text.h"
#include "common/lang/pe_resource_reader.h"
#include "tests/interop/lang/english_ui_texts.h"
#include "tests/support/run_command.h"

namespace {

using Facts = std::multimap<std::string, std::string>;

Facts PefileFacts() {
  zvtest::CommandResult r = zvtest::RunCommand({ZV_SYSTEM_PYTHON3, ZV_PE_CHECK, ZV_LANGUAGE_LIBRARY});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  Facts facts;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    size_t space = line.find(' ');
    if (space != std::string::npos) facts.emplace(line.substr(0, space), line.substr(space + 1));
  }
  return facts;
}

std::string One(const Facts& facts, const std::string& key) {
  EXPECT_EQ(facts.count(key), 1u) << key;
  auto it = facts.find(key);
  return it == facts.end() ? std::string() : it->second;
}

std::u16string FromHexUtf16(const std::string& hex) {
  std::u16string out;
  for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
    unsigned lo = std::stoul(hex.substr(i, 2), nullptr, 16), hi = std::stoul(hex.substr(i + 2, 2), nullptr, 16);
    out += static_cast<char16_t>(lo | (hi << 8));
  }
  return out;
}

std::set<std::string> ExpectedResources() {
  std::set<std::string> expected;
  for (int block = 7; block <= 13; ++block) expected.insert("6 " + std::to_string(block) + " 1033");
  expected.insert("24 2 1033");
  return expected;
}

TEST(LanguageLibraryInterop, PefileSeesAResourceOnlyX86Dll) {
  const Facts facts = PefileFacts();
  EXPECT_EQ(One(facts, "machine"), "332");  // 0x14c
  EXPECT_EQ(One(facts, "dll"), "1");
  EXPECT_EQ(One(facts, "pe32"), "1");
  EXPECT_EQ(One(facts, "entry"), "0");
  EXPECT_EQ(One(facts, "subsystem"), "2");
  EXPECT_EQ(One(facts, "os_version"), "6.0");
  EXPECT_EQ(One(facts, "subsystem_version"), "6.0");
  EXPECT_EQ(One(facts, "checksum_ok"), "1");
  EXPECT_EQ(One(facts, "IMAGE_DIRECTORY_ENTRY_IMPORT"), "0 0");
  EXPECT_EQ(One(facts, "IMAGE_DIRECTORY_ENTRY_EXPORT"), "0 0");
  EXPECT_EQ(One(facts, "has_import"), "0");
  EXPECT_EQ(One(facts, "has_export"), "0");
  EXPECT_EQ(One(facts, "manifest"), "1.0 asInvoker false");

  std::set<std::string> resources;
  auto [begin, end] = facts.equal_range("resource");
  for (auto it = begin; it != end; ++it) resources.insert(it->second);
  EXPECT_EQ(resources, ExpectedResources());  // string blocks 7 to 13 and manifest 2, nothing else
}

TEST(LanguageLibraryInterop, PefileAndOurReaderReadTheProductTexts) {
  const Facts facts = PefileFacts();
  std::map<int, std::u16string> from_pefile;
  auto [begin, end] = facts.equal_range("string");
  for (auto it = begin; it != end; ++it) {
    size_t space = it->second.find(' ');
    from_pefile[std::stoi(it->second.substr(0, space))] = FromHexUtf16(it->second.substr(space + 1));
  }
  auto reader = common::PeResourceReader::FromFile(ZV_LANGUAGE_LIBRARY);
  ASSERT_TRUE(reader);

  ASSERT_EQ(std::size(zvtest::kEnglishUiTexts), 99u);
  EXPECT_EQ(from_pefile.size(), 99u);
  for (const auto& expected : zvtest::kEnglishUiTexts) {
    const std::u16string text = base::Utf8ToWide(expected.text);
    EXPECT_EQ(from_pefile[expected.id], text) << expected.id;
    EXPECT_EQ(reader->LoadString(expected.id, common::kLangEnglishUs), text) << expected.id;
    EXPECT_LE(text.size(), 1023u) << expected.id;
  }
  // The host reads its chat texts into 256-unit buffers.
  for (uint16_t id : {109, 110, 111, 123}) EXPECT_LT(reader->LoadString(id, common::kLangEnglishUs)->size(), 256u);
}

TEST(LanguageLibraryInterop, WrestoolListsAndExtractsTheSameResources) {
  ASSERT_TRUE(zvtest::HaveProgram("wrestool"));
  zvtest::CommandResult list = zvtest::RunCommand({"wrestool", "-l", ZV_LANGUAGE_LIBRARY});
  ASSERT_EQ(list.exit_code, 0);
  std::set<std::string> listed;
  const std::regex row(R"(--type=(\d+) --name=(\d+) --language=(\d+))");
  for (std::sregex_iterator it(list.out.begin(), list.out.end(), row), end; it != end; ++it) {
    listed.insert((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  }
  EXPECT_EQ(listed, ExpectedResources());

  auto reader = common::PeResourceReader::FromFile(ZV_LANGUAGE_LIBRARY);
  ASSERT_TRUE(reader);
  for (const auto& resource : reader->List()) {
    zvtest::CommandResult raw = zvtest::RunCommand({"wrestool", "-x", "--raw", "-t", std::to_string(resource.type), "-n",
                                                    std::to_string(resource.id), "-L", std::to_string(resource.language),
                                                    ZV_LANGUAGE_LIBRARY});
    ASSERT_EQ(raw.exit_code, 0);
    EXPECT_EQ(raw.out, std::string(resource.data.begin(), resource.data.end()))
        << resource.type << "/" << resource.id << "/" << resource.language;
  }
}

}  // namespace
