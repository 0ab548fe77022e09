#include "viewer/transfer/recording_paths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/unit/host/input/log_capture.h"

namespace viewer {
namespace {

std::tm At(int year, int mon, int day, int h, int m, int s) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

TEST(RecordingPaths, FileNames) {
  struct Case {
    std::string description;
    int monitor;
    std::string monitor_name;
    std::string want;
  };
  const std::string long_desc = std::string(130, 'a') + ":/" + std::string(10, 'b') + "*";
  const Case cases[] = {
      {"Office/PC", 0, "", "Recording_Office_PC -121226_143015.mp4"},
      {"a\\b:c?d\"e<f>g|h*i", 0, "", "Recording_a_b_c_d_e_f_g_h_i -121226_143015.mp4"},
      {"Office", 2, "DISPLAY2", "Recording_Office - Monitor 2 -DISPLAY2121226_143015.mp4"},
      {long_desc, 0, "", "Recording_" + std::string(130, 'a') + "__" + std::string(10, 'b') + "_ -121226_143015.mp4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecordingFileName(c.description, c.monitor, c.monitor_name, At(2026, 12, 12, 14, 30, 15)), c.want);
}

TEST(RecordingPaths, FolderRule) {
  struct Case {
    const char* name;
    std::string configured;
    bool exists, creatable, web;
    std::string want;
    bool fell_back;
    bool box;  // the user is told: only a folder they chose failed
  };
  const Case cases[] = {
      {"existing folder", "/home/u/Rec/", true, false, false, "/home/u/Rec/", false, false},
      {"created with its parents", "/home/u/New/Rec", false, true, false, "/home/u/New/Rec/", false, false},
      {"cannot be created", "/media/gone/Rec/", false, false, false, "/home/u/Documents/Zovizuvo/", true, true},
      {"none chosen", "", false, true, false, "/home/u/Documents/Zovizuvo/", true, false},
      {"the root", "/", true, true, false, "/home/u/Documents/Zovizuvo/", true, true},
      {"program folder", "/usr/Rec/", true, true, false, "/home/u/Documents/Zovizuvo/", true, true},
      {"program folder, other", "/opt/Rec/", true, true, false, "/home/u/Documents/Zovizuvo/", true, true},
      {"web launch", "/home/u/Rec/", true, true, true, "/home/u/Documents/Zovizuvo/", true, false},
  };
  for (const auto& c : cases) {
    std::set<std::string> created;
    FolderFacts f;
    f.documents = "/home/u/Documents";
    f.web_launch = c.web;
    f.is_directory = [&](const std::string&) { return c.exists; };
    f.create_directories = [&](const std::string& p) {
      created.insert(p);
      return c.creatable || p.rfind("/home/u/Documents", 0) == 0;
    };
    const FolderChoice got = ChooseRecordingFolder(c.configured, f);
    EXPECT_EQ(got.folder, c.want) << c.name;
    EXPECT_EQ(got.fell_back, c.fell_back) << c.name;
    EXPECT_EQ(got.show_box, c.box) << c.name;
    if (c.box) {
      f.box_shown_before = true;
      EXPECT_FALSE(ChooseRecordingFolder(c.configured, f).show_box) << c.name << ": the box is shown once";
    }
  }
}

// Documents/Zovizuvo itself cannot be made: the log names why, as the system would.
TEST(RecordingPaths, AFallbackFolderThatCannotBeMadeIsLoggedWithItsReason) {
  struct Case {
    bool file_in_the_way;
    std::string reason, code;
  };
  const Case cases[] = {
      {true, "ZAV::ERROR_ALREADY_EXISTS for recording save", "Unable to create directory to create  error code 183 "},
      {false, "ZAV::ERROR_PATH_NOT_FOUND for recording save", "Unable to create directory to create  error code 3 "},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    FolderFacts f;
    f.documents = "/home/u/Documents";
    f.is_directory = [](const std::string&) { return false; };
    f.create_directories = [](const std::string&) { return false; };
    f.exists = [&](const std::string& p) { return c.file_in_the_way && p == "/home/u/Documents/Zovizuvo/"; };
    EXPECT_EQ(ChooseRecordingFolder("", f).folder, "/home/u/Documents/Zovizuvo/");
    EXPECT_EQ(log.Count(c.reason), 1u) << c.reason;
    EXPECT_EQ(log.Count(c.code), 1u) << c.code;
  }
}

TEST(RecordingPaths, DiskSpaceWatchStopsAtFortyMebibytes) {
  constexpr int64_t kMiB = 1024 * 1024;
  struct Case {
    int64_t free_mib;
    bool stops;
  };
  for (const Case& c : {Case{41, false}, Case{40, true}, Case{0, true}}) {
    base::FakeClock clock(0, true);
    int checks = 0, boxes = 0;
    int64_t changed_at = -1;
    DiskSpaceWatch w;
    w.clock = &clock;
    w.is_directory = [](const std::string&) { return true; };
    // Plenty of space for the first minute, then the case's amount.
    w.free_bytes = [&](const std::string&) {
      ++checks;
      if (clock.NowMs() < 60'000) return 1000 * kMiB;
      if (changed_at < 0) changed_at = clock.NowMs();
      return c.free_mib * kMiB;
    };
    w.recording = [&] { return clock.NowMs() < 300'000 && boxes == 0; };
    w.on_disk_full = [&] { ++boxes; };
    const int64_t start = clock.NowMs();
    EXPECT_EQ(w.CheckDiskSpaceForRec("/rec/"), c.stops) << c.free_mib;
    EXPECT_EQ(boxes, c.stops ? 1 : 0) << c.free_mib;
    if (c.stops) {
      EXPECT_LE(clock.NowMs() - changed_at, 10'000) << c.free_mib;  // within 10 s of the change
    } else {
      EXPECT_GE(clock.NowMs() - start, 300'000);
    }
  }
}

TEST(RecordingPaths, RefusedFolders) {
  for (const char* f : {"/", "//", "/usr", "/usr/local/Rec", "/bin/", "/opt/x"}) EXPECT_TRUE(IsRefusedRecordingFolder(f)) << f;
  for (const char* f : {"/home/u/Rec", "/usrdata/Rec", "/tmp/x"}) EXPECT_FALSE(IsRefusedRecordingFolder(f)) << f;
}

}  // namespace
}  // namespace viewer
