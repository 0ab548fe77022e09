#include "platform/process/fake_process.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::process;

TEST(FakeProcess, RecordsStartsAndEndsOnlyItsOwn) {
  FakeProcessControl fake;
  fake.AddRunning("ZovizuvoUSB.exe", 42);
  StartResult r = fake.Start("/opt/zv/ZovizuvoUSB.exe", {"a", "b"}, {.hidden = true});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(fake.FindByName("ZovizuvoUSB.exe").size(), 2u);
  EXPECT_EQ(fake.EndOwnProgramsNamed("ZovizuvoUSB.exe", 0), 1);
  EXPECT_FALSE(fake.EndProcess(42, 0));
  ASSERT_EQ(fake.starts().size(), 1u);
  EXPECT_EQ(fake.starts()[0].args, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(fake.starts()[0].options.hidden);
  EXPECT_EQ(fake.ended(), std::vector<int>{r.pid});
  EXPECT_FALSE(fake.Start("relative.exe", {}, {}).started);
}

}  // namespace
