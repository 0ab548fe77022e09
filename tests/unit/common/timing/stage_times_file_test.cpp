#include "common/timing/stage_times_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "base/ini.h"
#include "base/process_exit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(StageTimesFile, OffUnlessTheSettingNamesAFile) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  struct Case {
    const char* what;
    const char* ini_text;  // null: no settings file at all
    bool on;
  };
  const std::string target = dir.File("stages.txt");
  const std::string with_key = "[Advanced Settings]\nStageTimesFile=" + target + "\n";
  const std::string other_section = "[General Settings]\nStageTimesFile=" + target + "\n";
  const Case cases[] = {
      {"no settings file", nullptr, false},
      {"section without the key", "[Advanced Settings]\nHostHW=1\n", false},
      {"empty value", "[Advanced Settings]\nStageTimesFile=\n", false},
      {"key in another section", other_section.c_str(), false},
      {"key set", with_key.c_str(), true},
  };
  for (const auto& c : cases) {
    std::remove(ini.c_str());
    std::remove(target.c_str());
    if (c.ini_text) dir.Write("ZAVSettings.ini", c.ini_text);
    auto file = timing::StageTimesFile::OpenFromSettings(ini, "a b");
    EXPECT_EQ(file != nullptr, c.on) << c.what;
    file.reset();
    EXPECT_EQ(access(target.c_str(), F_OK) == 0, c.on) << c.what;
  }
}

TEST(StageTimesFile, HeaderThenOneLinePerAddInOrder) {
  zvtest::TempDir dir;
  const std::string path = dir.File("s.txt");
  {
    auto file = timing::StageTimesFile::Open(path, "pts capture_us bytes");
    ASSERT_NE(file, nullptr);
    file->Add({1, 250, 12000});
    file->Add({2, -1, 0});
    file->Add({3, INT64_MAX, INT64_MIN});
    file->Flush();
    EXPECT_EQ(Lines(zvtest::ReadFileBytes(path)),
              (std::vector<std::string>{"# pts capture_us bytes", "1 250 12000", "2 -1 0",
                                        "3 9223372036854775807 -9223372036854775808"}));
  }
}

TEST(StageTimesFile, LinesPastTheBufferAndFromManyThreadsAllReachTheFileAtClose) {
  zvtest::TempDir dir;
  const std::string path = dir.File("s.txt");
  constexpr int kThreads = 4, kPerThread = 3000;  // well past kFlushBytes: the flusher runs meanwhile
  {
    auto file = timing::StageTimesFile::Open(path, "thread n");
    ASSERT_NE(file, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) file->Add({t, i});
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(file->lines_dropped(), 0);
  }
  const auto lines = Lines(zvtest::ReadFileBytes(path));
  ASSERT_EQ(lines.size(), 1u + kThreads * kPerThread);
  std::map<int, int> next;  // each thread's lines arrive whole and in its own order
  for (size_t i = 1; i < lines.size(); ++i) {
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d", &t, &n), 2) << lines[i];
    EXPECT_EQ(n, next[t]++) << "thread " << t;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
}

TEST(StageTimesFile, UnwritablePathGivesNoWriter) {
  zvtest::TempDir dir;
  EXPECT_EQ(timing::StageTimesFile::Open(dir.File("missing-folder/s.txt"), "x"), nullptr);
}

TEST(StageTimesFile, NowUsIsTheMonotonicClockInMicroseconds) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t before = static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
  const int64_t now = timing::StageTimesFile::NowUs();
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t after = static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace

namespace {

// The programs end through ProcessExit without unwinding; lines still in memory must reach the file.
TEST(StageTimesFile, LinesInMemoryReachTheFileWhenTheProcessExits) {
  zvtest::TempDir dir;
  const std::string path = dir.File("s.txt");
  auto file = timing::StageTimesFile::Open(path, "n");
  ASSERT_NE(file, nullptr);
  file->Add({41});
  file->Add({42});
  base::ProcessExit::RunBeforeExit();  // what Exit does before the process goes
  EXPECT_EQ(Lines(zvtest::ReadFileBytes(path)), (std::vector<std::string>{"# n", "41", "42"}));
}

}  // namespace
