#include <gtest/gtest.h>

#include <string>

#include "platform/ui/resource_table.h"
#include "tests/support/temp_dir.h"

namespace zvtest {
const ui::ResourceTable& UiTestResources();
}

namespace {

TEST(ResourceTableTest, CompiledTableHoldsEachFileByTypeAndNumber) {
  struct Case {
    const char* type;
    uint32_t id;
    const char* file;  // null: not in the table
  };
  const Case cases[] = {
      {"DIALOG", 105, "tests/fixtures/lang/dialog_105_en.bin"},
      {"dialog", 105, "tests/fixtures/lang/dialog_105_en.bin"},  // types compare without case
      {"Menu", 5, "tests/fixtures/menus/code_5.txt"},
      {"DIALOG", 5, nullptr},
      {"MENU", 105, nullptr},
      {"DIALOGX", 105, nullptr},
      {"DIALO", 105, nullptr},
  };
  const ui::ResourceTable& table = zvtest::UiTestResources();
  EXPECT_EQ(table.entries().size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
    const ui::ResourceEntry* e = table.Find(c.type, c.id);
    if (!c.file) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->data), e->size),
              zvtest::ReadFileBytes(std::string(ZV_SOURCE_DIR) + "/" + c.file));
  }
}

}  // namespace
