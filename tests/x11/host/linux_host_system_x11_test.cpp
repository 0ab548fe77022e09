// The host's system facilities on Linux: the viewer's text placed on the host display's clipboard (read
// back by xclip), emptied again, and helper programs started with their arguments.
#include "host/app/linux_host_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_server.h"

namespace {

TEST(LinuxHostSystem, PlacesAndEmptiesTheClipboardAndStartsHelpers) {
  if (!zvtest::HaveProgram("xclip")) GTEST_SKIP() << "xclip missing";
  zvtest::XvfbServer x(320, 240);
  ASSERT_TRUE(x.ok());
  int opened = 0;
  host::LinuxHostSystem system([&] {
    ++opened;
    return ui::CreateX11Clipboard(x.display());
  });
  // The clipboard's connection is made when the first text comes, not before.
  EXPECT_EQ(opened, 0);
  auto paste = [&] {
    return zvtest::RunCommand({"env", "DISPLAY=" + x.display(), "xclip", "-o", "-selection", "clipboard"});
  };

  const std::string text = "Grüße aus Köln, 東京";
  ASSERT_TRUE(system.SetClipboardText(text));
  EXPECT_EQ(paste().out, text);
  ASSERT_TRUE(system.SetClipboardText(""));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return paste().out.empty(); }, 10'000));
  EXPECT_EQ(opened, 1);

  zvtest::TempDir dir;
  const std::string a = dir.File("a"), b = dir.File("b");
  ASSERT_TRUE(system.LaunchHelper("/usr/bin/touch", a + " " + b));
  struct stat st;
  EXPECT_TRUE(zvtest::WaitUntil([&] { return ::stat(a.c_str(), &st) == 0 && ::stat(b.c_str(), &st) == 0; }, 10'000));
  EXPECT_FALSE(system.LaunchHelper("touch", a));  // only absolute paths
  EXPECT_EQ(system.InputDesktopName(), "Default");
}

TEST(LinuxHostSystem, AClipboardThatCannotBeOpenedIsTriedOnce) {
  int opened = 0;
  host::LinuxHostSystem system([&]() -> std::unique_ptr<ui::Clipboard> {
    ++opened;
    return nullptr;
  });
  EXPECT_FALSE(system.SetClipboardText("text"));
  EXPECT_FALSE(system.SetClipboardText(""));
  EXPECT_EQ(opened, 1);
}

}  // namespace
