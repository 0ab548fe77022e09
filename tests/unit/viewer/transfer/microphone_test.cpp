// The viewer's microphone: the sink's ring and blocks, message 99 byte for byte on the LAN sound
// socket and the sound websocket, the capture's formats, the enable switch and the ten attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/logger.h"
#include "common/audio/clock_match.h"
#include "common/protocol/fake_channels.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/temp_dir.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/transfer/mic_capture_module.h"
#include "viewer/transfer/my_audio_sink.h"

namespace viewer {
namespace {

namespace audio = platform::audio;
using protocol::Bytes;

bool WaitFor(const std::function<bool()>& done, int timeout_ms = 20'000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A module whose writers record each piece, for the sink alone.
struct Recorder {
  std::mutex mu;
  std::vector<Bytes> pieces;
  MicSoundWriter Writer() {
    return {[this](uint8_t t) { return Add({t}); },
            [this](std::span<const uint8_t> d) { return Add(Bytes(d.begin(), d.end())); },
            {}};
  }
  int Add(Bytes b) {
    std::lock_guard lock(mu);
    pieces.push_back(std::move(b));
    return static_cast<int>(pieces.back().size());
  }
  size_t count() {
    std::lock_guard lock(mu);
    return pieces.size();
  }
};

TEST(MyAudioSink, RingAndBlocks) {
  struct Step {
    const char* what;
    int rate;          // the format given to Start
    size_t bytes;      // 0 with silent: a silent device packet of `given` bytes
    bool silent;
    size_t given;
    size_t used_after;
  };
  const Step steps[] = {
      {"4,095 bytes wait", 44100, 4095, false, 0, 4095},
      {"one more encodes a block", 44100, 1, false, 0, 0},
      {"10,000 at once encode every whole block", 44100, 10000, false, 0, 10000 - 2 * 4096},
      {"silence at 44,100 Hz", 44100, 0, true, 300, 1792},
      {"silence at 48,000 Hz", 48000, 0, true, 300, 1920},
      {"silence at 22,050 Hz is the packet's own length", 22050, 0, true, 300, 300},
      {"a full ring takes what fits, and all of it is encoded", 44100, 262144 + 5000, false, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    Recorder rec;
    MicCaptureModule module(rec.Writer(), nullptr);
    MyAudioSink sink(&module);
    const audio::StreamFormat format{s.rate, 2};
    ASSERT_EQ(sink.Start(&format), 0);
    if (std::string(s.what) == "one more encodes a block") {
      const Bytes first(4095, 1);
      sink.OnCapturedData(first.data(), 0, first.size(), false);
    }
    const Bytes data(s.bytes, 1);
    sink.OnCapturedData(s.silent ? nullptr : data.data(), 0, s.silent ? s.given : data.size(), s.silent);
    EXPECT_EQ(sink.ring_used(), s.used_after);
  }
  Recorder rec;
  MicCaptureModule module(rec.Writer(), nullptr);
  MyAudioSink sink(&module);
  EXPECT_EQ(sink.Start(nullptr), -1);
}

// A sink whose encoder never opened still reaches the encode step for every block, which has no frame.
TEST(MyAudioSink, AnUnopenedEncoderLogsTheMissingFrameForEveryBlock) {
  struct Case {
    const char* what;
    int rate;  // 0: Start never called
  };
  const Case cases[] = {{"never started", 0}, {"a rate AAC cannot take", 1234}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::TempDir dir;
    base::CreateLoggerAt(dir.File("viewer.txt"));
    Recorder rec;
    {
      MicCaptureModule module(rec.Writer(), nullptr);
      MyAudioSink sink(&module);
      const audio::StreamFormat format{c.rate, 2};
      if (c.rate) {
        EXPECT_EQ(sink.Start(&format), -1);
      }
      const Bytes blocks(2 * MyAudioSink::kBlockBytes, 1);
      sink.OnCapturedData(blocks.data(), 0, MyAudioSink::kBlockBytes, false);
      sink.OnCapturedData(blocks.data(), 0, MyAudioSink::kBlockBytes, false);
      EXPECT_EQ(sink.ring_used(), 0u);
    }
    base::GetLogger()->Flush();
    const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
    size_t n = 0;
    for (size_t at = log.find("Input audio Frame data is NULL"); at != std::string::npos;
         at = log.find("Input audio Frame data is NULL", at + 1))
      ++n;
    EXPECT_EQ(n, 2u) << log;
    EXPECT_EQ(rec.count(), 0u);
    base::DestroyLoggerForTesting();
  }
}

TEST(MyAudioSink, PiecesLargerThanABlockDoNotPileUp) {
  // What a 16 kHz microphone gives per read once converted: 1,024 source frames become 2,822.
  Recorder rec;
  MicCaptureModule module(rec.Writer(), nullptr);
  MyAudioSink sink(&module);
  const audio::StreamFormat format{44100, 2};
  ASSERT_EQ(sink.Start(&format), 0);
  const Bytes piece(2822 * 4, 1);
  for (int i = 0; i < 100; ++i) {  // about six seconds
    sink.OnCapturedData(piece.data(), 2822, piece.size(), false);
    ASSERT_LT(sink.ring_used(), MyAudioSink::kBlockBytes) << i;
  }
}

// The encoder is set to 64 kbit/s: ten seconds of noise come to about 80,000 payload bytes on the wire.
TEST(MyAudioSink, TheMicrophoneIsSentAtSixtyFourKilobitsASecond) {
  Recorder rec;
  MicCaptureModule module(rec.Writer(), nullptr);
  MyAudioSink sink(&module);
  const audio::StreamFormat format{44100, 2};
  ASSERT_EQ(sink.Start(&format), 0);
  constexpr int kBlocks = 431;  // 1,024 frames each: ten seconds at 44,100 Hz
  uint32_t seed = 12345;
  Bytes block(MyAudioSink::kBlockBytes);
  for (int b = 0; b < kBlocks; ++b) {
    for (size_t i = 0; i + 1 < block.size(); i += 2) {
      seed = seed * 1664525u + 1013904223u;
      const int16_t v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) / 4 - 8192);
      block[i] = static_cast<uint8_t>(v & 0xFF);
      block[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
    sink.OnCapturedData(block.data(), 1024, block.size(), false);
  }
  std::lock_guard lock(rec.mu);
  ASSERT_GT(rec.pieces.size(), 300u);
  ASSERT_EQ(rec.pieces.size() % 3, 0u);
  size_t payload = 0;
  for (size_t i = 0; i < rec.pieces.size(); i += 3) payload += rec.pieces[i + 2].size();
  const double seconds = static_cast<double>(rec.pieces.size() / 3) * 1024 / 44100;
  const double kbit = payload * 8 / seconds / 1000;
  EXPECT_GT(kbit, 64 * 0.8);
  EXPECT_LT(kbit, 64 * 1.2);
}

// Message 99 as written: the type byte, N (LE32), 4 bytes, the time stamp (LE64), N bytes.
struct MicPacket {
  uint32_t length;
  Bytes payload;
};
std::vector<MicPacket> ParseLan(const Bytes& wire, bool& whole) {
  std::vector<MicPacket> out;
  size_t i = 0;
  whole = true;
  while (i < wire.size()) {
    if (wire[i] != 99 || i + 17 > wire.size()) {
      whole = false;
      break;
    }
    const uint32_t n = base::ReadLE32(&wire[i + 1]);
    if (i + 17 + n > wire.size()) {
      whole = false;
      break;
    }
    out.push_back({n, Bytes(wire.begin() + static_cast<long>(i + 17), wire.begin() + static_cast<long>(i + 17 + n))});
    i += 17 + n;
  }
  return out;
}

// A 1 kHz tone, 44,100 Hz stereo, through the sink into the session's sound channel.
void FeedTone(MyAudioSink& sink, int blocks) {
  const audio::ToneSpec tone{{44100, 2}, 1000.0, 0.5, 10};
  for (int b = 0; b < blocks; ++b) {
    const auto pcm = audio::MakeTone(tone, int64_t{b} * 1024, 1024);
    sink.OnCapturedData(pcm.data(), 1024, pcm.size(), false);
  }
}

TEST(MicMessage, IsByteExactOnTheLanSoundSocket) {
  protocol::FakeByteStream main, sound;
  ZAVMsgHandler handler;
  handler.Init(nullptr);
  handler.SetLanSockets(&main, &sound);
  MicCaptureModule module({[&](uint8_t t) { return handler.WriteExactWithSoundMsgOnly(t); },
                           [&](std::span<const uint8_t> d) { return handler.WriteSoundData(d); },
                           [&] { return handler.SoundUnsentBytes(); }},
                          nullptr);
  MyAudioSink sink(&module);
  const audio::StreamFormat format{44100, 2};
  ASSERT_EQ(sink.Start(&format), 0);
  FeedTone(sink, 40);
  bool whole = false;
  const Bytes wire = sound.Sent();
  const auto packets = ParseLan(wire, whole);
  EXPECT_TRUE(whole);
  ASSERT_GE(packets.size(), 30u);
  size_t total = 0;
  for (const auto& p : packets) {
    EXPECT_GT(p.length, 0u);
    total += 17 + p.length;
  }
  EXPECT_EQ(total, wire.size());
  EXPECT_TRUE(main.Sent().empty());
}

TEST(MicMessage, TravelsAsThreeWebSocketMessages) {
  protocol::FakeWebSocket main_ws, sound_ws;
  ZAVMsgHandler handler;
  handler.Init(&main_ws);
  handler.SetSoundWebSocket(&sound_ws);
  MicCaptureModule module({[&](uint8_t t) { return handler.WriteExactWithSoundMsgOnly(t); },
                           [&](std::span<const uint8_t> d) { return handler.WriteSoundData(d); },
                           [&] { return handler.SoundUnsentBytes(); }},
                          nullptr);
  MyAudioSink sink(&module);
  const audio::StreamFormat format{44100, 2};
  ASSERT_EQ(sink.Start(&format), 0);
  FeedTone(sink, 20);
  const auto messages = sound_ws.SentMessages();
  ASSERT_GE(messages.size(), 30u);
  ASSERT_EQ(messages.size() % 3, 0u);
  for (size_t i = 0; i < messages.size(); i += 3) {
    EXPECT_EQ(messages[i], Bytes{99});
    ASSERT_EQ(messages[i + 1].size(), 16u);
    EXPECT_EQ(base::ReadLE32(messages[i + 1].data()), messages[i + 2].size());
  }
}

TEST(VistaSoundCapture, EverySourceFormatIsEncodedAs44100Stereo) {
  struct Case {
    audio::StreamFormat source;
    bool converted;
  } cases[] = {{{48000, 2}, true}, {{44100, 2}, false}, {{32000, 2}, true}, {{16000, 1}, true}, {{44100, 1}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source.sample_rate) + "/" + std::to_string(c.source.channels));
    audio::FakeAudioSystem fake({c.source, 1000.0, 0.5, 10});
    Recorder rec;
    MicCaptureModule module(rec.Writer(), nullptr);
    MyAudioSink sink(&module);
    VistaSoundCapture capture(&sink, &fake);
    EXPECT_TRUE(capture.initialized());
    EXPECT_EQ(capture.resampling(), c.converted);
    EXPECT_EQ(capture.format(), (audio::StreamFormat{44100, 2}));
    ASSERT_TRUE(sink.format().has_value());
    EXPECT_EQ(*sink.format(), (audio::StreamFormat{44100, 2}));
    EXPECT_TRUE(sink.opened());
  }
}

// The enable event with capture already off again still starts the device, leaves the loop at once and
// stops it, as the two lines tell.
TEST(VistaSoundCapture, AnEnableSignalWhileDisabledStartsAndStopsTheDeviceOnce) {
  zvtest::TempDir dir;
  base::CreateLoggerAt(dir.File("viewer.txt"));
  audio::FakeAudioSystem fake({{44100, 2}, 1000.0, 0.5, 10});
  Recorder rec;
  MicCaptureModule module(rec.Writer(), nullptr);
  MyAudioSink sink(&module);
  VistaSoundCapture capture(&sink, &fake);
  ASSERT_TRUE(capture.initialized());
  capture.SetEnableEvent();
  std::thread loop([&] { capture.Run(); });
  EXPECT_TRUE(WaitFor([&] { return fake.stops() == 1; }));
  capture.Shutdown();
  loop.join();
  EXPECT_EQ(fake.starts(), 1);
  EXPECT_EQ(rec.count(), 0u);
  base::GetLogger()->Flush();
  const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
  const size_t started = log.find("Capture Client Started...");
  ASSERT_NE(started, std::string::npos) << log;
  EXPECT_NE(log.find("Out of while loop in StartCaptureLoop", started), std::string::npos) << log;
  base::DestroyLoggerForTesting();
}

// A source whose clock runs a little fast: the capture learns it against the steady clock (and from
// then on leaves frames out, as the host's microphone sink is matched to that clock too).
class FastSource final : public audio::AudioSystem {
 public:
  static constexpr double kPpm = 200;
  class Capture final : public audio::CaptureStream {
   public:
    audio::StreamFormat format() const override { return {44100, 2}; }
    bool Start() override {
      start_ms_ = zvaudio::SteadyMs();
      given_ = 0;
      return true;
    }
    bool Stop() override { return true; }
    long Read(std::span<uint8_t> buffer, int64_t) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto due = static_cast<int64_t>((zvaudio::SteadyMs() - start_ms_) * 44.1 * (1 + kPpm * 1e-6));
      const auto frames = std::min<int64_t>(due - given_, static_cast<int64_t>(buffer.size() / 4));
      given_ += frames;
      std::fill_n(buffer.begin(), frames * 4, uint8_t{0});
      return static_cast<long>(frames * 4);
    }

   private:
    double start_ms_ = 0;
    int64_t given_ = 0;
  };
  std::unique_ptr<audio::CaptureStream> OpenCapture(const std::string&) override { return std::make_unique<Capture>(); }
  std::unique_ptr<audio::PlaybackStream> OpenPlayback(const std::string&, audio::StreamFormat) override { return nullptr; }
  int LoadModule(const std::string&, const std::string&) override { return -1; }
  bool UnloadModule(int) override { return false; }
  bool HasSource(const std::string&) override { return true; }
  bool SetSourceMute(const std::string&, bool) override { return false; }
};

TEST(VistaSoundCapture, LearnsHowFastItsSourceRunsAgainstTheSteadyClock) {
  zvtest::TempDir dir;
  base::CreateLoggerAt(dir.File("viewer.txt"));
  FastSource source;
  Recorder rec;
  MicCaptureModule module(rec.Writer(), nullptr);
  module.SetCaptureEnabled(true);
  MyAudioSink sink(&module);
  VistaSoundCapture capture(&sink, &source);
  ASSERT_TRUE(capture.initialized());
  capture.SetEnableEvent();
  std::thread loop([&] { capture.Run(); });
  const std::string line = "VistaSoundCapture: source clock ";
  std::string log;
  const bool learnt = WaitFor([&] {
    base::GetLogger()->Flush();
    log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
    return log.find(line) != std::string::npos;
  }, 60'000);
  capture.Shutdown();
  loop.join();
  ASSERT_TRUE(learnt) << log;
  const double ppm = std::stod(log.substr(log.find(line) + line.size()));
  EXPECT_NEAR(ppm, FastSource::kPpm, 40) << log;
  base::DestroyLoggerForTesting();
}

TEST(VistaSoundCapture, InitialisationLogsEveryStepInOrderAndStopsAtAMissingSource) {
  const std::vector<std::string> steps = {"CoCreateInstance", "GetDefaultAudioEndpoint", "Activate", "GetMixFormat",
                                          "Initialize", "GetBufferSize", "GetService", "after GetService"};
  struct Case {
    bool available;
    size_t logged;  // how many of the steps' lines
  } cases[] = {{true, steps.size()}, {false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.available);
    zvtest::TempDir dir;
    base::CreateLoggerAt(dir.File("viewer.txt"));
    audio::FakeAudioSystem fake({{44100, 2}, 1000.0, 0.5, 10});
    fake.SetCaptureAvailable(c.available);
    Recorder rec;
    {
      MicCaptureModule module(rec.Writer(), nullptr);
      MyAudioSink sink(&module);
      VistaSoundCapture capture(&sink, &fake);
      EXPECT_EQ(capture.initialized(), c.available);
    }
    base::GetLogger()->Flush();
    const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
    size_t at = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      // The whole line: "GetService" is also the end of "after GetService".
      size_t found = at;
      do {
        found = log.find(": VistaSoundCapture: " + steps[i], found == at ? at : found + 1);
      } while (found != std::string::npos && !std::isspace(static_cast<unsigned char>(
                                                 log[found + 21 + steps[i].size()])));
      if (i < c.logged) {
        ASSERT_NE(found, std::string::npos) << steps[i] << "\n" << log;
        at = found;
      } else {
        EXPECT_EQ(found, std::string::npos) << steps[i];
      }
    }
    EXPECT_EQ(log.find("VistaSoundCapture: Could not initialize Audio Capturer") != std::string::npos, !c.available);
    base::DestroyLoggerForTesting();
  }
}

TEST(MicCaptureModule, DisableAndEnableStopAndResumeTheSameCapture) {
  audio::FakeAudioSystem fake({{48000, 2}, 1000.0, 0.5, 10});
  Recorder rec;
  MicCaptureModule module(rec.Writer(), &fake);
  module.StartCaptureThread();
  module.SetCaptureEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return rec.count() >= 30; }));
  module.SetCaptureEnabled(false);
  ASSERT_TRUE(WaitFor([&] { return !module.capturing() && fake.stops() >= 1; }));
  const size_t stopped_at = rec.count();
  module.SetCaptureEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return rec.count() >= stopped_at + 30; }));
  EXPECT_EQ(fake.captures_opened(), 1);
  EXPECT_EQ(fake.starts(), 2);
  EXPECT_EQ(module.attempts(), 1);
  module.Stop();
  EXPECT_FALSE(module.capturing());
}

TEST(MyAudioSink, PacketsAreDroppedWhileTheSoundChannelIsBehind) {
  zvtest::TempDir dir;
  base::CreateLoggerAt(dir.File("viewer.txt"));
  Recorder rec;
  long unsent = 0;
  MicSoundWriter writer = rec.Writer();
  writer.unsent = [&] { return unsent; };
  const auto sent = [&] {
    std::lock_guard lock(rec.mu);
    return std::count(rec.pieces.begin(), rec.pieces.end(), Bytes{MyAudioSink::kMicMessage});
  };
  {
    MicCaptureModule module(writer, nullptr);
    MyAudioSink sink(&module);
    const audio::StreamFormat format{44100, 2};
    ASSERT_EQ(sink.Start(&format), 0);
    const Bytes block(MyAudioSink::kBlockBytes, 3);
    // Past the encoder's priming each block gives one packet.
    for (int i = 0; i < 4 && sent() == 0; ++i) sink.OnCapturedData(block.data(), 1024, block.size(), false);
    ASSERT_GT(sent(), 0);
    struct Case {
      long unsent;  // what the channel reports before the packet
      bool written;
    };
    const Case cases[] = {
        {-1, true},  // unknown: nothing is dropped
        {0, true},
        {MyAudioSink::kMaxUnsentBytes, true},
        {MyAudioSink::kMaxUnsentBytes + 1, false},
        {1'000'000, false},
        {10, true},  // drained again: the microphone goes on
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.unsent);
      unsent = c.unsent;
      const auto before = sent();
      sink.OnCapturedData(block.data(), 1024, block.size(), false);
      EXPECT_EQ(sent(), before + (c.written ? 1 : 0));
    }
    EXPECT_EQ(sink.packets_dropped_behind(), 2);
  }
  base::GetLogger()->Flush();
  const std::string log = zvtest::ReadFileBytes(dir.File("viewer.txt"));
  EXPECT_NE(log.find("MIC : the sound channel is behind, 1 packets dropped so far"), std::string::npos);
  EXPECT_EQ(log.find("2 packets dropped so far"), std::string::npos);
  base::DestroyLoggerForTesting();
}

// The next attempt waits out its whole second after the last one ended, not a moment less.
TEST(MicCaptureModule, AnAttemptFollowsTheLastOneASecondAfterItEnded) {
  audio::FakeAudioSystem fake;
  fake.SetCaptureAvailable(false);
  base::FakeClock clock;
  Recorder rec;
  MicCaptureModule module(rec.Writer(), &fake, VistaSoundCapture::kDefaultSource, &clock);
  module.StartCaptureThread();
  // The first attempt found no device and the thread has taken its pause's deadline.
  ASSERT_TRUE(WaitFor([&] { return module.attempts() == 1 && clock.WaitPolls() > 0; }));
  clock.Advance(999);
  const int64_t polls = clock.WaitPolls();
  // The pause has looked at the clock again since: a millisecond short, it goes on waiting.
  ASSERT_TRUE(WaitFor([&] { return clock.WaitPolls() > polls + 1; }));
  EXPECT_EQ(module.attempts(), 1);
  clock.Advance(1);
  EXPECT_TRUE(WaitFor([&] { return module.attempts() == 2; }));
  module.Stop();
}

TEST(MicCaptureModule, TenFailedAttemptsEndTheThread) {
  zvtest::TempDir dir;
  base::CreateLoggerAt(dir.File("viewer.txt"));
  audio::FakeAudioSystem fake;
  fake.SetCaptureAvailable(false);
  base::FakeClock clock;
  Recorder rec;
  {
    MicCaptureModule module(rec.Writer(), &fake, VistaSoundCapture::kDefaultSource, &clock);
    module.StartCaptureThread();
    ASSERT_TRUE(WaitFor([&] {
      clock.Advance(1000);
      return module.attempts() == 10;
    }));
    // The tenth pause ends the thread with the line.
    ASSERT_TRUE(WaitFor([&] {
      clock.Advance(1000);
      base::GetLogger()->Flush();
      return zvtest::ReadFileBytes(dir.File("viewer.txt")).find("ZAV : Audio codec init failed, retry count==10") !=
             std::string::npos;
    }));
    EXPECT_EQ(module.attempts(), 10);
    EXPECT_EQ(rec.count(), 0u);
  }
  base::DestroyLoggerForTesting();
}

}  // namespace
}  // namespace viewer
