#include "base/ini.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "base/logger.h"
#include "tests/support/temp_dir.h"

namespace {

const char* kSample =
    "; comment\r\n"
    "[General Settings]\r\n"
    "EventPrefix=ABC\r\n"
    "Quoted = \"  spaced  \"\r\n"
    "Empty=\r\n"
    "  Padded  =  value with blanks  \r\n"
    "Long=0123456789ABCDEF\r\n"
    "\r\n"
    "[other]\r\n"
    "EventPrefix=XYZ\r\n";

TEST(Ini, ReadsWithWindowsSemantics) {
  zvtest::TempDir dir;
  dir.Write("s.ini", kSample);
  const std::string path = dir.File("s.ini");
  struct Case {
    const char* section;
    const char* key;
    const char* def;
    size_t size;
    std::string expected;
  } cases[] = {
      {"General Settings", "EventPrefix", "", 10, "ABC"},
      {"general settings", "EVENTPREFIX", "", 10, "ABC"},  // names ignore case
      {"OTHER", "eventprefix", "", 10, "XYZ"},
      {"General Settings", "Quoted", "", 64, "  spaced  "},  // matching quotes are stripped
      {"General Settings", "Empty", "dflt", 64, ""},         // a present empty value is not the default
      {"General Settings", "Padded", "", 64, "value with blanks"},
      {"General Settings", "Long", "", 10, "012345678"},     // a 10-byte buffer holds 9 characters
      {"General Settings", "Long", "", 1, ""},
      {"General Settings", "Long", "", 0, ""},
      {"General Settings", "Missing", "fallback", 64, "fallback"},
      {"General Settings", "Missing", "fallback  ", 64, "fallback"},  // a default's trailing blanks go
      {"General Settings", "Missing", "0123456789AB", 10, "012345678"},
      {"Nope", "EventPrefix", "d", 64, "d"},
      {"General Settings", "Missing", nullptr, 64, ""},
  };
  for (const auto& c : cases) {
    std::string label = std::string(c.section) + "/" + c.key + "/" + std::to_string(c.size);
    EXPECT_EQ(base::ReadIniString(path, c.section, c.key, c.def ? c.def : "", c.size), c.expected) << label;
    char buf[128];
    std::memset(buf, 'x', sizeof buf);
    size_t n = base::GetPrivateProfileString(c.section, c.key, c.def, c.size ? buf : nullptr, c.size, path);
    EXPECT_EQ(n, c.expected.size()) << label;
    if (c.size) {
      EXPECT_EQ(std::string(buf), c.expected) << label;
    }
  }
}

TEST(Ini, ASnapshotReadsAsTheFileWasWhenItWasTaken) {
  zvtest::TempDir dir;
  dir.Write("s.ini", kSample);
  const std::string path = dir.File("s.ini");
  const base::IniSnapshot before(path);
  ASSERT_TRUE(base::WriteIniString(path, "General Settings", "EventPrefix", "NEW"));
  EXPECT_EQ(before.Read("general settings", "eventprefix", "", 10), "ABC");
  EXPECT_EQ(before.Read("General Settings", "Long", "", 10), "012345678");
  EXPECT_EQ(before.Read("General Settings", "Missing", "fallback  ", 64), "fallback");
  EXPECT_EQ(base::IniSnapshot(path).Read("General Settings", "EventPrefix"), "NEW");
  EXPECT_EQ(base::IniSnapshot(dir.File("none.ini")).Read("a", "b", "d"), "d");
}

TEST(Ini, MissingFileGivesDefaults) {
  zvtest::TempDir dir;
  EXPECT_EQ(base::ReadIniString(dir.File("none.ini"), "a", "b", "def", 256), "def");
  EXPECT_EQ(base::GetPrivateProfileInt("a", "b", 17, dir.File("none.ini")), 17);
}

TEST(Ini, IntegersReadTheLeadingNumber) {
  zvtest::TempDir dir;
  dir.Write("i.ini", "[s]\na=42\nb=-7x\nc=abc\nd=\n");
  const auto p = dir.File("i.ini");
  EXPECT_EQ(base::GetPrivateProfileInt("s", "a", 1, p), 42);
  EXPECT_EQ(base::GetPrivateProfileInt("s", "b", 1, p), -7);
  EXPECT_EQ(base::GetPrivateProfileInt("s", "c", 1, p), 0);
  EXPECT_EQ(base::GetPrivateProfileInt("s", "d", 1, p), 0);
  EXPECT_EQ(base::GetPrivateProfileInt("s", "e", 1, p), 1);
}

TEST(Ini, ListsSectionsAndKeys) {
  zvtest::TempDir dir;
  dir.Write("s.ini", kSample);
  char buf[256];
  size_t n = base::GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, dir.File("s.ini"));
  EXPECT_EQ(std::string(buf, n), std::string("General Settings\0other\0", 23));
  n = base::GetPrivateProfileString("other", nullptr, "", buf, sizeof buf, dir.File("s.ini"));
  EXPECT_EQ(std::string(buf, n), std::string("EventPrefix\0", 12));
  n = base::GetPrivateProfileString(nullptr, nullptr, "", buf, 8, dir.File("s.ini"));
  EXPECT_EQ(n, 6u);  // a cut list reports size − 2
}

TEST(Ini, WritesCreateFileAndSectionAndKeepTheRest) {
  zvtest::TempDir dir;
  const auto p = dir.File("new.ini");
  ASSERT_TRUE(base::WriteIniString(p, "General Settings", "H265Supported", "1"));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // settings files may hold secrets
  ASSERT_TRUE(base::WriteIniString(p, "GENERAL SETTINGS", "h265supported", "0"));
  ASSERT_TRUE(base::WriteIniString(p, "General Settings", "Other", "x"));
  ASSERT_TRUE(base::WriteIniString(p, "Second", "k", "v"));
  EXPECT_EQ(base::ReadIniString(p, "General Settings", "H265Supported"), "0");
  EXPECT_EQ(base::ReadIniString(p, "general settings", "other"), "x");
  EXPECT_EQ(base::ReadIniString(p, "second", "K"), "v");
  EXPECT_EQ(zvtest::ReadFileBytes(p), "[General Settings]\nH265Supported=0\nOther=x\n\n[Second]\nk=v\n");

  ASSERT_TRUE(base::WritePrivateProfileString("General Settings", "Other", nullptr, p));
  EXPECT_EQ(base::ReadIniString(p, "General Settings", "Other", "gone"), "gone");
  ASSERT_TRUE(base::WritePrivateProfileString("Second", nullptr, nullptr, p));
  EXPECT_EQ(base::IniSectionNames(p), std::vector<std::string>{"General Settings"});
}

TEST(Ini, WriteKeepsCommentsLineEndsAndMode) {
  zvtest::TempDir dir;
  dir.Write("s.ini", kSample);
  const auto p = dir.File("s.ini");
  ::chmod(p.c_str(), 0640);
  ASSERT_TRUE(base::WriteIniString(p, "other", "New", "1"));
  std::string text = zvtest::ReadFileBytes(p);
  EXPECT_EQ(text.rfind("; comment\r\n", 0), 0u);
  EXPECT_NE(text.find("[other]\r\nEventPrefix=XYZ\r\nNew=1\r\n"), std::string::npos);
  struct stat st {};
  ::stat(p.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Ini, ValuesCannotBreakIntoNewLines) {
  zvtest::TempDir dir;
  const auto p = dir.File("s.ini");
  ASSERT_TRUE(base::WriteIniString(p, "Host", "HostDesc", "evil\r\n[General Settings]\nEventPrefix=X"));
  EXPECT_EQ(base::IniSectionNames(p), std::vector<std::string>{"Host"});
  EXPECT_EQ(base::ReadIniString(p, "General Settings", "EventPrefix", "none"), "none");
}

TEST(Ini, ReadsUtf16HostDescriptions) {
  zvtest::TempDir dir;
  // [AA-BB]\r\nHostDesc=Caf\u00e9 \u20ac\r\n as UTF-16LE with a byte-order mark
  std::u16string text = u"[AA-BB]\r\nHostDesc=Caf\u00e9 \u20ac\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
  dir.Write("HostDesc.ini", bytes);
  const auto p = dir.File("HostDesc.ini");
  EXPECT_EQ(base::ReadIniStringWide(p, "aa-bb", "hostdesc", u"", 512), u"Caf\u00e9 \u20ac");
  EXPECT_EQ(base::ReadIniStringWide(p, "aa-bb", "hostdesc", u"", 4), u"Caf");
  ASSERT_TRUE(base::WriteIniStringWide(p, "AA-BB", "Other", u"\u00fc"));
  std::string after = zvtest::ReadFileBytes(p);
  EXPECT_EQ(after.substr(0, 2), "\xFF\xFE");  // the file stays UTF-16
  EXPECT_EQ(base::ReadIniStringWide(p, "AA-BB", "Other"), u"\u00fc");
  EXPECT_EQ(base::ReadIniStringWide(p, "AA-BB", "HostDesc"), u"Caf\u00e9 \u20ac");
}

// A UTF-8 file keeps its byte-order mark through a write: without it, text that follows the mark and
// begins with the bytes FF FE would be read back as UTF-16, and the whole file lost.
TEST(Ini, AUtf8FileKeepsItsByteOrderMarkThroughAWrite) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"settings", "\xEF\xBB\xBF[General Settings]\nA=1\n"},
      // (A control character there would make it a damaged file, which is moved aside instead.)
      {"odd text after the mark", std::string("\xEF\xBB\xBF\xFF\xFE\xFF\xFE" "x", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    dir.Write("s.ini", c.bytes);
    const auto p = dir.File("s.ini");
    ASSERT_TRUE(base::WriteIniString(p, "General Settings", "fuzz", "value"));
    const std::string after = zvtest::ReadFileBytes(p);
    EXPECT_EQ(after.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(after.find(c.bytes.substr(3)), 3u);  // what was there is kept as it was
    EXPECT_EQ(base::ReadIniString(p, "General Settings", "fuzz", "", 64), "value");
  }
  // The mark is not doubled by a second write.
  zvtest::TempDir dir;
  dir.Write("s.ini", "\xEF\xBB\xBF[a]\nk=1\n");
  ASSERT_TRUE(base::WriteIniString(dir.File("s.ini"), "a", "k", "2"));
  ASSERT_TRUE(base::WriteIniString(dir.File("s.ini"), "a", "k", "3"));
  EXPECT_EQ(zvtest::ReadFileBytes(dir.File("s.ini")), "\xEF\xBB\xBF[a]\nk=3\n");
}

TEST(Ini, AWriteInOneProcessIsSeenByTheNextReadInAnother) {
  zvtest::TempDir dir;
  const auto p = dir.File("shared.ini");
  ASSERT_TRUE(base::WriteIniString(p, "s", "k", "before"));
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "before");
  pid_t pid = ::fork();
  if (pid == 0) _exit(base::WriteIniString(p, "S", "K", "after") ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "after");  // nothing cached
}

TEST(Ini, ConcurrentWritersFromSeveralProcessesLoseNothing) {
  zvtest::TempDir dir;
  const auto p = dir.File("shared.ini");
  constexpr int kProcs = 4, kKeys = 25;
  std::vector<pid_t> pids;
  for (int proc = 0; proc < kProcs; ++proc) {
    pid_t pid = ::fork();
    if (pid == 0) {
      bool ok = true;
      for (int k = 0; k < kKeys; ++k)
        ok &= base::WriteIniString(p, "s" + std::to_string(proc), "k" + std::to_string(k), std::to_string(k));
      _exit(ok ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  for (int proc = 0; proc < kProcs; ++proc)
    for (int k = 0; k < kKeys; ++k)
      EXPECT_EQ(base::ReadIniString(p, "s" + std::to_string(proc), "k" + std::to_string(k)), std::to_string(k));
}

// Another program (an editor, say) that rewrites the file in place, keeping its size and inode.
TEST(Ini, AnInPlaceEditOfTheSameSizeIsSeenByTheNextRead) {
  zvtest::TempDir dir;
  dir.Write("s.ini", "[s]\nk=aaaa\n");
  const auto p = dir.File("s.ini");
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "aaaa");
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "aaaa");
  const int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "bbbb", 4, 6), 4);
  ::close(fd);
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "bbbb");
}

TEST(Ini, AnOverlongLineIsIgnoredAndTheRestIsRead) {
  zvtest::TempDir dir;
  dir.Write("s.ini", "[s]\nhuge=" + std::string(100'000, 'x') + "\nk=v\n");
  const auto p = dir.File("s.ini");
  EXPECT_EQ(base::ReadIniString(p, "s", "huge", "none", 200'000), "none");
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "v");
  ASSERT_TRUE(base::WriteIniString(p, "s", "k", "w"));
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "w");
}

// Each parse of a damaged file logs what it ignored: the count of those lines is the count of parses.
TEST(Ini, UnchangedTextIsParsedOnceAndAChangedFileAgain) {
  zvtest::TempDir dir;
  base::CreateLoggerAt(dir.File("test.log"), {.echo_stdout = false});
  dir.Write("s.ini", "[s]\nhuge=" + std::string(100'000, 'x') + "\nk=v\n");
  const auto p = dir.File("s.ini");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(base::ReadIniString(p, "s", "k"), "v");
  dir.Write("s.ini", "[s]\nhuge=" + std::string(100'000, 'x') + "\nk=w\n");
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "w");
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "w");
  base::DestroyLoggerForTesting();
  const std::string log = zvtest::ReadFileBytes(dir.File("test.log"));
  size_t parses = 0;
  for (size_t at = log.find("is ignored"); at != std::string::npos; at = log.find("is ignored", at + 1)) ++parses;
  EXPECT_EQ(parses, 2u) << log;
}

TEST(Ini, OnlyTheBeginningOfAnOversizedFileIsReadAndItIsNeverWritten) {
  zvtest::TempDir dir;
  std::string text = "[s]\nfirst=1\n";
  while (text.size() < (5u << 20)) text += "pad" + std::to_string(text.size()) + "=" + std::string(60'000, 'p') + "\n";
  text += "last=2\n";
  dir.Write("s.ini", text);
  const auto p = dir.File("s.ini");
  EXPECT_EQ(base::ReadIniString(p, "s", "first"), "1");
  EXPECT_EQ(base::ReadIniString(p, "s", "last", "none"), "none");
  // Writing back the part that was read would lose the rest.
  EXPECT_FALSE(base::WriteIniString(p, "s", "first", "3"));
  EXPECT_EQ(zvtest::ReadFileBytes(p), text);
}

}  // namespace

namespace {

std::vector<std::string> FilesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A settings file holding bytes no settings text holds is not written into: it is moved aside whole,
// the log names it and its copy, and the write starts a new file that holds only what was written.
TEST(Ini, ADamagedFileIsMovedAsideAndANewOneStarted) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t offset;  // of the first byte that is not settings text
  } cases[] = {
      {"junk after settings", std::string("[General Settings]\nID=7\n\0\x01\x02\xFF\xFE", 29), 24},
      {"a binary file", std::string("\x7F" "ELF\x02\x01\x01\0", 8), 0},
      {"utf-8 with its mark", std::string("\xEF\xBB\xBF\xFF\xFE\xFF\xFE\x03", 8), 4},
      {"utf-16 with a NUL unit", std::string("\xFF\xFE[\0s\0]\0\n\0\0\0k\0", 14), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    base::CreateLoggerAt(dir.File("test.log"), {.echo_stdout = false});
    dir.Write("ZAVSettings.ini", c.bytes);
    const std::string p = dir.File("ZAVSettings.ini");
    // A read of the damaged file says so once, however often it is read.
    for (int i = 0; i < 3; ++i) base::ReadIniString(p, "General Settings", "ID");
    ASSERT_TRUE(base::WriteIniString(p, "General Settings", "UsbRedirect", "0"));
    ASSERT_TRUE(base::WriteIniString(p, "General Settings", "debug_viewer", "1"));
    base::DestroyLoggerForTesting();

    EXPECT_EQ(zvtest::ReadFileBytes(p), "[General Settings]\nUsbRedirect=0\ndebug_viewer=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto aside = FilesStartingWith(dir.path(), "ZAVSettings.ini.damaged-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(zvtest::ReadFileBytes(dir.File(aside[0])), c.bytes);  // nothing of it is lost
    const std::string log = zvtest::ReadFileBytes(dir.File("test.log"));
    const std::string at = "at offset " + std::to_string(c.offset);
    EXPECT_NE(log.find("INI : " + p + " is damaged: byte"), std::string::npos) << log;
    EXPECT_EQ(log.find("it is set aside at its next change"), log.rfind("it is set aside at its next change")) << log;
    EXPECT_NE(log.find(at + " is not settings text): moved aside as " + dir.File(aside[0]) + "; a new file is started"),
              std::string::npos)
        << log;
  }
}

// A second damage the same second keeps the first copy; the product's own values never look like damage.
TEST(Ini, EveryDamagedCopyIsKeptAndWrittenValuesNeverLookDamaged) {
  zvtest::TempDir dir;
  const std::string p = dir.File("s.ini");
  for (int i = 0; i < 2; ++i) {
    dir.Write("s.ini", std::string("junk\0", 5) + std::to_string(i));
    ASSERT_TRUE(base::WriteIniString(p, "s", "k", "v"));
  }
  const auto aside = FilesStartingWith(dir.path(), "s.ini.damaged-");
  ASSERT_EQ(aside.size(), 2u);
  std::set<std::string> kept;
  for (const auto& name : aside) kept.insert(zvtest::ReadFileBytes(dir.File(name)));
  EXPECT_EQ(kept, (std::set<std::string>{std::string("junk\0" "0", 6), std::string("junk\0" "1", 6)}));

  ASSERT_TRUE(base::WriteIniString(p, "s", "odd", "a\x01" "b\x7F" "c\td"));
  ASSERT_TRUE(base::WriteIniString(p, "s", "k", "w"));
  EXPECT_EQ(base::ReadIniString(p, "s", "odd"), "a b c\td");
  EXPECT_EQ(base::ReadIniString(p, "s", "k"), "w");
  EXPECT_EQ(FilesStartingWith(dir.path(), "s.ini.damaged-").size(), 2u);
}

}  // namespace
