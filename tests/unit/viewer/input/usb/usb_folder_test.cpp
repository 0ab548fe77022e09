#include "viewer/input/usb/usb_folder.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace viewer::usb {
namespace {

TEST(UsbFolder, ArchitectureNamesAndTheFolderTheyChoose) {
  struct {
    const char* machine;
    bool wide;
    const char* name;
    const char* folder;
  } cases[] = {
      {"x86_64", true, "x64 (AMD64)", "/opt/zv/ZovizuvoUSB"},
      {"x86_64", false, "x86 (32-bit) running on x64 (WOW64)", "/opt/zv/ZovizuvoUSB"},
      {"aarch64", true, "ARM64", "/opt/zv/ZovizuvoUSB_ARM64"},
      {"i686", false, "x86 (32-bit)", "/opt/zv/ZovizuvoUSB"},
      {"armv7l", false, "ARM (32-bit)", "/opt/zv/ZovizuvoUSB"},
      {"ia64", true, "Itanium-based", "/opt/zv/ZovizuvoUSB"},
      {"riscv64", true, "Unknown architecture", "/opt/zv/ZovizuvoUSB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    const std::string name = NativeArchitectureName(c.machine, c.wide);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(UsbFolder("/opt/zv", name), c.folder);
  }
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(GetNativeArchitectureName(), NativeArchitectureName(u.machine, sizeof(void*) == 8));
}

}  // namespace
}  // namespace viewer::usb
