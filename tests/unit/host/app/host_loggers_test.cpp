#include "host/app/host_loggers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

class HostLoggersTest : public ::testing::Test {
 protected:
  void TearDown() override { host::DestroyHostLoggersForTesting(); }
  std::string Folder() const { return dir_.path() + "/"; }
  bool Exists(const std::string& name) const {
    struct stat st {};
    return ::stat(dir_.File(name).c_str(), &st) == 0;
  }
  zvtest::TempDir dir_;
};

TEST_F(HostLoggersTest, MainLogGetsLinesAndTheSecondStaysEmpty) {
  WriteLog(0, "before the loggers");  // lost without error
  host::CreateLoggersIn(Folder(), false);
  WriteLog(0, "MAIN : %s", "started");
  base::GetLogger()->Flush();
  host::GetSecondMainLogger()->Flush();

  std::string main = dir_.Read("ZovizuvoDesktop.txt");
  EXPECT_NE(main.find(" : MAIN : started\r\n"), std::string::npos);
  EXPECT_EQ(main.find("before the loggers"), std::string::npos);
  ASSERT_TRUE(Exists("ZovizuvoAQDesktop.txt"));
  EXPECT_EQ(dir_.Read("ZovizuvoAQDesktop.txt"), "");
}

TEST_F(HostLoggersTest, SecondCallCreatesNothing) {
  host::CreateLoggersIn(Folder(), false);
  base::ZAVLogger* main = base::GetLogger();
  base::ZAVLogger* second = host::GetSecondMainLogger();
  zvtest::TempDir other;
  host::CreateLoggersIn(other.path() + "/", false);
  EXPECT_EQ(base::GetLogger(), main);
  EXPECT_EQ(host::GetSecondMainLogger(), second);
  EXPECT_EQ(main->path(), dir_.File("ZovizuvoDesktop.txt"));
}

TEST_F(HostLoggersTest, MainLogIsCutOnlyAboveFiveMebibytes) {
  struct Case {
    uint64_t size;
    bool cut;
  } cases[] = {{5'242'880, false}, {5'242'881, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    host::DestroyHostLoggersForTesting();
    std::string line(99, 'a');
    line += "\n";
    std::string content;
    while (content.size() + line.size() <= c.size) content += line;
    content.append(c.size - content.size(), 'b');
    dir_.Write("ZovizuvoDesktop.txt", content);

    host::CreateLoggersIn(Folder(), false);
    WriteLog(0, "after");
    base::GetLogger()->Flush();
    struct stat st {};
    ASSERT_EQ(::stat(dir_.File("ZovizuvoDesktop.txt").c_str(), &st), 0);
    if (c.cut) {
      EXPECT_LE(static_cast<uint64_t>(st.st_size), base::ZAVLogger::kTailKept + 100);
    } else {
      EXPECT_GT(static_cast<uint64_t>(st.st_size), c.size);
    }
    EXPECT_NE(dir_.Read("ZovizuvoDesktop.txt").find(" : after\r\n"), std::string::npos);
  }
}

TEST_F(HostLoggersTest, StylusLogIsItsOwnFileCreatedOnce) {
  host::WriteStylusLog(0, "lost");
  host::CreateStylusLoggerIn(Folder(), u"ZovizuvoStylus.txt", false);
  host::CreateStylusLoggerIn(Folder(), u"Other.txt", false);
  host::WriteStylusLog(0, "STYLUS : pen %d", 3);
  host::GetStylusLogger()->Flush();
  std::string text = dir_.Read("ZovizuvoStylus.txt");
  EXPECT_NE(text.find(" : STYLUS : pen 3\r\n"), std::string::npos);
  EXPECT_EQ(text.find("lost"), std::string::npos);
  EXPECT_FALSE(Exists("Other.txt"));
  EXPECT_FALSE(Exists("ZovizuvoDesktop.txt"));  // the main log is not touched
}

TEST_F(HostLoggersTest, StylusLogWithoutANameIsNotCreated) {
  testing::internal::CaptureStdout();
  host::CreateStylusLoggerIn(Folder(), u"", false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error::StylusLogger:  file_name_=null\n");
  EXPECT_EQ(host::GetStylusLogger(), nullptr);
}

TEST_F(HostLoggersTest, StylusOpenFailureNamesTheUsbWriter) {
  testing::internal::CaptureStdout();
  host::CreateStylusLoggerIn(dir_.path() + "/missing/", u"ZovizuvoStylus.txt", false);
  host::WriteStylusLog(0, "x");
  host::GetStylusLogger()->Flush();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error::KVTUSBLogger:CreateFile() error=2"), std::string::npos);
}

}  // namespace
