#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "tests/support/held_lock.h"
#include "base/clock.h"
#include "base/logger.h"
#include "base/process_exit.h"
#include "common/protocol/fake_channels.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "tests/unit/viewer/session/host_script.h"
#include "common/video/repeat_picture.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

using protocol::Bytes;
using protocol::HostIdentity;
using protocol::HostOs;
using protocol::VideoFrameForm;

constexpr int kW = 320, kH = 240, kFrames = 10;

// One stream for the whole suite: encoding and ffmpeg's reference decoding take a second or two.
class VideoReceptionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new zvtest::TempDir;
    stream_ = new zvtest::EncodedStream(zvtest::MakeStream(dir_->path(), kW, kH, kFrames));
    reference_ = new std::vector<std::vector<uint8_t>>(
        zvtest::ReferenceDecode(stream_->path, "bgra", kW, kH, kW * kH * 4));
  }
  static void TearDownTestSuite() {
    delete reference_;
    delete stream_;
    delete dir_;
  }
  static zvtest::TempDir* dir_;
  static zvtest::EncodedStream* stream_;
  static std::vector<std::vector<uint8_t>>* reference_;
};
zvtest::TempDir* VideoReceptionTest::dir_;
zvtest::EncodedStream* VideoReceptionTest::stream_;
std::vector<std::vector<uint8_t>>* VideoReceptionTest::reference_;

enum class Via { kLan, kWebSocket, kP2P };

// A websocket that notes every read and every write in one list, so a test can see when an
// acknowledgement went out relative to the frame's pieces.
class TracingWebSocket final : public protocol::WebSocketChannel {
 public:
  explicit TracingWebSocket(protocol::FakeWebSocket& inner) : inner_(inner) {}
  int SendDataAsBinary(protocol::ByteView data) override {
    std::lock_guard lock(mu_);
    events_.push_back("send " + std::to_string(data[0]));
    return inner_.SendDataAsBinary(data);
  }
  std::optional<Message> ReceiveMessage() override {
    auto m = inner_.ReceiveMessage();
    std::lock_guard lock(mu_);
    if (m) events_.push_back(m->data.size() == 1 ? "type " + std::to_string(m->data[0]) : "piece");
    return m;
  }
  bool IsOpen() const override { return inner_.IsOpen(); }
  std::vector<std::string> events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  protocol::FakeWebSocket& inner_;
  std::mutex mu_;
  std::vector<std::string> events_;
};

// The rig compares every picture: none is left undrawn for a newer one.
ZAVMsgHandler::ListenerOptions EveryPicture(ZAVMsgHandler::ListenerOptions options) {
  options.skip_stale_presents = false;
  return options;
}

struct VideoRig {
  VideoRig(Via via, HostIdentity host, ZAVMsgHandler::ListenerOptions options = {})
      : via(via), tracing(ws), handler(EveryPicture(options)) {
    SetCurrentMonitorTypeValue(1);
    handler.Init(via == Via::kWebSocket ? &tracing : nullptr);
    handler.SetLanSockets(&lan, nullptr);
    if (via == Via::kP2P) handler.SetP2PSessionCallback(&p2p);
    handler.SetHostVersionInfo(host);
    handler.SetScreenUpdate(&sink);
    handler.monitors().encoder_width = kW;
    handler.monitors().encoder_height = kH;
    EXPECT_TRUE(handler.video().InitFFmpegDecoder(kW, kH));
  }
  void Play(const zvtest::HostScript& s) {
    switch (via) {
      case Via::kLan: s.PlayLan(lan); break;
      case Via::kWebSocket: s.PlayWebSocket(ws); ws.Close(); break;
      case Via::kP2P: s.PlayP2P(p2p); p2p.DisconnectWhenDrained(); break;
    }
  }
  void Run() {
    switch (via) {
      case Via::kLan: handler.StartHostMsgListenerThreadFromLAN(); break;
      case Via::kWebSocket: handler.StartHostMsgListenerThreadFromWebSock(); break;
      case Via::kP2P:
        handler.SetP2PActive(true);
        handler.StartHostMsgListenerFromP2P();
        handler.StartHostMsgListenerThreadFromP2P();
        break;
    }
  }
  // Every message the viewer wrote, as type bytes.
  std::vector<int> SentTypes() const {
    std::vector<int> out;
    if (via == Via::kLan) for (uint8_t b : lan.Sent()) out.push_back(b);
    if (via == Via::kWebSocket) for (const auto& m : ws.SentMessages()) out.push_back(m[0]);
    if (via == Via::kP2P) for (const auto& m : p2p.SentMessages()) out.push_back(m[0]);
    return out;
  }
  Via via;
  protocol::FakeByteStream lan;
  protocol::FakeWebSocket ws;
  TracingWebSocket tracing;
  protocol::FakeP2PChannel p2p;
  RecordingScreenUpdateSink sink;
  ZAVMsgHandler handler;
};

struct FormCase {
  const char* name;
  Via via;
  VideoFrameForm form;
  HostIdentity host;  // the host whose rule makes the viewer read that form
};

class VideoFormsTest : public VideoReceptionTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(VideoFormsTest, FramesDecodeToFfmpegsOwnPictures) {
  const FormCase& c = GetParam();
  ASSERT_EQ(protocol::HostSendsShortVideoHeader(c.host), c.form == VideoFrameForm::kAudioVideo);
  VideoRig rig(c.via, c.host);
  zvtest::HostScript s;
  for (int i = 0; i < kFrames; ++i) s.VideoFrame(stream_->frames[static_cast<size_t>(i)], c.form, i * 40);
  rig.Play(s);
  rig.Run();

  const auto pictures = rig.sink.Pictures();
  ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
  // The same libavcodec and the same bilinear conversion as the ffmpeg tool: byte for byte.
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(pictures[i] == (*reference_)[i]) << "frame " << i;
  // One acknowledgement per frame, and no key-frame request for a clean stream.
  const auto sent = rig.SentTypes();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 68), kFrames);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 126), 0);
  EXPECT_EQ(rig.sink.Count("OnFirstframeReceived"), c.via == Via::kP2P ? 0u : 1u);
  EXPECT_EQ(rig.sink.Count("ClosePopupWindow"), 1u);
}

const HostIdentity kShortFormHost{HostOs::kWindows, 7650, 10, 0, 0};  // no relay hand-over wait
const HostIdentity kLongFormHost{HostOs::kWindows, 7600, 10, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Forms, VideoFormsTest,
    ::testing::Values(FormCase{"lan_short", Via::kLan, VideoFrameForm::kAudioVideo, kShortFormHost},
                      FormCase{"lan_long", Via::kLan, VideoFrameForm::kPacketList, kLongFormHost},
                      FormCase{"websocket_short", Via::kWebSocket, VideoFrameForm::kAudioVideo, kShortFormHost},
                      FormCase{"websocket_long", Via::kWebSocket, VideoFrameForm::kPacketList, kLongFormHost},
                      FormCase{"p2p_short", Via::kP2P, VideoFrameForm::kAudioVideo, kShortFormHost},
                      FormCase{"p2p_long", Via::kP2P, VideoFrameForm::kPacketList, kLongFormHost}),
    [](const auto& info) { return std::string(info.param.name); });

// A sound packet can beat the first picture; the first picture still does the first-frame work, once.
TEST_F(VideoReceptionTest, ASoundPacketAheadOfTheFirstPictureLeavesItsFirstFrameWork) {
  for (Via via : {Via::kLan, Via::kWebSocket}) {
    VideoRig rig(via, kShortFormHost);
    zvtest::HostScript s;
    const auto no_sound = protocol::MediaLeadIn::Make(0);
    s.Type(63).Raw(protocol::Bytes(no_sound.begin(), no_sound.end()));
    for (int i = 0; i < 3; ++i) s.VideoFrame(stream_->frames[static_cast<size_t>(i)], VideoFrameForm::kAudioVideo);
    rig.Play(s);
    rig.Run();
    EXPECT_EQ(rig.sink.Pictures().size(), 3u) << static_cast<int>(via);
    EXPECT_EQ(rig.sink.Count("OnFirstframeReceived"), 1u) << static_cast<int>(via);
    EXPECT_EQ(rig.sink.Count("ClosePopupWindow"), 1u) << static_cast<int>(via);
  }
}

TEST_F(VideoReceptionTest, WebSocketAcknowledgesTheFirstFrameEarlyAndTheRestLate) {
  struct Case { const char* name; bool slow_ack; std::vector<std::string> events; } cases[] = {
      {"good quality", false,
       {"type 64", "send 68", "piece", "piece",             // acknowledged at its type byte
        "type 64", "piece", "piece", "send 68",             // from then on after the payload
        "type 64", "piece", "piece", "send 68"}},
      {"slow acknowledgement from the settings", true,
       {"type 64", "piece", "piece", "send 68", "type 64", "piece", "piece", "send 68", "type 64", "piece", "piece",
        "send 68"}},
  };
  for (const auto& c : cases) {
    ZAVMsgHandler::ListenerOptions o;
    o.slow_ack = c.slow_ack;
    VideoRig rig(Via::kWebSocket, protocol::kProductHost, o);
    zvtest::HostScript s;
    for (int i = 0; i < 3; ++i) s.VideoFrame(stream_->frames[static_cast<size_t>(i)], VideoFrameForm::kAudioVideo);
    rig.Play(s);
    rig.Run();
    EXPECT_EQ(rig.tracing.events(), c.events) << c.name;
    EXPECT_EQ(rig.sink.Pictures().size(), 3u) << c.name;
    // A Windows host of build 7683 or later gets '4' at the first estimate and no later change.
    EXPECT_EQ(rig.sink.TraceOf("SendQualityMessage"), std::vector<std::string>{"SendQualityMessage(4)"}) << c.name;
  }
}

TEST_F(VideoReceptionTest, CorruptPacketLeadsToAKeyFrameRequest) {
  VideoRig rig(Via::kLan, kShortFormHost);
  zvtest::HostScript s;
  for (int i = 0; i < 5; ++i) {
    Bytes payload = stream_->frames[static_cast<size_t>(i)];
    if (i == 2) payload.assign(payload.size() + 7, 0xA5);
    s.VideoFrame(payload, VideoFrameForm::kAudioVideo);
  }
  rig.Play(s);
  rig.Run();
  const auto sent = rig.SentTypes();
  EXPECT_GE(std::count(sent.begin(), sent.end(), 126), 1);
  const auto pictures = rig.sink.Pictures();
  ASSERT_GE(pictures.size(), 2u);
  EXPECT_LE(pictures.size(), 4u);  // the corrupt one is never drawn
  EXPECT_TRUE(pictures[0] == (*reference_)[0]);
  EXPECT_TRUE(pictures[1] == (*reference_)[1]);
}

// A screen no decoder can take, announced at the start or in a display change, ends the viewer with a
// failure code and a log line naming the size; sizes the decoder takes still open it.
TEST_F(VideoReceptionTest, AScreenTheDecoderCannotTakeEndsTheSessionAsAFailure) {
  struct Case { int width, height; bool refused; } cases[] = {
      {65535, 65535, true}, {16383, 16383, true}, {-1920, 1080, true}, {1, 70000000, true},
      {3840, 2160, false}, {kW, kH, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    zvtest::TempDir dir;
    base::DestroyLoggerForTesting();
    base::CreateLoggerAt(dir.File("viewer.txt"));
    MonitorState monitors;
    RecordingScreenUpdateSink sink;
    VideoFrameProcessor video(monitors, {});
    video.SetSink(&sink);
    SetCurrentMonitorTypeValue(1);
    base::ScopedTestExit exit;
    bool opened = false;
    try {
      opened = video.InitFFmpegDecoder(c.width, c.height);
    } catch (const base::ExitRequested&) {
    }
    base::DestroyLoggerForTesting();
    const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
    const std::string line = "DECODE : the host's screen of " + std::to_string(c.width) + " x " +
                             std::to_string(c.height) + " is beyond what the decoder takes; the session ends";
    EXPECT_EQ(exit.exited(), c.refused);
    if (c.refused) {
      EXPECT_EQ(exit.code(), kExitUnusableScreenSize);
    }
    EXPECT_EQ(opened, !c.refused);
    EXPECT_EQ(log.find(line) != std::string::npos, c.refused) << log;
    // The user is told too, with the size, before the viewer ends.
    EXPECT_EQ(sink.Count("ShowSessionFailure(The remote computer's screen (" + std::to_string(c.width) + " x " +
                         std::to_string(c.height) + ") is larger than this viewer can show. The session has ended.)"),
              c.refused ? 1u : 0u);
  }
}

TEST_F(VideoReceptionTest, SixteenthFrameWithoutTheAwaitedResolutionDisconnects) {
  struct Case { const char* name; int monitor_type; bool monitor_change; } cases[] = {
      {"message 18 awaited", 1, true},
      {"message 20 awaited in split view", kMonitorTypeSplitView, false},
  };
  for (const auto& c : cases) {
    for (int frames : {15, 16}) {
      MonitorState monitors;
      monitors.encoder_width = kW;
      monitors.encoder_height = kH;
      monitors.monitor_change_received = c.monitor_change;
      RecordingScreenUpdateSink sink;
      VideoFrameProcessor video(monitors, {});
      video.SetSink(&sink);
      SetCurrentMonitorTypeValue(1);
      ASSERT_TRUE(video.InitFFmpegDecoder(kW, kH));
      SetCurrentMonitorTypeValue(c.monitor_type);
      for (int i = 0; i < frames; ++i) video.ProcessVideoFrame(stream_->frames[static_cast<size_t>(i % kFrames)]);
      EXPECT_EQ(sink.Count("OnDisconnect"), frames == 16 ? 1u : 0u) << c.name << " " << frames;
      EXPECT_TRUE(sink.Pictures().empty()) << c.name;
    }
  }
  SetCurrentMonitorTypeValue(1);
}

TEST_F(VideoReceptionTest, IntelAskingForResetTwiceFallsBackToFfmpegWithOneKeyFrameRequest) {
  MonitorState monitors;
  monitors.encoder_width = kW;
  monitors.encoder_height = kH;
  RecordingScreenUpdateSink sink;
  sink.answers.intel_enabled = true;
  sink.answers.intel_result = 3;
  sink.answers.intel_width = kW;
  sink.answers.intel_height = kH;
  VideoFrameProcessor video(monitors, {});
  video.SetSink(&sink);
  int key_frame_requests = 0;
  video.SetKeyFrameRequester([&] { ++key_frame_requests; });
  SetCurrentMonitorTypeValue(1);
  ASSERT_TRUE(video.InitFFmpegDecoder(kW, kH));
  video.ProcessVideoFrame(stream_->frames[0]);
  EXPECT_EQ(key_frame_requests, 0);
  video.ProcessVideoFrame(stream_->frames[1]);
  EXPECT_EQ(key_frame_requests, 1);
  EXPECT_EQ(sink.TraceOf("UpdateDecodeType"), std::vector<std::string>{"UpdateDecodeType(1,false)"});
}

TEST_F(VideoReceptionTest, BadFrameSizeRecreatesTheDecodersAtTheDecodedSize) {
  MonitorState monitors;
  monitors.encoder_width = 640;  // the host said 640 x 480, the pictures are 320 x 240
  monitors.encoder_height = 480;
  RecordingScreenUpdateSink sink;
  VideoFrameProcessor video(monitors, {});
  video.SetSink(&sink);
  int key_frame_requests = 0;
  video.SetKeyFrameRequester([&] { ++key_frame_requests; });
  // The session re-creates the decoder from inside the notification, on the reader's thread.
  sink.on_reinitialize = [&](int w, int h) {
    video.CloseDecoder();
    EXPECT_TRUE(video.InitFFmpegDecoder(w, h));
  };
  SetCurrentMonitorTypeValue(1);
  ASSERT_TRUE(video.InitFFmpegDecoder(kW, kH));
  video.ProcessVideoFrame(stream_->frames[0]);
  EXPECT_EQ(sink.Trace(), (std::vector<std::string>{"ReinitializeDecoders(320,240,-1,true)", "OnMonitorChanged(320,240)"}));
  EXPECT_EQ(key_frame_requests, 1);
  EXPECT_EQ(monitors.encoder_width, kW);
  // Now the sizes agree, and the key frame the host sends on request is drawn.
  video.ProcessVideoFrame(stream_->frames[0]);
  EXPECT_EQ(sink.Pictures().size(), 1u);
}

// A decoder lock still held after 10 s drops the frame; it is never decoded unlocked. Once the lock is
// free the next frame decodes as usual.
TEST_F(VideoReceptionTest, DecodeLockNotHadInTimeDropsTheFrame) {
  base::FakeClock clock;
  base::ScopedClockOverride over(clock);
  MonitorState monitors;
  monitors.encoder_width = kW;
  monitors.encoder_height = kH;
  RecordingScreenUpdateSink sink;
  VideoFrameProcessor video(monitors, {});
  video.SetSink(&sink);
  SetCurrentMonitorTypeValue(1);
  ASSERT_TRUE(video.InitFFmpegDecoder(kW, kH));
  {
    zvtest::LockHeldElsewhere held(video.decode_lock());
    std::thread reader([&] { EXPECT_TRUE(video.ProcessVideoFrame(stream_->frames[0])); });
    zvtest::WaitForClockWaiter(clock);
    clock.Advance(9'999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(sink.Pictures().empty());
    clock.Advance(1);
    reader.join();
  }
  EXPECT_TRUE(sink.Pictures().empty());
  EXPECT_TRUE(sink.Trace().empty());
  video.ProcessVideoFrame(stream_->frames[0]);
  EXPECT_EQ(sink.Pictures().size(), 1u);
}

TEST_F(VideoReceptionTest, PeerToPeerWaitsForTheRelayHandOverOnlyBoundedly) {
  base::FakeClock clock(1'000'000, /*auto_advance=*/true);
  base::ScopedClockOverride over(clock);
  VideoRig rig(Via::kP2P, protocol::kProductHost);  // a host that hands over from the relay
  zvtest::HostScript s;
  s.VideoFrame(stream_->frames[0], VideoFrameForm::kAudioVideo);
  rig.Play(s);
  const int64_t start = clock.NowMs();
  std::thread reader([&] { rig.Run(); });
  // The relay never marks its last frame; time moves on until the wait gives up.
  while (rig.sink.Pictures().empty() && clock.NowMs() - start < 60'000) {
    clock.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  EXPECT_EQ(rig.sink.Pictures().size(), 1u);
  EXPECT_GE(clock.NowMs() - start, kRelayDrainWaitMs);
  // Well short of the 60 s the loop would allow: the waits gave up on their own.
  EXPECT_LT(clock.NowMs() - start, kRelayDrainWaitMs + kRelayDrainSecondWaitMs + 10'000);
}

// The display thread asks whether the large-screen crop is in effect while the decode thread draws:
// the question must leave the decode path's crop codec alone (under ThreadSanitizer it raced).
TEST_F(VideoReceptionTest, CropQuestionFromAnotherThreadLeavesTheDecodingAlone) {
  MonitorState monitors;
  monitors.encoder_width = kW;
  monitors.encoder_height = kH;
  RecordingScreenUpdateSink sink;
  VideoFrameProcessor video(monitors, {});
  video.SetSink(&sink);
  video.SetHost(protocol::kProductHost);
  SetCurrentMonitorTypeValue(1);
  ASSERT_TRUE(video.InitFFmpegDecoder(kW, kH));
  std::atomic<bool> decoding_done{false};
  std::atomic<int> asked{0}, crop_answers{0};
  std::thread display([&] {
    while (!decoding_done) {
      if (video.IsGPUCropRequired()) ++crop_answers;
      ++asked;
    }
  });
  while (asked == 0) std::this_thread::yield();
  constexpr int kPasses = 3;
  for (int pass = 0; pass < kPasses; ++pass)
    for (const auto& frame : stream_->frames) ASSERT_TRUE(video.ProcessVideoFrame(frame));
  decoding_done = true;
  display.join();
  EXPECT_EQ(sink.Pictures().size(), static_cast<size_t>(kPasses * kFrames));
  EXPECT_EQ(crop_answers, 0);  // 320 x 240 is never cropped
  EXPECT_FALSE(video.gpu_crop_in_effect());
}

// A streak of frames on the peer-to-peer channel writes the hand-over line once, not once per frame
// (a session of hours would otherwise fill its log with it).
TEST_F(VideoReceptionTest, PeerToPeerStreakLogsItsHandOverOnce) {
  base::FakeClock clock(1'000'000, /*auto_advance=*/true);
  base::ScopedClockOverride over(clock);
  zvtest::TempDir dir;
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(dir.File("viewer.txt"), {.echo_stdout = false});
  VideoRig rig(Via::kP2P, protocol::kProductHost);
  zvtest::HostScript s;
  constexpr size_t kStreak = 5;
  for (size_t i = 0; i < kStreak; ++i) s.VideoFrame(stream_->frames[i], VideoFrameForm::kAudioVideo);
  rig.Play(s);
  std::thread reader([&] { rig.Run(); });
  // The relay never marks its last frame: time moves on until the first frame's wait gives up.
  const int64_t start = clock.NowMs();
  while (rig.sink.Pictures().size() < kStreak && clock.NowMs() - start < 60'000) {
    clock.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  base::DestroyLoggerForTesting();
  EXPECT_EQ(rig.sink.Pictures().size(), kStreak);
  const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
  size_t lines = 0;
  const std::string line = "TCP channel processing frame completed so proceed with UDP channel rendering";
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

// The host's repeats of a settled still picture: acknowledged and recorded like any picture, but
// neither decoded nor drawn again, and the pictures around them unchanged.
TEST(VideoRepeats, RepeatsOfTheDrawnPictureAreAcknowledgedButNotDrawnAgain) {
  zvtest::TempDir dir;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), kW, kH, 8, false, 5, /*baseline=*/true);
  const auto reference = zvtest::ReferenceDecode(stream.path, "bgra", kW, kH, kW * kH * 4);
  ASSERT_EQ(stream.frames.size(), 8u);
  // After the pictures listed, that many repeats.
  const std::map<size_t, int> repeats_after = {{2, 2}, {4, 1}, {5, 3}, {7, 2}};
  zvvideo::RepeatPicture writer;
  zvtest::HostScript s;
  size_t sent = 0;
  for (size_t i = 0; i < stream.frames.size(); ++i) {
    writer.Observe(stream.frames[i].data(), stream.frames[i].size());
    s.VideoFrame(stream.frames[i], VideoFrameForm::kAudioVideo);
    ++sent;
    const auto more = repeats_after.find(i);
    for (int k = 0; more != repeats_after.end() && k < more->second; ++k) {
      std::vector<uint8_t> repeat;
      ASSERT_TRUE(writer.Build(&repeat)) << "after picture " << i;
      s.VideoFrame(repeat, VideoFrameForm::kAudioVideo);
      ++sent;
    }
  }
  VideoRig rig(Via::kLan, kShortFormHost);
  rig.Play(s);
  rig.Run();

  const auto pictures = rig.sink.Pictures();
  ASSERT_EQ(pictures.size(), stream.frames.size());
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_TRUE(pictures[i] == reference[i]) << "picture " << i;
  const auto types = rig.SentTypes();
  EXPECT_EQ(static_cast<size_t>(std::count(types.begin(), types.end(), 68)), sent);
  EXPECT_EQ(std::count(types.begin(), types.end(), 126), 0);
  EXPECT_EQ(rig.sink.recorded_pictures(), sent);
}

// A picture decoded but not drawn (a newer one was waiting) is drawn by the repeat that follows it.
TEST(VideoRepeats, ARepeatOfAPictureNotDrawnIsDrawn) {
  zvtest::TempDir dir;
  const zvtest::EncodedStream stream = zvtest::MakeStream(dir.path(), kW, kH, 3, false, 5, /*baseline=*/true);
  const auto reference = zvtest::ReferenceDecode(stream.path, "bgra", kW, kH, kW * kH * 4);
  ASSERT_EQ(stream.frames.size(), 3u);
  zvvideo::RepeatPicture writer;
  for (int i = 0; i < 2; ++i) writer.Observe(stream.frames[i].data(), stream.frames[i].size());
  std::vector<uint8_t> repeat;
  ASSERT_TRUE(writer.Build(&repeat));
  VideoRig rig(Via::kLan, kShortFormHost);
  VideoFrameProcessor& video = rig.handler.video();
  ASSERT_TRUE(video.ProcessVideoFrame(stream.frames[0], true));
  ASSERT_TRUE(video.ProcessVideoFrame(stream.frames[1], /*present=*/false));
  ASSERT_TRUE(video.ProcessVideoFrame(repeat, true));
  ASSERT_TRUE(video.ProcessVideoFrame(repeat, true));  // now drawn: not again
  const auto pictures = rig.sink.Pictures();
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_TRUE(pictures[0] == reference[0]);
  EXPECT_TRUE(pictures[1] == reference[1]);
}

}  // namespace
}  // namespace viewer
