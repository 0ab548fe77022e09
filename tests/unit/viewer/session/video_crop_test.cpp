// The crop roads of decoded pictures (a very large host screen cut to the viewer's area, the first
// monitor of a split view) and the decoder's debug lines, against a real H.264 stream.
#include <gtest/gtest.h>

#include <cstring>

#include "base/ini.h"
#include "base/logger.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "viewer/ports/render_types.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/video_frame_processor.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
// Named: the test sources are built as one unit.
namespace crop_roads {

constexpr int kW = 320, kH = 240, kFrames = 10;
// The viewer's content area, which is also the resolution it asked of the host.
constexpr int kAreaW = 160, kAreaH = 120;

class VideoCropTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zvtest::TempDir;
    stream_ = new zvtest::EncodedStream(zvtest::MakeStream(dir_->path(), kW, kH, kFrames));
  }
  static void TearDownTestSuite() {
    delete stream_;
    delete dir_;
  }
  void SetUp() override {
    base::DestroyLoggerForTesting();
    base::CreateLoggerAt(log_dir_.File("viewer.txt"), {.echo_stdout = false});
  }
  void TearDown() override {
    base::DestroyLoggerForTesting();
    SetCurrentMonitorTypeValue(1);
  }
  // What the log got since the last call.
  std::string Log() {
    base::DestroyLoggerForTesting();
    const std::string all = zvtest::ReadFileBytes(log_dir_.File("viewer.txt"));
    std::string fresh = all.substr(std::min(read_, all.size()));
    read_ = all.size();
    base::CreateLoggerAt(log_dir_.File("viewer.txt"), {.echo_stdout = false});
    return fresh;
  }
  static size_t Lines(const std::string& log, const std::string& line) {
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  static zvtest::TempDir* dir_;
  static zvtest::EncodedStream* stream_;
  zvtest::TempDir log_dir_;
  size_t read_ = 0;
};
zvtest::TempDir* VideoCropTest::dir_;
zvtest::EncodedStream* VideoCropTest::stream_;

class FakeCropGpu final : public CropGPU {
 public:
  explicit FakeCropGpu(bool works) : works_(works) {}
  bool Init() override { return true; }
  bool CropYUV420OnGPUToAVFrame(const AVFrame&, int, int, int, int, AVFrame* out) override { return Fill(out); }
  bool ConvertAndCropYUV420(const AVFrame&, int, int, int, int, AVFrame* out) override { return Fill(out); }

 private:
  bool Fill(AVFrame* out) {
    if (!works_) return false;
    for (int p = 0; p < 4 && out->data[p]; ++p) std::memset(out->data[p], 0x40, static_cast<size_t>(out->linesize[p]) * out->height / (p ? 2 : 1));
    return true;
  }
  bool works_;
};

// A 3840 x 2160 Windows host of build 7696 with the new Intel encoder sends pictures of the encoder's
// size, which the viewer cuts to its own area: on the GPU where it can, else on the CPU, where GDI
// drawing switches the session to GDI.
TEST_F(VideoCropTest, ALargeHostScreenIsDecodedAtTheEncodersSizeAndCutToTheViewersArea) {
  enum class Gpu { kNone, kWorks, kFails };
  const std::string area = std::to_string(kAreaW) + "x" + std::to_string(kAreaH);
  const std::string render = "RenderFrame(" + area + "," + std::to_string(kAreaW * kAreaH * 4) + ")";
  const std::string bitmap = "UpdateVideoBitmap(" + area + ",";
  struct Case {
    const char* name;
    bool hardware;
    Gpu gpu;
    std::vector<std::string> trace_prefixes;  // the sink's notifications, in order
    std::vector<std::string> lines;           // debug lines, each once
  } cases[] = {
      {"Direct3D, GPU crop", true, Gpu::kWorks, {render},
       {"UDP : CropAndRender  from ZAV_DIRECTX11", "ZAV4KRES :  cropping conversion and Render via GPU"}},
      {"Direct3D, GPU crop fails", true, Gpu::kFails, {render},
       {"UDP : CropAndRender  from ZAV_DIRECTX11", "ZAV4KRES : CropYUV420OnGPUToAVFrame error",
        "ZAV4KRES : CROP(CPU)  convert_Render(GPU)"}},
      {"Direct3D, no GPU crop", true, Gpu::kNone, {"SetRenderType(0)", bitmap},
       {"UDP : CropAndRender  from ZAV_DIRECTX11", "ZAV4KRES :  m_crop_convert_rgb_gpu_ob  is NULL so go ahead with CPU",
        "ZAV4KRES : CROP_CONVERT_RENDER(CPU)"}},
      {"GDI, GPU crop", false, Gpu::kWorks, {bitmap},
       {"PROCESS_FRAME CropAndRender  ZAV_STRETCHBLT", "ZAV4KRES :  cropping+conversion(GPU) render(CPU) start",
        "ZAV4KRES :  cropping+conversion(GPU) render(CPU)\r\n"}},
      {"GDI, GPU crop fails", false, Gpu::kFails, {"SetRenderType(0)", bitmap},
       {"PROCESS_FRAME CropAndRender  ZAV_STRETCHBLT", "ZAV4KRES : ConvertAndCropYUV420 using GPU failed",
        "ZAV4KRES : CROP_CONVERT_RENDER(CPU)"}},
      {"GDI, no GPU crop", false, Gpu::kNone, {"SetRenderType(0)", bitmap},
       {"PROCESS_FRAME CropAndRender  ZAV_STRETCHBLT",
        "ZAV4KRES :  m_crop_convert_rgb_gpu_ob  is NULL so go ahead with CPU", "ZAV4KRES : CROP_CONVERT_RENDER(CPU)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorState monitors;
    monitors.encoder_width = kW;
    monitors.encoder_height = kH;
    monitors.new_intel_encoder = true;
    RecordingScreenUpdateSink sink;
    sink.answers.hardware_rendering = c.hardware;
    sink.answers.selected_width = kAreaW;
    sink.answers.selected_height = kAreaH;
    VideoFrameProcessor video(monitors, {});
    video.SetSink(&sink);
    video.SetDebugLog(true);
    video.SetHost({protocol::HostOs::kWindows, 7696, 10, 0, 0});
    if (c.gpu != Gpu::kNone) video.SetGpuCrop(std::make_unique<FakeCropGpu>(c.gpu == Gpu::kWorks));
    SetCurrentMonitorTypeValue(1);
    Log();  // a fresh log for this case
    ASSERT_TRUE(video.InitFFmpegDecoder(3840, 2160));
    EXPECT_EQ(video.decoder().width(), kW);
    EXPECT_EQ(video.decoder().height(), kH);
    ASSERT_TRUE(video.ProcessVideoFrame(stream_->frames[0]));
    const auto trace = sink.Trace();
    ASSERT_EQ(trace.size(), c.trace_prefixes.size()) << ::testing::PrintToString(trace);
    for (size_t i = 0; i < trace.size(); ++i) EXPECT_EQ(trace[i].rfind(c.trace_prefixes[i], 0), 0u) << trace[i];
    const std::string log = Log();
    for (const auto& line : c.lines) EXPECT_EQ(Lines(log, line), 1u) << line << "\n" << log;
    EXPECT_EQ(Lines(log, "ZAV4KRES"), c.lines.size() - 1) << log;  // the decode path's line is the other
  }
}

// The crop's lines are debug lines.
TEST_F(VideoCropTest, WithoutDebugLoggingTheCropRoadsLogNothing) {
  MonitorState monitors;
  monitors.encoder_width = kW;
  monitors.encoder_height = kH;
  monitors.new_intel_encoder = true;
  RecordingScreenUpdateSink sink;
  sink.answers.selected_width = kAreaW;
  sink.answers.selected_height = kAreaH;
  VideoFrameProcessor video(monitors, {});
  video.SetSink(&sink);
  video.SetHost({protocol::HostOs::kWindows, 7696, 10, 0, 0});
  SetCurrentMonitorTypeValue(1);
  ASSERT_TRUE(video.InitFFmpegDecoder(3840, 2160));
  ASSERT_TRUE(video.ProcessVideoFrame(stream_->frames[0]));
  EXPECT_EQ(sink.Count("UpdateVideoBitmap(160x120,"), 1u);
  const std::string log = Log();
  EXPECT_EQ(Lines(log, "ZAV4KRES"), 0u) << log;
  EXPECT_EQ(Lines(log, "CropAndRender"), 0u) << log;
  EXPECT_EQ(Lines(log, "PROTOCOL : 64 : Image size"), 0u) << log;
}

// A CPU crop that cannot be prepared (the viewer's area not laid out yet) is prepared again at the next
// picture, not left broken while the large screen lasts.
TEST_F(VideoCropTest, ACpuCropNotPreparedIsPreparedAgainAtTheNextPicture) {
  MonitorState monitors;
  monitors.encoder_width = kW;
  monitors.encoder_height = kH;
  monitors.new_intel_encoder = true;
  RecordingScreenUpdateSink sink;
  sink.answers.selected_width = 0;
  sink.answers.selected_height = 0;
  VideoFrameProcessor video(monitors, {});
  video.SetSink(&sink);
  video.SetHost({protocol::HostOs::kWindows, 7696, 10, 0, 0});
  SetCurrentMonitorTypeValue(1);
  ASSERT_TRUE(video.InitFFmpegDecoder(3840, 2160));
  ASSERT_TRUE(video.ProcessVideoFrame(stream_->frames[0]));
  EXPECT_TRUE(sink.Pictures().empty());
  sink.answers.selected_width = kAreaW;
  sink.answers.selected_height = kAreaH;
  ASSERT_TRUE(video.ProcessVideoFrame(stream_->frames[1]));
  EXPECT_EQ(sink.Count("UpdateVideoBitmap(160x120,"), 1u);
}

// With the handler's debug logging every frame's size is told; with the decoder's debug logging its
// decoder and render road every hundred frames.
TEST_F(VideoCropTest, DebugLinesTellTheFrameSizeAndEveryHundredFramesTheDecodeType) {
  struct Case {
    const char* name;
    bool debug, intel_debug;
    int render_type;
    size_t size_lines, type_lines;
    const char* type_line;
  } cases[] = {
      {"no debug", false, false, kRenderStretchBlt, 0, 0, "DECODE : Decode Type : "},
      {"debug", true, false, kRenderStretchBlt, 250, 0, "DECODE : Decode Type : "},
      {"decoder debug, GDI", false, true, kRenderStretchBlt, 0, 2, "DECODE : Decode Type : FFMPEG, RenderType : STRETCHBLT\r\n"},
      {"decoder debug, Direct3D", false, true, kRenderDirectX11, 0, 2, "DECODE : Decode Type : FFMPEG, RenderType : DIRECTX11\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorState monitors;
    monitors.encoder_width = kW;
    monitors.encoder_height = kH;
    RecordingScreenUpdateSink sink;
    sink.answers.render_type = c.render_type;
    VideoFrameProcessor video(monitors, {});
    video.SetSink(&sink);
    video.SetDebugLog(c.debug);
    video.SetIntelDebug(c.intel_debug);
    SetCurrentMonitorTypeValue(1);
    ASSERT_TRUE(video.InitFFmpegDecoder(kW, kH));
    Log();
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(video.ProcessVideoFrame(stream_->frames[static_cast<size_t>(i % kFrames)]));
    const std::string log = Log();
    EXPECT_GE(Lines(log, "PROTOCOL : 64 : Image size : " + std::to_string(stream_->frames[0].size()) + "\r\n"),
              c.size_lines / kFrames);
    EXPECT_EQ(Lines(log, "PROTOCOL : 64 : Image size : "), c.size_lines);
    EXPECT_EQ(Lines(log, c.type_line), c.type_lines) << log.substr(0, 2000);
    EXPECT_EQ(sink.Pictures().size(), 250u);
  }
}

// The handler hands its debug logging and the settings' decoder debug switch to the decode path.
TEST_F(VideoCropTest, TheHandlersDebugSwitchesReachTheDecodePath) {
  const std::string ini = log_dir_.File("ZAVSettings.ini");
  base::WriteIniString(ini, "General Settings", "debug_intel", "1");
  ZAVMsgHandler handler;
  RecordingScreenUpdateSink sink;
  handler.SetScreenUpdate(&sink);
  handler.SetSettings(ini, "host", false, false);
  handler.SetDebugLog(true);
  handler.monitors().encoder_width = kW;
  handler.monitors().encoder_height = kH;
  SetCurrentMonitorTypeValue(1);
  ASSERT_TRUE(handler.video().InitFFmpegDecoder(kW, kH));
  Log();
  for (int i = 0; i < VideoFrameProcessor::kDecodeTypeLogFrames; ++i)
    ASSERT_TRUE(handler.video().ProcessVideoFrame(stream_->frames[static_cast<size_t>(i % kFrames)]));
  const std::string log = Log();
  EXPECT_EQ(Lines(log, "PROTOCOL : 64 : Image size : "), static_cast<size_t>(VideoFrameProcessor::kDecodeTypeLogFrames));
  EXPECT_EQ(Lines(log, "DECODE : Decode Type : FFMPEG, RenderType : STRETCHBLT\r\n"), 1u) << log.substr(0, 2000);
}

// In split view the session window shows the first monitor of the host's table, cut out of the whole
// picture; a table whose first monitor cannot be cut draws nothing and says why, and one that reaches
// past the picture (the table and the pictures out of step) has the connection made again.
TEST_F(VideoCropTest, SplitViewCutsTheFirstMonitorOrTellsWhyItCannot) {
  struct Case {
    const char* name;
    VirtualSurfaceMonitorInfo first;
    bool drawn, reconnects;
  } cases[] = {
      {"first monitor inside", {0, 0, kH / 2, kW / 2, "one"}, true, false},
      {"first monitor of no size", {0, 0, 0, 0, "one"}, false, false},
      {"first monitor past the picture", {kW / 2, 0, kH, kW, "one"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorState monitors;
    monitors.encoder_width = kW;
    monitors.encoder_height = kH;
    monitors.coordinates_received = true;
    monitors.SetCoordinates({{c.first, {kW / 2, 0, kH, kW / 2, "two"}}, 0, 0});
    RecordingScreenUpdateSink sink;
    VideoFrameProcessor video(monitors, {});
    video.SetSink(&sink);
    SetCurrentMonitorTypeValue(1);
    ASSERT_TRUE(video.InitFFmpegDecoder(kW, kH));
    SetCurrentMonitorTypeValue(kMonitorTypeSplitView);
    Log();
    ASSERT_TRUE(video.ProcessVideoFrame(stream_->frames[0]));
    const std::string log = Log();
    EXPECT_EQ(video.split_view_frame_ready(), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(sink.Count("RenderToAllMonitorWindows(320x240)"), 1u);
      EXPECT_EQ(sink.Count("UpdateVideoBitmap(160x120,"), 1u);
    } else if (c.reconnects) {
      EXPECT_EQ(sink.Trace(), std::vector<std::string>{"OnDisconnect()"});
      EXPECT_EQ(Lines(log, "ALL_MONITOR_MULTIPLE_WINDOW : monitor 1 lies outside the picture, reconnecting\r\n"), 1u)
          << log;
    } else {
      EXPECT_TRUE(sink.Trace().empty()) << ::testing::PrintToString(sink.Trace());
      EXPECT_EQ(Lines(log, "ALL_MONITOR_MULTIPLE_WINDOW :  FFmpegCodec engine Initialize failed\r\n"), 1u) << log;
      EXPECT_EQ(Lines(log, "ALL_MONITOR_MULTIPLE_WINDOW : rgb frame Failed to allocate.\r\n"), 1u) << log;
    }
  }
}

// The decoder's set-up begins with its own line, before the remote size it takes; its end is told
// even when nothing was open.
TEST_F(VideoCropTest, DecoderSetUpAndCloseAreTold) {
  MonitorState monitors;
  RecordingScreenUpdateSink sink;
  VideoFrameProcessor video(monitors, {});
  video.SetSink(&sink);
  SetCurrentMonitorTypeValue(1);
  video.CloseDecoder();
  ASSERT_TRUE(video.InitFFmpegDecoder(kW, kH));
  video.CloseDecoder();
  const std::string log = Log();
  const size_t start = log.find("FFMPEG : Initializing Codec\r\n");
  const size_t rect = log.find("MONITOR : Remote machine rect Width : 320, Height : 240\r\n");
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(rect, std::string::npos) << log;
  EXPECT_LT(start, rect);
  EXPECT_EQ(Lines(log, "FFMPEG : Initializing Codec\r\n"), 1u);
  EXPECT_EQ(Lines(log, "FFMPEG : Clear Codec resource\r\n"), 2u) << log;
  EXPECT_LT(log.find("FFMPEG : Clear Codec resource\r\n"), start);
}

}  // namespace crop_roads
}  // namespace viewer
