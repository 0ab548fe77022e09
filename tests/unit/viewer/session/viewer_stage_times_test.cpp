#include "viewer/ports/viewer_stage_times.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/protocol/fake_channels.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "tests/unit/viewer/session/host_script.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

std::vector<std::vector<int64_t>> Rows(const std::string& path) {
  std::vector<std::vector<int64_t>> rows;
  std::istringstream in(zvtest::ReadFileBytes(path));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<int64_t> row;
    for (int64_t v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// The calls of the reader, the decode thread and the window thread in one order; the lines the
// object writes.
struct Call {
  enum Kind { kReceive, kDecodeStart, kDecode, kCopy, kPaint } kind;
  int64_t a = 0, b = 0;
};

TEST(ViewerStageTimes, AFrameIsWrittenWhenPaintedOrWhenANewerPictureReplacesIt) {
  struct Case {
    const char* what;
    std::vector<Call> calls;
    // recv_start receive bytes decode copy paint present shown
    std::vector<std::vector<int64_t>> rows;
  };
  const Case cases[] = {
      {"received, decoded, copied, painted",
       {{Call::kReceive, 100, 5}, {Call::kDecodeStart}, {Call::kDecode, 9}, {Call::kCopy, 2, 120}, {Call::kPaint, 3, 130}},
       {{100, 5, 1000, 9, 2, 3, 5, 130}}},
      {"two copies before one paint: the first was never seen",
       {{Call::kReceive, 100, 5}, {Call::kDecodeStart}, {Call::kDecode, 9}, {Call::kCopy, 2, 120},
        {Call::kReceive, 140, 6}, {Call::kDecodeStart}, {Call::kDecode, 8}, {Call::kCopy, 1, 160},
        {Call::kPaint, 3, 170}},
       {{100, 5, 1000, 9, 2, -1, -1, 120}, {140, 6, 1000, 8, 1, 3, 4, 170}}},
      {"a frame that gave no picture is written when the next starts decoding",
       {{Call::kReceive, 100, 5}, {Call::kDecodeStart}, {Call::kReceive, 140, 6}, {Call::kDecodeStart},
        {Call::kDecode, 8}, {Call::kCopy, 1, 160}, {Call::kPaint, 3, 170}},
       {{100, 5, 1000, -1, -1, -1, -1, -1}, {140, 6, 1000, 8, 1, 3, 4, 170}}},
      {"frames read while the decoder is busy keep their own read times",
       {{Call::kReceive, 100, 5}, {Call::kReceive, 110, 4}, {Call::kReceive, 120, 3}, {Call::kDecodeStart},
        {Call::kDecode, 9}, {Call::kDecodeStart}, {Call::kDecode, 8}, {Call::kCopy, 1, 140}, {Call::kPaint, 3, 150}},
       // the first decoded but not drawn (its successor waited), the third never decoded
       {{100, 5, 1000, 9, -1, -1, -1, -1}, {110, 4, 1000, 8, 1, 3, 4, 150}, {120, 3, 1000, -1, -1, -1, -1, -1}}},
      {"a repaint with no new picture writes nothing more",
       {{Call::kReceive, 100, 5}, {Call::kDecodeStart}, {Call::kDecode, 9}, {Call::kCopy, 2, 120},
        {Call::kPaint, 3, 130}, {Call::kPaint, 4, 200}},
       {{100, 5, 1000, 9, 2, 3, 5, 130}}},
      {"the next frame arrives before the paint of the last one",
       {{Call::kReceive, 100, 5}, {Call::kDecodeStart}, {Call::kDecode, 9}, {Call::kCopy, 2, 120},
        {Call::kReceive, 140, 6}, {Call::kPaint, 3, 150}, {Call::kDecodeStart}, {Call::kDecode, 8},
        {Call::kCopy, 1, 160}},
       // the second is still waiting for its paint when the object goes: written unpainted
       {{100, 5, 1000, 9, 2, 3, 5, 150}, {140, 6, 1000, 8, 1, -1, -1, 160}}},
  };
  for (const auto& c : cases) {
    zvtest::TempDir dir;
    const std::string path = dir.File("viewer.txt");
    {
      ViewerStageTimes t(timing::StageTimesFile::Open(path, ViewerStageTimes::kColumns));
      for (const auto& call : c.calls) {
        switch (call.kind) {
          case Call::kReceive: t.OnReceived(call.a, call.b, 1000); break;
          case Call::kDecodeStart: t.OnDecodeStart(); break;
          case Call::kDecode: t.OnDecoded(call.a); break;
          case Call::kCopy: t.OnCopied(call.a, call.b); break;
          case Call::kPaint: t.OnPainted(call.a, call.b); break;
        }
      }
    }
    EXPECT_EQ(Rows(path), c.rows) << c.what;
  }
}

TEST(ViewerStageTimes, InactiveUnlessTheSettingsNameAFile) {
  zvtest::TempDir dir;
  dir.Write("ZAVSettings.ini", "[Network Settings]\nEnableLan=1\n");
  EXPECT_EQ(ViewerStageTimes::InstallFromSettings(dir.File("ZAVSettings.ini")), nullptr);
  EXPECT_EQ(ViewerStageTimes::Active(), nullptr);
  dir.Write("ZAVSettings.ini", "[Advanced Settings]\nStageTimesFile=" + dir.File("v.txt") + "\n");
  {
    auto installed = ViewerStageTimes::InstallFromSettings(dir.File("ZAVSettings.ini"));
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(ViewerStageTimes::Active(), installed.get());
  }
  EXPECT_EQ(ViewerStageTimes::Active(), nullptr);
}

// Frames read from the LAN socket and decoded by the handler each leave one line with their size and
// the times of their read, decode and copy into the video bitmap.
TEST(ViewerStageTimes, FramesReceivedOverTheLanEachLeaveALine) {
  constexpr int kW = 320, kH = 240, kFrames = 6;
  zvtest::TempDir dir;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), kW, kH, kFrames);
  dir.Write("ZAVSettings.ini", "[Advanced Settings]\nStageTimesFile=" + dir.File("v.txt") + "\n");
  const int64_t before_us = ViewerStageTimes::NowUs();
  {
    auto installed = ViewerStageTimes::InstallFromSettings(dir.File("ZAVSettings.ini"));
    ASSERT_NE(installed, nullptr);
    SetCurrentMonitorTypeValue(1);
    protocol::FakeByteStream lan;
    RecordingScreenUpdateSink sink;
    ZAVMsgHandler::ListenerOptions every_picture;
    every_picture.skip_stale_presents = false;
    ZAVMsgHandler handler(every_picture);
    handler.Init(nullptr);
    handler.SetLanSockets(&lan, nullptr);
    handler.SetHostVersionInfo(protocol::HostIdentity{protocol::HostOs::kWindows, 7650, 10, 0, 0});
    handler.SetScreenUpdate(&sink);
    handler.monitors().encoder_width = kW;
    handler.monitors().encoder_height = kH;
    ASSERT_TRUE(handler.video().InitFFmpegDecoder(kW, kH));
    zvtest::HostScript s;
    for (int i = 0; i < kFrames; ++i)
      s.VideoFrame(stream.frames[static_cast<size_t>(i)], protocol::VideoFrameForm::kAudioVideo, i * 40);
    s.PlayLan(lan);
    handler.StartHostMsgListenerThreadFromLAN();
    ASSERT_EQ(sink.Pictures().size(), static_cast<size_t>(kFrames));
  }
  const auto rows = Rows(dir.File("v.txt"));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    const auto& r = rows[static_cast<size_t>(i)];
    ASSERT_EQ(r.size(), 8u);
    EXPECT_GE(r[0], before_us) << "frame " << i;
    EXPECT_GE(r[1], 0) << "frame " << i;
    EXPECT_EQ(r[2], static_cast<int64_t>(stream.frames[static_cast<size_t>(i)].size())) << "frame " << i;
    EXPECT_GE(r[3], 0) << "decode, frame " << i;
    EXPECT_GE(r[4], 0) << "copy, frame " << i;
    EXPECT_EQ(r[5], -1) << "nothing paints here, frame " << i;
    EXPECT_GE(r[7], r[0] + r[1] + r[3]) << "frame " << i;
    if (i > 0) {
      EXPECT_GE(r[0], rows[static_cast<size_t>(i) - 1][0]);
    }
  }
}

}  // namespace
}  // namespace viewer
