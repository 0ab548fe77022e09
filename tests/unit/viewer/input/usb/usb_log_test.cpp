#include "common/usbip/usb_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace usbip {
namespace {

uint64_t FileSize(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

TEST(UsbLog, CutToItsTailOnlyPastFiveMebibytes) {
  struct Case {
    uint64_t size;
    bool cut;
  } cases[] = {{5'242'880, false}, {5'242'881, true}};
  for (const Case& c : cases) {
    zvtest::TempDir dir;
    const std::string path = dir.File("ZovizuvoUSBViewer_host.txt");
    {
      std::ofstream f(path, std::ios::binary);
      std::string line(99, 'x');
      line += '\n';
      for (uint64_t written = 0; written < c.size; written += line.size())
        f.write(line.data(), static_cast<std::streamsize>(std::min<uint64_t>(line.size(), c.size - written)));
    }
    ASSERT_EQ(FileSize(path), c.size);
    DestroyUsbLoggerForTesting();
    CreateUsbLogger(path, false);
    WriteUsbLog(1, "USB : next line");
    GetUsbLogger()->Flush();
    const uint64_t after = FileSize(path);
    if (c.cut) EXPECT_LE(after, 524'288u + 200u) << c.size;
    else EXPECT_GT(after, c.size) << c.size;
    DestroyUsbLoggerForTesting();
  }
}

TEST(UsbLog, LinesBeforeTheLoggerAreLost) {
  DestroyUsbLoggerForTesting();
  WriteUsbLog(1, "USB : nobody hears this");  // must not crash or queue
  EXPECT_EQ(GetUsbLogger(), nullptr);
}

}  // namespace
}  // namespace usbip
