// The viewer's sound player against ffmpeg: AAC packets of a tone made by ffmpeg, played through
// SDL's disk driver, come out as ffmpeg's own decoding of the same packets; a corrupt packet costs
// one turn (1024 bytes) of silence and playback goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <filesystem>

#include "tests/support/audio_analysis.h"
#include "tests/support/child_process.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/h264_stream.h"
#include "base/byte_order.h"
#include "base/clock.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/records.h"
#include "viewer/session/recording_screen_update_sink.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/session/monitor_state.h"
#include "viewer/video/av_player.h"
#include "viewer/video/sdl_library.h"

namespace {

// The drift reference 1 (drift handling off) and the newer sound form unless `older`.
viewer::AVPlayer::Hooks PlayerHooks(bool older = false) {
  viewer::AVPlayer::Hooks hooks;
  hooks.last_video_pts = [] { return int64_t{1}; };
  hooks.older_sound_form = [older] { return older; };
  return hooks;
}

// Raw AAC packets of an ADTS stream (the 7- or 9-byte headers taken off).
std::vector<std::vector<uint8_t>> SplitAdts(const std::string& s) {
  std::vector<std::vector<uint8_t>> out;
  size_t i = 0;
  while (i + 7 <= s.size()) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    if (b(0) != 0xFF || (b(1) & 0xF0) != 0xF0) break;
    const size_t header = (b(1) & 1) ? 7 : 9;
    const size_t len = ((b(3) & 3u) << 11) | (static_cast<size_t>(b(4)) << 3) | (b(5) >> 5);
    if (len < header || i + len > s.size()) break;
    out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(i + header), s.begin() + static_cast<std::ptrdiff_t>(i + len));
    i += len;
  }
  return out;
}

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                  "sine=frequency=1000:sample_rate=44100:duration=2", "-ac", "2", "-c:a", "aac", "-b:a",
                                  "64k", "-f", "adts", dir_.File("tone.aac")})
                  .exit_code,
              0);
    packets_ = SplitAdts(zvtest::ReadFileBytes(dir_.File("tone.aac")));
    ASSERT_GT(packets_.size(), 60u);
    int rate = 0, channels = 0;
    reference_ = zvtest::DecodeWithFfmpeg(dir_.File("tone.aac"), &rate, &channels);
    ASSERT_EQ(rate, 44100);
    ASSERT_EQ(channels, 2);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir_.File("played.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
  }
  // What the device was given once playback was unpaused: SDL hands the device whole buffers of
  // silence while it is paused (before the set-up ends); the tone's first buffer is never all zero.
  std::string Played() {
    std::string all = zvtest::ReadFileBytes(dir_.File("played.raw"));
    size_t start = 0;
    while (start + 4096 <= all.size() && all.compare(start, 4096, std::string(4096, '\0')) == 0) start += 4096;
    return all.substr(start);
  }
  // Plays `packets` and returns the first `bytes` the device was given.
  std::string Play(const std::vector<std::vector<uint8_t>>& packets, size_t bytes) {
    viewer::AVPlayer player(PlayerHooks());
    EXPECT_TRUE(player.InitializeAudioCodecSession());
    int64_t pts = 0;
    // As the host's frames come: the player drops sound that waits longer than a live stream would.
    // The first packets fill its start level; from then on one comes once the last is taken.
    int put = 0;
    for (const auto& p : packets) {
      const int room = put++ < viewer::AVPlayer::kAudioStartPackets ? viewer::AVPlayer::kAudioStartPackets
                                                                    : viewer::AVPlayer::kStandingAudioPackets;
      EXPECT_TRUE(zvtest::WaitUntil([&] { return player.audio_queue_count() < room; }, 20'000));
      player.QueueAudioPacket({p, pts += 23});
    }
    EXPECT_TRUE(zvtest::WaitUntil([&] { return Played().size() >= bytes; }, 60'000));
    EXPECT_EQ(player.audio_packets_dropped(), 0);
    player.Stop();
    // A device still open after Stop keeps calling into the player once it is freed.
    EXPECT_EQ(viewer::Sdl()->GetAudioStatus(), SDL_AUDIO_STOPPED);
    return Played().substr(0, bytes);
  }
  static int MaxDifference(const std::string& a, const std::string& b, size_t from, size_t to) {
    int worst = 0;
    size_t first_bad = to;
    for (size_t i = from; i + 1 < to; i += 2) {
      const int x = static_cast<int16_t>(static_cast<uint8_t>(a[i]) | (static_cast<uint8_t>(a[i + 1]) << 8));
      const int y = static_cast<int16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
      if (std::abs(x - y) > 1 && first_bad == to) first_bad = i;
      worst = std::max(worst, std::abs(x - y));
    }
    if (first_bad != to) ADD_FAILURE() << "first difference at byte " << first_bad;
    return worst;
  }
  zvtest::TempDir dir_;
  std::vector<std::vector<uint8_t>> packets_;
  std::string reference_;
};

TEST_F(PlayerTest, PlaysWhatFfmpegDecodes) {
  // Everything but the last packets, which may still sit in the device's buffer.
  const size_t bytes = reference_.size() - 8 * 4096;
  const std::string played = Play(packets_, bytes);
  ASSERT_EQ(played.size(), bytes);
  EXPECT_LE(MaxDifference(played, reference_, 0, bytes), 1);
  EXPECT_NEAR(zvtest::DominantFrequency(zvtest::FirstChannel(played.substr(8192, 65536), 2), 44100), 1000.0, 10.0);
}

TEST_F(PlayerTest, CorruptPacketGivesOneTurnOfSilence) {
  auto packets = packets_;
  const size_t at = 20;
  // A packet cut short: the decoder runs out of bits before the end of its elements.
  std::vector<uint8_t> corrupt(packets[at].begin(), packets[at].begin() + 8);
  packets.insert(packets.begin() + at, corrupt);
  const size_t before = at * 4096;
  const std::string played = Play(packets, before + 1024 + 20 * 4096);
  ASSERT_GE(played.size(), before + 1024);
  EXPECT_LE(MaxDifference(played, reference_, 0, before), 1);
  EXPECT_EQ(played.substr(before, 1024), std::string(1024, '\0'));
  // Playback goes on with the tone after the silence.
  const auto after = zvtest::FirstChannel(played.substr(before + 1024 + 8 * 4096), 2);
  EXPECT_GT(zvtest::Rms(after), 1000);
  EXPECT_NEAR(zvtest::DominantFrequency(after, 44100), 1000.0, 10.0);
}

}  // namespace

namespace {

viewer::VideoSetup StreamSetup(int w, int h) {
  viewer::VideoSetup s;
  s.width = w;
  s.height = h;
  s.sample_rate = 44100;
  s.frame_rate = 25;
  s.video_tb_num = 1;
  s.video_tb_den = 25;
  return s;
}

// An older host's stream: H.264 made by ffmpeg after its stream parameters. Every picture reaches the
// display, equal to ffmpeg's own decoding; two re-initialisations keep one timer chain, and players
// set up one after another (reconnections) share one event loop.
// A sound device that cannot be opened (the disk driver's file in a folder that is not there) is told
// in each set-up's own words; the stream's set-up still goes on to its pictures.
TEST(PlayerVideo, ASoundDeviceRefusedIsToldInEachSetUpsWords) {
  zvtest::TempDir dir;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.File("missing/played.raw").c_str(), 1);
  zvtest::LogCapture log;
  {
    viewer::AVPlayer session_sound(PlayerHooks());
    EXPECT_FALSE(session_sound.InitializeAudioCodecSession());
    viewer::AVPlayer stream(PlayerHooks());
    EXPECT_TRUE(stream.InitializeAudioVideoCodec(StreamSetup(160, 96), true, [](const AVFrame&, bool) {}));
    EXPECT_FALSE(stream.audio_ready());
  }
  setenv("SDL_DISKAUDIOFILE", dir.File("played.raw").c_str(), 1);
  const std::string text = log.Text();
  EXPECT_NE(text.find("ZAVClientConnection : Could not open audio playback session: "), std::string::npos) << text;
  const size_t start2 = text.find("InitializeAudioVideoCodec start 2\r\n");
  const size_t refused = text.find("SDL_OpenAudio: ");
  ASSERT_NE(start2, std::string::npos) << text;
  ASSERT_NE(refused, std::string::npos) << text;
  EXPECT_LT(start2, refused);
  EXPECT_EQ(text.find("InitialiseAudio Done"), std::string::npos) << text;
}

// The pauses the set-ups made, as "none" or "2000 100".
std::string Pauses(base::FakeClock& clock) {
  std::string out;
  for (int64_t ms : clock.Sleeps()) out += (out.empty() ? "" : " ") + std::to_string(ms);
  return out.empty() ? "none" : out;
}

// SDL that will not start (a video driver that is not there; in a fresh process, before any player
// had SDL): the stream's set-up gives up after a 2,000 ms pause, the newer hosts' sound set-up at
// once, each with its line.
int SdlThatWillNotStart() {
  setenv("SDL_VIDEODRIVER", "zv-no-such-driver", 1);
  base::FakeClock clock(1'000'000, /*auto_advance=*/true);
  base::ScopedClockOverride use(clock);
  zvtest::LogCapture log;
  viewer::AVPlayer stream(PlayerHooks());
  const bool stream_ok = stream.InitializeAudioVideoCodec(StreamSetup(160, 96), true, [](const AVFrame&, bool) {});
  const std::string stream_pauses = Pauses(clock);
  viewer::AVPlayer sound(PlayerHooks());
  const bool sound_ok = sound.InitializeAudioCodecSession();
  const std::string all_pauses = Pauses(clock);
  const std::string text = log.Text();
  int told = 0;
  for (size_t at = text.find("Could not initialize SDL - "); at != std::string::npos;
       at = text.find("Could not initialize SDL - ", at + 1))
    ++told;
  std::fprintf(stderr, "stream %d sound %d pauses %s; all %s; told %d %d\n", stream_ok, sound_ok,
               stream_pauses.c_str(), all_pauses.c_str(), told,
               text.find("ZAVClientConnection : Could not initialize SDL - ") != std::string::npos);
  return 0;
}

TEST(PlayerVideo, SdlThatWillNotStartPausesTheStreamsSetUpOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(SdlThatWillNotStart()), testing::ExitedWithCode(0),
              "stream 0 sound 0 pauses 2000; all 2000; told 2 1");
}

TEST(PlayerVideo, OlderHostStreamShowsItsPicturesOnOneTimerChain) {
  zvtest::TempDir dir;
  const auto stream = zvtest::MakeStream(dir.path(), 160, 96, 12);
  ASSERT_EQ(stream.frames.size(), 12u);
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", 160, 96, 160 * 96 * 3 / 2);
  ASSERT_EQ(reference.size(), 12u);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.File("played.raw").c_str(), 1);

  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    std::mutex mu;
    std::vector<std::vector<uint8_t>> shown;
    int most_timers = 0;
    viewer::AVPlayer player(PlayerHooks());
    auto sink = [&](const AVFrame& f, bool) {
      std::vector<uint8_t> yuv;
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? f.width / 2 : f.width, h = plane ? f.height / 2 : f.height;
        for (int y = 0; y < h; ++y) yuv.insert(yuv.end(), f.data[plane] + y * f.linesize[plane], f.data[plane] + y * f.linesize[plane] + w);
      }
      std::lock_guard lock(mu);
      shown.push_back(std::move(yuv));
    };
    ASSERT_TRUE(player.InitializeAudioVideoCodec(StreamSetup(160, 96), false, sink));
    for (size_t i = 0; i < 4; ++i) player.QueueVideoPacket(viewer::PlayerPacket{stream.frames[i], 0});
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      most_timers = std::max(most_timers, player.pending_refresh_timers());
      return player.pictures_shown() >= 4;
    }, 30'000));
    // Two re-initialisations at a key frame (every fifth picture), as a new message 62 brings them.
    for (int r = 0; r < 2; ++r) {
      ASSERT_TRUE(player.ReInitializeAudioVideoCodec(StreamSetup(160, 96)));
      most_timers = std::max(most_timers, player.pending_refresh_timers());
    }
    for (size_t i = 5; i < 12; ++i) player.QueueVideoPacket(viewer::PlayerPacket{stream.frames[i], 0});
    ASSERT_TRUE(zvtest::WaitUntil([&] {
      most_timers = std::max(most_timers, player.pending_refresh_timers());
      return player.pictures_shown() >= 11;
    }, 30'000));
    player.Stop();
    EXPECT_LE(most_timers, 1);
    std::lock_guard lock(mu);
    ASSERT_EQ(shown.size(), 11u);
    for (size_t i = 0; i < 4; ++i) EXPECT_GT(zvtest::Psnr(shown[i], reference[i]), 50.0) << i;
    for (size_t i = 4; i < 11; ++i) EXPECT_GT(zvtest::Psnr(shown[i], reference[i + 1]), 50.0) << i;
  }
  EXPECT_EQ(viewer::AVPlayer::event_loops_started(), 1);
}

// A monitor request that the host has not answered yet: the picture already waiting for its turn and
// the pictures after it are not shown; once the host's display change comes, pictures show again.
TEST(PlayerVideo, NoNewPictureWhileAMonitorRequestIsUnanswered) {
  zvtest::TempDir dir;
  const auto stream = zvtest::MakeStream(dir.path(), 160, 96, 12);
  ASSERT_EQ(stream.frames.size(), 12u);
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", 160, 96, 160 * 96 * 3 / 2);
  ASSERT_EQ(reference.size(), 12u);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.File("played.raw").c_str(), 1);

  viewer::MonitorState monitors;
  std::atomic<int> stored{0}, held{0};
  viewer::AVPlayer::Hooks hooks = PlayerHooks();
  // Asked by the refresh turn of a waiting picture and by the video thread for each decoded one.
  hooks.monitor_switch_pending = [&] {
    const bool pending = monitors.MonitorRequestUnanswered();
    if (pending) ++held;
    return pending;
  };
  // The fifth picture is already stored when the request goes out: only its refresh turn can hold it.
  hooks.reallocation_requested = [&] {
    if (++stored == 5) monitors.MarkMonitorRequest();
    return false;
  };
  std::mutex mu;
  std::vector<std::vector<uint8_t>> shown;
  auto sink = [&](const AVFrame& f, bool) {
    std::vector<uint8_t> yuv;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? f.width / 2 : f.width, h = plane ? f.height / 2 : f.height;
      for (int y = 0; y < h; ++y) yuv.insert(yuv.end(), f.data[plane] + y * f.linesize[plane], f.data[plane] + y * f.linesize[plane] + w);
    }
    std::lock_guard lock(mu);
    shown.push_back(std::move(yuv));
  };
  auto shown_count = [&] {
    std::lock_guard lock(mu);
    return shown.size();
  };
  viewer::AVPlayer player(hooks);
  ASSERT_TRUE(player.InitializeAudioVideoCodec(StreamSetup(160, 96), false, sink));
  for (size_t i = 0; i < 5; ++i) player.QueueVideoPacket(viewer::PlayerPacket{stream.frames[i], 0});
  // Picture 4's turn has come and gone.
  ASSERT_TRUE(zvtest::WaitUntil([&] { return player.pictures_shown() >= 5; }, 30'000));
  EXPECT_EQ(stored.load(), 5);
  EXPECT_EQ(held.load(), 1);
  // Picture 5 arrives while the request is still out: decoded, never stored.
  player.QueueVideoPacket(viewer::PlayerPacket{stream.frames[5], 0});
  ASSERT_TRUE(zvtest::WaitUntil([&] { return held.load() >= 2; }, 30'000));
  EXPECT_EQ(stored.load(), 5);
  EXPECT_EQ(shown_count(), 4u);

  // The host's display change (outside the split view) answers the request.
  monitors.AnswerMonitorRequest(false);
  for (size_t i = 6; i < 12; ++i) player.QueueVideoPacket(viewer::PlayerPacket{stream.frames[i], 0});
  ASSERT_TRUE(zvtest::WaitUntil([&] { return shown_count() >= 10; }, 30'000)) << shown_count();
  player.Stop();
  EXPECT_EQ(held.load(), 2);
  std::lock_guard lock(mu);
  ASSERT_EQ(shown.size(), 10u);
  for (size_t i = 0; i < 4; ++i) EXPECT_GT(zvtest::Psnr(shown[i], reference[i]), 50.0) << i;
  for (size_t i = 4; i < 10; ++i) EXPECT_GT(zvtest::Psnr(shown[i], reference[i + 2]), 50.0) << i;
}

// Pictures far ahead of the sound (no sound here, so its clock stays 0 while the pictures' clock
// passes 0.3 s at picture 8) set a drift flush; from then on the video thread drops decoded pictures
// while ten or more video packets still wait, and shows them again once fewer do. With all 40
// packets queued at once, the first picture shown after the gap is the one that left nine waiting.
TEST(PlayerVideo, AfterADriftFlushPicturesWaitForAShortVideoQueue) {
  zvtest::TempDir dir;
  constexpr int kPictures = 40;
  const auto stream = zvtest::MakeStream(dir.path(), 160, 96, kPictures);
  ASSERT_EQ(stream.frames.size(), static_cast<size_t>(kPictures));
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", 160, 96, 160 * 96 * 3 / 2);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kPictures));
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.File("played.raw").c_str(), 1);
  std::mutex mu;
  std::vector<int> shown;  // which picture each turn showed
  auto sink = [&](const AVFrame& f, bool) {
    std::vector<uint8_t> yuv;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? f.width / 2 : f.width, h = plane ? f.height / 2 : f.height;
      for (int y = 0; y < h; ++y) yuv.insert(yuv.end(), f.data[plane] + y * f.linesize[plane], f.data[plane] + y * f.linesize[plane] + w);
    }
    int which = -1;
    for (int i = 0; i < kPictures; ++i)
      if (zvtest::Psnr(yuv, reference[static_cast<size_t>(i)]) > 50.0) which = i;
    std::lock_guard lock(mu);
    shown.push_back(which);
  };
  viewer::AVPlayer player(PlayerHooks());
  ASSERT_TRUE(player.InitializeAudioVideoCodec(StreamSetup(160, 96), false, sink));
  for (const auto& frame : stream.frames) player.QueueVideoPacket(viewer::PlayerPacket{frame, 0});
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    std::lock_guard lock(mu);
    return !shown.empty() && shown.back() == kPictures - 1;
  }, 60'000));
  player.Stop();
  std::lock_guard lock(mu);
  // In order up to the flush (picture 9 may already have been stored when it came), then the gap.
  size_t at = 0;
  while (at < shown.size() && shown[at] == static_cast<int>(at)) ++at;
  ASSERT_GE(at, 9u);
  ASSERT_LE(at, 10u);
  ASSERT_LT(at, shown.size());
  EXPECT_EQ(shown[at], kPictures - 10);
  for (size_t i = at; i < shown.size(); ++i) EXPECT_EQ(shown[i], kPictures - 10 + static_cast<int>(i - at)) << i;
}

// Without a frame rate the decoder has no time base, so the pictures' clock stays at 0 with the
// sound's: no picture is ever out of sync, none is dropped for drift, and each turn keeps the first
// delay (0.04 s).
TEST(PlayerVideo, AStreamWithoutAFrameRateKeepsEveryPictureAtTimeZero) {
  zvtest::TempDir dir;
  constexpr int kPictures = 24;
  const auto stream = zvtest::MakeStream(dir.path(), 160, 96, kPictures);
  ASSERT_EQ(stream.frames.size(), static_cast<size_t>(kPictures));
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", 160, 96, 160 * 96 * 3 / 2);
  ASSERT_EQ(reference.size(), static_cast<size_t>(kPictures));
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.File("played.raw").c_str(), 1);
  std::mutex mu;
  std::vector<int> shown;
  auto sink = [&](const AVFrame& f, bool) {
    std::vector<uint8_t> yuv;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? f.width / 2 : f.width, h = plane ? f.height / 2 : f.height;
      for (int y = 0; y < h; ++y) yuv.insert(yuv.end(), f.data[plane] + y * f.linesize[plane], f.data[plane] + y * f.linesize[plane] + w);
    }
    int which = -1;
    for (int i = 0; i < kPictures; ++i)
      if (zvtest::Psnr(yuv, reference[static_cast<size_t>(i)]) > 50.0) which = i;
    std::lock_guard lock(mu);
    shown.push_back(which);
  };
  viewer::VideoSetup setup = StreamSetup(160, 96);
  setup.frame_rate = 0;
  viewer::AVPlayer player(PlayerHooks());
  ASSERT_TRUE(player.InitializeAudioVideoCodec(setup, false, sink));
  for (const auto& frame : stream.frames) player.QueueVideoPacket(viewer::PlayerPacket{frame, 0});
  ASSERT_TRUE(zvtest::WaitUntil([&] {
    std::lock_guard lock(mu);
    return !shown.empty() && shown.back() == kPictures - 1;
  }, 60'000));
  player.Stop();
  EXPECT_FALSE(player.flush_pending());
  std::lock_guard lock(mu);
  ASSERT_EQ(shown.size(), static_cast<size_t>(kPictures));
  for (int i = 0; i < kPictures; ++i) EXPECT_EQ(shown[static_cast<size_t>(i)], i);
}

// The picture waiting for its turn is the player's own copy in one frame of its own, so the decoder's
// buffers go back to it at once; a sink still holding the last picture keeps it whole. Without a
// sink to draw on, each turn says so.
TEST(PlayerVideo, PicturesAreCopiedIntoThePlayersOwnFrame) {
  zvtest::TempDir dir;
  const auto stream = zvtest::MakeStream(dir.path(), 160, 96, 6);
  ASSERT_EQ(stream.frames.size(), 6u);
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", 160, 96, 160 * 96 * 3 / 2);
  ASSERT_EQ(reference.size(), 6u);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.File("played.raw").c_str(), 1);
  auto Yuv = [](const AVFrame& f) {
    std::vector<uint8_t> yuv;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? f.width / 2 : f.width, h = plane ? f.height / 2 : f.height;
      for (int y = 0; y < h; ++y) yuv.insert(yuv.end(), f.data[plane] + y * f.linesize[plane], f.data[plane] + y * f.linesize[plane] + w);
    }
    return yuv;
  };
  {
    std::mutex mu;
    std::set<const uint8_t*> buffers;
    std::vector<std::vector<uint8_t>> shown;
    zvff::FramePtr kept;
    viewer::AVPlayer player(PlayerHooks());
    auto sink = [&](const AVFrame& f, bool) {
      std::lock_guard lock(mu);
      buffers.insert(f.data[0]);
      shown.push_back(Yuv(f));
      if (shown.size() == 3) kept.reset(av_frame_clone(&f));  // held past its turn, as a recording does
    };
    ASSERT_TRUE(player.InitializeAudioVideoCodec(StreamSetup(160, 96), false, sink));
    for (size_t i = 0; i < 3; ++i) player.QueueVideoPacket(viewer::PlayerPacket{stream.frames[i], 0});
    ASSERT_TRUE(zvtest::WaitUntil([&] { return player.pictures_shown() >= 3; }, 30'000));
    for (size_t i = 3; i < 6; ++i) player.QueueVideoPacket(viewer::PlayerPacket{stream.frames[i], 0});
    ASSERT_TRUE(zvtest::WaitUntil([&] { return player.pictures_shown() >= 6; }, 30'000));
    player.Stop();
    std::lock_guard lock(mu);
    ASSERT_EQ(shown.size(), 6u);
    // One frame for the first three; the held one makes the next picture move to a buffer of its own.
    EXPECT_EQ(buffers.size(), 2u);
    ASSERT_TRUE(kept);
    EXPECT_GT(zvtest::Psnr(Yuv(*kept), reference[2]), 50.0);
    for (size_t i = 0; i < 6; ++i) EXPECT_GT(zvtest::Psnr(shown[i], reference[i]), 50.0) << i;
  }
  {
    zvtest::LogCapture log;
    viewer::AVPlayer player(PlayerHooks());
    ASSERT_TRUE(player.InitializeAudioVideoCodec(StreamSetup(160, 96), false, nullptr));
    player.QueueVideoPacket(viewer::PlayerPacket{stream.frames[0], 0});
    ASSERT_TRUE(zvtest::WaitUntil([&] { return player.pictures_shown() >= 1; }, 30'000));
    player.Stop();
    EXPECT_TRUE(log.Contains("ZAVClientConnection instance is NULL for Rendering\r\n")) << log.Text();
  }
}

}  // namespace

namespace {

// The session's player glue in small: what the handler asks of the session goes to a real player,
// as ZAVClientConnection does (stream parameters p0..p7 in the player's order), pictures kept as
// I420 and compared with ffmpeg's decoding.
class PlayerScreen final : public viewer::RecordingScreenUpdateSink {
 public:
  PlayerScreen() : player_(PlayerHooks(true)) { answers.sound_resumed = true; }
  ~PlayerScreen() override { player_.Stop(); }
  void InitializeAudioVideoCodec(int w, int h, const std::array<int32_t, 8>& p) override {
    RecordingScreenUpdateSink::InitializeAudioVideoCodec(w, h, p);
    viewer::VideoSetup s;
    s.width = w;
    s.height = h;
    s.sample_rate = p[0];
    s.frame_rate = p[1];
    s.audio_stream = p[2];
    s.video_stream = p[3];
    s.audio_tb_num = p[4];
    s.audio_tb_den = p[5];
    s.video_tb_num = p[6];
    s.video_tb_den = p[7];
    ready_ = player_.InitializeAudioVideoCodec(s, true, [this](const AVFrame& f, bool) { Keep(f); });
  }
  void QueueVideoPacket(const protocol::MediaPacketRecord& r, std::vector<uint8_t> data) override {
    player_.QueueVideoPacket(viewer::PlayerPacket{std::move(data), r.pts});
  }
  void QueueAudioPacket(const protocol::MediaPacketRecord& r, std::vector<uint8_t> data) override {
    ++audio_packets_;
    player_.QueueAudioPacket(viewer::PlayerPacket{std::move(data), r.pts});
  }
  viewer::AVPlayer& player() { return player_; }
  bool ready() const { return ready_; }
  int audio_packets() const { return audio_packets_; }
  std::vector<std::vector<uint8_t>> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }

 private:
  void Keep(const AVFrame& f) {
    std::vector<uint8_t> yuv;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? f.width / 2 : f.width, h = plane ? f.height / 2 : f.height;
      for (int y = 0; y < h; ++y)
        yuv.insert(yuv.end(), f.data[plane] + y * f.linesize[plane], f.data[plane] + y * f.linesize[plane] + w);
    }
    std::lock_guard lock(mu_);
    shown_.push_back(std::move(yuv));
  }
  viewer::AVPlayer player_;
  std::atomic<bool> ready_{false};
  std::atomic<int> audio_packets_{0};
  std::mutex mu_;
  std::vector<std::vector<uint8_t>> shown_;
};

// T (the record and the data) behind the 48-byte lead-in, the record carrying `pts`.
protocol::Bytes MediaBody(const std::vector<uint8_t>& data, int64_t pts) {
  protocol::MediaPacketRecord record;
  record.pts = pts;
  const auto lead = protocol::MediaLeadIn::Make(static_cast<uint32_t>(protocol::MediaPacketRecord::kSize + data.size()));
  protocol::Bytes out(lead.begin(), lead.end());
  const auto r = record.Serialize();
  out.insert(out.end(), r.begin(), r.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// An older host through the handler: message 62, then H.264 made by ffmpeg in messages 63 on the main
// socket, and AAC of a tone in the older sound form on the sound socket. The pictures match ffmpeg's
// decoding and the tone reaches the audio device.
TEST(PlayerThroughTheHandler, OlderHostStreamShowsItsPicturesAndPlaysItsSound) {
  zvtest::TempDir dir;
  const auto stream = zvtest::MakeStream(dir.path(), 160, 96, 10, false, 10);
  ASSERT_EQ(stream.frames.size(), 10u);
  const auto reference = zvtest::ReferenceDecode(stream.path, "yuv420p", 160, 96, 160 * 96 * 3 / 2);
  ASSERT_EQ(reference.size(), 10u);
  ASSERT_EQ(zvtest::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                "sine=frequency=1000:sample_rate=44100:duration=2", "-ac", "2", "-c:a", "aac", "-b:a",
                                "64k", "-f", "adts", dir.File("tone.aac")})
                .exit_code,
            0);
  const auto aac = SplitAdts(zvtest::ReadFileBytes(dir.File("tone.aac")));
  ASSERT_GT(aac.size(), 60u);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.File("played.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);

  protocol::FakeByteStream main, sound;
  PlayerScreen screen;
  viewer::ZAVMsgHandler handler;
  handler.Init(nullptr);
  handler.SetLanSockets(&main, &sound);
  handler.SetHostVersionInfo({protocol::HostOs::kWindows, 7642, 10, 0, 0});
  handler.SetScreenUpdate(&screen);

  // Message 62, LAN form: sample rate, frame rate, audio and video stream, audio and video time base.
  protocol::Bytes in = {62};
  for (int32_t v : {44100, 25, 1, 0, 1, 44100, 1, 25}) {
    uint8_t b[4];
    base::WriteLE32(b, static_cast<uint32_t>(v));
    in.insert(in.end(), b, b + 4);
  }
  for (size_t i = 0; i < stream.frames.size(); ++i) {
    in.push_back(63);
    const auto body = MediaBody(stream.frames[i], static_cast<int64_t>(i));
    in.insert(in.end(), body.begin(), body.end());
  }
  main.AddInput(in);
  protocol::Bytes sound_in;
  for (size_t i = 0; i < aac.size(); ++i) {
    sound_in.push_back('A');
    const auto body = MediaBody(aac[i], static_cast<int64_t>(i * 1024));
    sound_in.insert(sound_in.end(), body.begin(), body.end());
  }
  sound.AddInput(sound_in);

  handler.StartHostMsgListenerThreadFromLAN();  // ends at the end of the input
  ASSERT_TRUE(screen.ready());
  ASSERT_TRUE(zvtest::WaitUntil([&] { return screen.player().pictures_shown() >= 10; }, 30'000))
      << screen.player().pictures_shown();
  handler.StartHostMsgListenerThreadFromLANSound();
  EXPECT_EQ(screen.audio_packets(), static_cast<int>(aac.size()));
  // What the device was given after the silence it gets while paused.
  // ... and the silence it gets once paused again at the end.
  const auto played = [&] {
    std::string all = zvtest::ReadFileBytes(dir.File("played.raw"));
    size_t start = 0;
    while (start + 4096 <= all.size() && all.compare(start, 4096, std::string(4096, '\0')) == 0) start += 4096;
    all.erase(0, start);
    while (all.size() >= 4096 && all.compare(all.size() - 4096, 4096, std::string(4096, '\0')) == 0)
      all.resize(all.size() - 4096);
    return all;
  };
  // The whole stream came at once: the player keeps only the newest packets of such a burst (sound
  // that late is dropped, the backlog cut to its standing length), and those play: at least as many
  // as start it, since the cut comes once a window of puts has passed.
  const size_t kept = static_cast<size_t>(viewer::AVPlayer::kAudioStartPackets) * 4096;
  ASSERT_TRUE(zvtest::WaitUntil([&] { return played().size() >= kept; }, 60'000));
  ASSERT_TRUE(zvtest::WaitUntil([&] { return screen.player().audio_queue_count() == 0; }, 60'000));
  screen.player().Stop();
  EXPECT_GT(screen.player().audio_packets_dropped(), 0);

  const auto shown = screen.shown();
  ASSERT_EQ(shown.size(), 10u);
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_GT(zvtest::Psnr(shown[i], reference[i]), 50.0) << i;
  // All that played: single packets next to a gap decode off key, the run of newest ones in tune.
  const auto left = zvtest::FirstChannel(played(), 2);
  EXPECT_GT(zvtest::Rms(left), 1000);
  EXPECT_NEAR(zvtest::DominantFrequency(left, 44100), 1000.0, 10.0);
}

}  // namespace
