#include "base/logger.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <regex>

#include "base/log_files.h"
#include "base/process_exit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

base::ZAVLogger::Options Quiet(const std::string& path) {
  base::ZAVLogger::Options o;
  o.path = path;
  o.echo_stdout = false;
  return o;
}

TEST(Logger, LineFormatIsTimestampSeparatorTextCrlf) {
  zvtest::TempDir dir;
  {
    base::ZAVLogger log(Quiet(dir.File("a.txt")));
    log.Log(0, "MONITOR : %d%% of %s", 50, "screen");
  }
  std::string text = dir.Read("a.txt");
  std::regex re(R"(^\d{1,2}/\d{1,2}/\d{4}  \d{1,2}:\d{1,2}:\d{1,2}:\d{1,3} : MONITOR : 50% of screen\r\n$)");
  EXPECT_TRUE(std::regex_match(text, re)) << text;
}

TEST(Logger, TimestampHasNoLeadingZeros) {
  std::string ts = base::ZAVLogger::MakeLogTimestamp();
  std::regex re(R"(^([1-9]\d?)/([1-9]\d?)/(\d{4})  (0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d?):(0|[1-9]\d{0,2})$)");
  EXPECT_TRUE(std::regex_match(ts, re)) << ts;
}

TEST(Logger, QueueHoldsAThousandLinesAndDropsTheNext) {
  zvtest::TempDir dir;
  auto o = Quiet(dir.File("q.txt"));
  o.start_writer = false;
  base::ZAVLogger log(o);
  for (int i = 1; i <= 999; ++i) ASSERT_TRUE(log.QueueText("line " + std::to_string(i)));
  EXPECT_TRUE(log.QueueText("line 1000"));   // the 1000th is accepted
  EXPECT_FALSE(log.QueueText("line 1001"));  // the 1001st is dropped
  EXPECT_EQ(log.QueuedCount(), 1000u);
  log.StartWriter();
  log.Flush();
  auto lines = Lines(dir.Read("q.txt"));
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_NE(lines.front().find(" : line 1"), std::string::npos);
  EXPECT_NE(lines.back().find(" : line 1000"), std::string::npos);
}

TEST(Logger, TextIsCutAt2047Bytes) {
  zvtest::TempDir dir;
  base::ZAVLogger log(Quiet(dir.File("c.txt")));
  std::string long_text(3000, 'x');
  log.Log(0, "%s", long_text.c_str());
  log.Flush();
  auto lines = Lines(dir.Read("c.txt"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(lines[0].find(" : ") + 3), std::string(2047, 'x'));
}

TEST(Logger, PercentInArgumentsIsWrittenAsText) {
  zvtest::TempDir dir;
  base::ZAVLogger log(Quiet(dir.File("p.txt")));
  log.Log(0, "name %s", "100%d %s");
  log.Flush();
  EXPECT_NE(dir.Read("p.txt").find(" : name 100%d %s\r\n"), std::string::npos);
}

TEST(Logger, AFileJustOverTheLimitShrinksToItsTailWithWholeLines) {
  struct Case {
    uint64_t limit;
    bool host;
  } cases[] = {{base::ZAVLogger::kViewerSizeLimit, false}, {base::ZAVLogger::kHostSizeLimit, true}};
  for (const auto& c : cases) {
    zvtest::TempDir dir;
    // Numbered lines of 100 bytes each, one byte over the limit in all.
    std::string big;
    for (int i = 0; big.size() + 100 <= c.limit; ++i) {
      std::string line = std::to_string(100000000 + i).substr(1) + std::string(90, '0') + "\r\n";
      big += line;
    }
    big.append(c.limit + 1 - big.size() - 2, 'y');
    big += "\r\n";
    ASSERT_EQ(big.size(), c.limit + 1);
    dir.Write("big.txt", big);
    auto o = Quiet(dir.File("big.txt"));
    o.size_limit = c.limit;
    {
      base::ZAVLogger log(o);
      log.QueueText("after the cut");
    }
    std::string text = dir.Read("big.txt");
    EXPECT_LE(text.size(), base::ZAVLogger::kTailKept + 200) << c.host;
    EXPECT_GT(text.size(), base::ZAVLogger::kTailKept - 200) << c.host;
    // Starts at a line start, keeps the old final line whole, then the new line.
    EXPECT_TRUE(text.size() >= 8 && std::isdigit(static_cast<unsigned char>(text[0])) && text[8] == '0') << c.host;
    std::string old_tail = big.substr(big.size() - 200);
    EXPECT_NE(text.find(old_tail), std::string::npos) << c.host;
    EXPECT_NE(text.find(" : after the cut\r\n"), std::string::npos) << c.host;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
}

TEST(Logger, FileUnderTheLimitIsAppendedTo) {
  zvtest::TempDir dir;
  dir.Write("l.txt", "old line\r\n");
  {
    base::ZAVLogger log(Quiet(dir.File("l.txt")));
    log.QueueText("new line");
  }
  auto lines = Lines(dir.Read("l.txt"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "old line");
}

// Only a file larger than the limit is cut: one at the limit itself is appended to as it is.
TEST(Logger, TheCutStartsOnlyPastTheLimit) {
  constexpr uint64_t kLimit = 4096, kTail = 1024;
  struct Case {
    uint64_t size;
    bool cut;
  } cases[] = {{kLimit - 1, false}, {kLimit, false}, {kLimit + 1, true}};
  for (const auto& c : cases) {
    zvtest::TempDir dir;
    std::string old(c.size - 2, 'x');
    old += "\r\n";
    dir.Write("l.txt", old);
    auto o = Quiet(dir.File("l.txt"));
    o.size_limit = kLimit;
    o.tail_kept = kTail;
    {
      base::ZAVLogger log(o);
      log.QueueText("new line");
    }
    const std::string text = dir.Read("l.txt");
    if (c.cut) {
      EXPECT_LT(text.size(), kTail + 100) << c.size;
    } else {
      EXPECT_TRUE(text.compare(0, old.size(), old) == 0) << c.size;
      EXPECT_GT(text.size(), old.size()) << c.size;
    }
    EXPECT_NE(text.find(" : new line\r\n"), std::string::npos) << c.size;
  }
}

// A logger that cannot write says why on standard output, once, when its writer starts.
TEST(Logger, OpenFailureIsNamedOnStandardOutput) {
  zvtest::TempDir dir;
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"", "Error::ZAVLogger:  file_name_=null\n"},
      {dir.File("no-such-folder/l.txt"), "Error::ZAVLogger:CreateFile() error=" + std::to_string(ENOENT) + "\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    {
      base::ZAVLogger log(Quiet(c.path));
      log.Flush();
    }
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.path;
  }
}

// A log that cannot be written (a full disk, a file-size limit) is said once on standard error, not
// per line; once it can be written again the log says how many lines it lost, and the next failure is
// said again.
TEST(Logger, AnUnwritableLogIsSaidOnceAndItsLossIsNotedWhenItRecovers) {
  zvtest::TempDir dir;
  // The log's folder is on a full disk: the file's writes all fail with ENOSPC.
  const std::string full = dir.File("ZovizuvoViewer_Host.txt");
  ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
  testing::internal::CaptureStderr();
  {
    base::ZAVLogger log(Quiet(full));
    for (int i = 0; i < 300; ++i) log.Log(0, "line %d", i);
    log.Flush();
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "Error::ZAVLogger:WriteFile() error=" + std::to_string(ENOSPC) + " (" + std::strerror(ENOSPC) +
                      "): " + full + " is not written; its lines are lost until it can be written again\n");

  // A file-size limit, in a child, lifted after 20 lines were refused. Its standard error is a pipe:
  // the limit holds for every file the child writes.
  const std::string path = dir.File("limited.txt");
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::signal(SIGXFSZ, SIG_IGN);
    {
      base::ZAVLogger log(Quiet(path));
      log.Log(0, "first");
      log.Flush();
      struct rlimit lim{};
      ::getrlimit(RLIMIT_FSIZE, &lim);
      struct rlimit small = lim;
      small.rlim_cur = static_cast<rlim_t>(zvtest::ReadFileBytes(path).size());
      ::setrlimit(RLIMIT_FSIZE, &small);
      for (int i = 0; i < 20; ++i) log.Log(0, "refused %d", i);
      log.Flush();
      ::setrlimit(RLIMIT_FSIZE, &lim);
      log.Log(0, "after");
      log.Flush();
      ::setrlimit(RLIMIT_FSIZE, &small);
      log.Log(0, "refused again");
      log.Flush();
    }
    ::_exit(0);
  }
  ::close(err[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  std::string told;
  char buf[4096];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) told.append(buf, static_cast<size_t>(n));
  ::close(err[0]);
  const auto lines = Lines(zvtest::ReadFileBytes(path));
  ASSERT_EQ(lines.size(), 3u) << zvtest::ReadFileBytes(path);
  EXPECT_NE(lines[0].find(" : first"), std::string::npos);
  EXPECT_NE(lines[1].find(" : ZAV : LOG : 20 lines were lost: the log could not be written (error " +
                          std::to_string(EFBIG) + ", " + std::strerror(EFBIG) + ")"),
            std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" : after"), std::string::npos);
  const std::string report = "Error::ZAVLogger:WriteFile() error=" + std::to_string(EFBIG) + " (" + std::strerror(EFBIG) +
                             "): " + path + " is not written; its lines are lost until it can be written again\n";
  EXPECT_EQ(told, report + "Error::ZAVLogger: " + path + " is written again; 20 lines were lost\n" + report);
}

TEST(Logger, WriteLogBeforeCreateDoesNothingAndQueuedLinesSurviveExit) {
  zvtest::TempDir dir;
  struct Case {
    const char* name;
    void (*finish)();
  } cases[] = {
      {"ProcessExit", [] { base::ProcessExit::Exit(3); }},
      {"return from main", [] { std::exit(0); }},
  };
  for (const auto& c : cases) {
    const std::string path = dir.File(std::string(c.name) + ".txt");
    pid_t pid = ::fork();
    if (pid == 0) {
      base::DestroyLoggerForTesting();
      WriteLog(0, "before the logger");
      base::LoggerConfig cfg;
      cfg.echo_stdout = false;
      base::CreateLoggerAt(path, cfg);
      for (int i = 0; i < 200; ++i) WriteLog(0, "line %d", i);
      c.finish();
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto lines = Lines(zvtest::ReadFileBytes(path));
    ASSERT_EQ(lines.size(), 200u) << c.name;
    EXPECT_NE(lines.back().find(" : line 199"), std::string::npos) << c.name;
  }
}

// Tests replace the process logger while threads they started may still hold the old one: those threads
// must find it retired (their lines dropped), not freed.
TEST(Logger, ALoggerRemovedWhileHeldIsRetiredNotFreed) {
  zvtest::TempDir dir;
  base::DestroyLoggerForTesting();
  base::LoggerConfig cfg;
  cfg.echo_stdout = false;
  base::CreateLoggerAt(dir.File("first.txt"), cfg);
  WriteLog(0, "kept");
  base::ZAVLogger* held = base::GetLogger();
  base::DestroyLoggerForTesting();
  EXPECT_EQ(base::GetLogger(), nullptr);
  EXPECT_FALSE(held->QueueText("after the test"));
  held->Flush();
  base::CreateLoggerAt(dir.File("second.txt"), cfg);
  WriteLog(0, "next test");
  base::GetLogger()->Flush();
  const auto first = Lines(zvtest::ReadFileBytes(dir.File("first.txt")));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find(" : kept"), std::string::npos);
  EXPECT_NE(zvtest::ReadFileBytes(dir.File("second.txt")).find(" : next test"), std::string::npos);
  base::DestroyLoggerForTesting();
}

}  // namespace

// A program that names its logs after what it serves makes a new file per name: the oldest of the
// family go once there are more than the kept number; the file about to be opened, other files and
// links are never touched.
TEST(PruneLogFiles, DropsTheOldestOfTheFamilyOnly) {
  zvtest::TempDir dir;
  const std::vector<std::string> family = {"ZovizuvoViewer_a.txt", "ZovizuvoViewer_b.txt", "ZovizuvoViewer_c.txt",
                                           "ZovizuvoViewer_d.txt", "ZovizuvoViewer_e.txt"};
  for (size_t i = 0; i < family.size(); ++i) {
    dir.Write(family[i], "log");
    const timespec times[2] = {{static_cast<time_t>(1'000'000 + i), 0}, {static_cast<time_t>(1'000'000 + i), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(family[i]).c_str(), times, 0), 0);
  }
  dir.Write("ZovizuvoUSBViewer_a.txt", "other family");
  dir.Write("ZovizuvoViewer_a.ini", "other suffix");
  dir.Write("outside.txt", "linked to");
  ASSERT_EQ(::symlink(dir.File("outside.txt").c_str(), dir.File("ZovizuvoViewer_link.txt").c_str()), 0);
  // "a" is the oldest but is the log about to be opened: b and c go, d and e stay beside it.
  EXPECT_EQ(base::PruneLogFiles(dir.path(), "ZovizuvoViewer_", ".txt", 2, "ZovizuvoViewer_a.txt"), 2u);
  for (const auto& [name, kept] : std::vector<std::pair<std::string, bool>>{
           {"ZovizuvoViewer_a.txt", true}, {"ZovizuvoViewer_b.txt", false}, {"ZovizuvoViewer_c.txt", false},
           {"ZovizuvoViewer_d.txt", true}, {"ZovizuvoViewer_e.txt", true}, {"ZovizuvoUSBViewer_a.txt", true},
           {"ZovizuvoViewer_a.ini", true}, {"outside.txt", true}, {"ZovizuvoViewer_link.txt", true}})
    EXPECT_EQ(::access(dir.File(name).c_str(), F_OK) == 0, kept) << name;
  // Within the number, nothing goes.
  EXPECT_EQ(base::PruneLogFiles(dir.path(), "ZovizuvoViewer_", ".txt", 2, "ZovizuvoViewer_a.txt"), 0u);
  EXPECT_EQ(base::PruneLogFiles(dir.File("missing"), "ZovizuvoViewer_", ".txt", 0, ""), 0u);
}
