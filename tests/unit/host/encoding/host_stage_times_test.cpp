#include "host/encoding/host_stage_times.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> DataLines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(zvtest::ReadFileBytes(path));
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}

// Drives the three threads' calls in a given order and returns the lines the sender wrote.
struct Step {
  enum Kind { kCapture, kEncode, kSend } kind;
  int64_t a, b;
};

std::vector<std::string> RunSteps(const std::vector<Step>& steps) {
  zvtest::TempDir dir;
  const std::string path = dir.File("host.txt");
  {
    host::HostStageTimes t(timing::StageTimesFile::Open(path, host::HostStageTimes::kColumns));
    for (const auto& s : steps) {
      switch (s.kind) {
        case Step::kCapture: t.OnCaptured(s.a, s.b); break;
        case Step::kEncode: t.OnEncoded(s.a, s.b); break;
        case Step::kSend: t.OnSent(s.a, s.b, 1000 + s.a, 5000 + s.a); break;
      }
    }
  }
  return DataLines(path);
}

TEST(HostStageTimes, EachSentFrameCarriesTheCaptureAndEncodeOfItsOwnImage) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> lines;  // pts capture_start capture encode send bytes sent
  };
  const Case cases[] = {
      {"one frame through the pipeline",
       {{Step::kCapture, 100, 7}, {Step::kEncode, 1, 20}, {Step::kSend, 1, 3}},
       {"1 100 7 20 3 1001 5001"}},
      // The next image is grabbed while the previous one is encoded and sent.
      {"capture of the next image overlaps the send",
       {{Step::kCapture, 100, 7}, {Step::kEncode, 1, 20}, {Step::kCapture, 130, 8}, {Step::kSend, 1, 3},
        {Step::kEncode, 2, 21}, {Step::kSend, 2, 4}},
       {"1 100 7 20 3 1001 5001", "2 130 8 21 4 1002 5002"}},
      {"a frame sent that was never seen encoding", {{Step::kSend, 5, 3}}, {"5 -1 -1 -1 3 1005 5005"}},
      {"a frame left too far behind is not mistaken for a newer one",
       {{Step::kCapture, 100, 7}, {Step::kEncode, 1, 20}, {Step::kCapture, 200, 9}, {Step::kEncode, 9, 22},
        {Step::kSend, 1, 3}, {Step::kSend, 9, 4}},
       {"1 -1 -1 -1 3 1001 5001", "9 200 9 22 4 1009 5009"}},
      {"packets of one frame: the last one's encode time counts",
       {{Step::kCapture, 100, 7}, {Step::kEncode, 3, 10}, {Step::kEncode, 3, 15}, {Step::kSend, 3, 2}},
       {"3 100 7 15 2 1003 5003"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunSteps(c.steps), c.lines) << c.what;
}

TEST(HostStageTimes, OffWhenTheSettingsNameNoFile) {
  zvtest::TempDir dir;
  dir.Write("ZAVSettings.ini", "[Advanced Settings]\nHostHW=0\n");
  EXPECT_EQ(host::HostStageTimes::FromSettings(dir.File("ZAVSettings.ini")), nullptr);
  dir.Write("ZAVSettings.ini", "[Advanced Settings]\nStageTimesFile=" + dir.File("h.txt") + "\n");
  EXPECT_NE(host::HostStageTimes::FromSettings(dir.File("ZAVSettings.ini")), nullptr);
}

}  // namespace
