// The sound module and its sink on the in-process tone source: passes, start and stop requests, the
// frames and keep-alive bytes on the sound socket, the sink's blocks and silence.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/logger.h"
#include "common/protocol/fake_channels.h"
#include "host/app/host_loggers.h"
#include "host/app/service_socket.h"
#include "host/services/sound/audio_render_module.h"
#include "host/services/sound/my_system_audio_sink.h"
#include "host/services/sound/system_sound_capture.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::audio::FakeAudioSystem;
using platform::audio::ToneSpec;

// What the sound socket carried: AAC lengths of the 'A' frames and the number of "<" bytes; false
// when anything else (or a cut frame) is found.
struct SocketContent {
  std::vector<size_t> frames;
  int keep_alives = 0;
};
bool ParseSoundSocket(const protocol::Bytes& bytes, SocketContent& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '<') {
      ++out.keep_alives;
      ++i;
      continue;
    }
    if (bytes[i] != 'A' || i + 17 > bytes.size()) return false;
    const size_t n = base::ReadLE32(&bytes[i + 1]);
    if (i + 17 + n > bytes.size()) return false;
    out.frames.push_back(n);
    i += 17 + n;
  }
  return true;
}

class SoundModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { host::CreateLoggersIn(dir_.path() + "/", false); }
  void TearDown() override { host::DestroyHostLoggersForTesting(); }
  std::string Log() {
    base::GetLogger()->Flush();
    return dir_.Read("ZovizuvoDesktop.txt");
  }
  // Moves the test clock until `done` holds (or a generous number of steps has passed).
  bool AdvanceUntil(const std::function<bool()>& done, int64_t step_ms = 10, int max_steps = 20000) {
    for (int i = 0; i < max_steps; ++i) {
      if (done()) return true;
      clock_.AdvanceInSteps(step_ms, step_ms);
    }
    return done();
  }
  // The capture sleeps on the test clock between reads: time moves while the module shuts down.
  void ShutdownWhileTicking(host::AudioRenderModule& module) {
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) clock_.AdvanceInSteps(10, 10);
    });
    module.Shutdown();
    done = true;
    ticker.join();
  }
  zvtest::TempDir dir_;
  base::FakeClock clock_;
  base::ScopedClockOverride clock_override_{clock_};
  protocol::FakeByteStream socket_;
};

TEST_F(SoundModuleTest, TenFailedPassesThenSilence) {
  FakeAudioSystem audio(ToneSpec{{44100, 2}, 1000, 0.5, 50});
  audio.SetFailAfterReads(3);
  host::AudioRenderModule module(&socket_, &audio);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return module.HasCaptureObject(); }, 10'000));
  module.Start();
  // When each capture object opened its capture, on the test clock: the passes stand 4 s apart.
  std::vector<int64_t> opened_at;
  ASSERT_TRUE(AdvanceUntil([&] {
    if (audio.captures_opened() > static_cast<int>(opened_at.size())) opened_at.push_back(clock_.NowMs());
    return module.sound_thread_ended();
  }, 100));
  EXPECT_EQ(module.passes(), 10);
  EXPECT_EQ(audio.captures_opened(), 10);
  ASSERT_EQ(opened_at.size(), 10u);
  for (size_t i = 1; i < opened_at.size(); ++i) EXPECT_GE(opened_at[i] - opened_at[i - 1], 4'000) << "pass " << i + 1;
  EXPECT_EQ(audio.starts(), 10);  // every pass after the first starts by itself
  clock_.AdvanceInSteps(20'000, 1000);
  module.Start();
  EXPECT_EQ(audio.captures_opened(), 10);
  EXPECT_NE(Log().find("ZAV : SOUND : Audio codec init failed, retry count==10"), std::string::npos);
  // Three reads of 50 ms per pass make whole blocks: frames were sent, each whole on the socket.
  SocketContent content;
  ASSERT_TRUE(ParseSoundSocket(socket_.Sent(), content));
  EXPECT_FALSE(content.frames.empty());
  ShutdownWhileTicking(module);
}

TEST_F(SoundModuleTest, OlderReleaseRebuildsEverySecondWithoutEndUntilShutdown) {
  FakeAudioSystem audio(ToneSpec{{44100, 2}, 1000, 0.5, 50});
  audio.SetFailAfterReads(3);
  host::AudioRenderModule module(&socket_, &audio, host::kOlderSoundPasses);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return module.HasCaptureObject(); }, 10'000));
  module.Start();
  ASSERT_TRUE(AdvanceUntil([&] { return module.passes() >= 15; }, 100));
  EXPECT_FALSE(module.sound_thread_ended());
  // One pass is three 50 ms reads and the 1,000 ms pause.
  const int64_t start = clock_.NowMs();
  ASSERT_TRUE(AdvanceUntil([&] { return module.passes() >= 16; }, 10));
  // The current host pauses 4 s; a loaded machine lets the test clock run ahead of the pass a little.
  EXPECT_LT(clock_.NowMs() - start, 4'000);
  EXPECT_TRUE(AdvanceUntil([&] { return audio.captures_opened() >= 16; }, 10));
  ShutdownWhileTicking(module);
  EXPECT_TRUE(module.sound_thread_ended());
  const std::string log = Log();
  EXPECT_NE(log.find("Starting Audio render module.."), std::string::npos);
  EXPECT_EQ(log.find("SOUND : Starting Audio render module.."), std::string::npos);
  EXPECT_NE(log.find("ZAV : Desktop : Re-Initializeing audio render client"), std::string::npos);
  EXPECT_EQ(log.find("Audio codec init failed"), std::string::npos);
}

// A failing read in the capture loop: the current host stops the capture before it returns -1; the
// older release logs its own texts and leaves the capture running until the object goes.
TEST_F(SoundModuleTest, FailedReadStopsTheCaptureOnlyInTheCurrentHost) {
  struct Case {
    const char* name;
    bool older;
    const char* started;
    const char* failed;
    int stops;
  } cases[] = {
      {"current host", false, "SOUND : Capture Client Started...0",
       "SOUND : Error in GetNextPacketSize(second while loop) -1 0 the capture stream failed", 1},
      {"older release", true, "Capture Client Started...",
       "Error in GetNextPacketSize(second while loop) -1 0 the capture stream failed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeAudioSystem audio(ToneSpec{{44100, 2}, 1000, 0.5, 50});
    audio.SetFailAfterReads(2);
    auto sink = std::make_unique<host::MySystemAudioSink>(nullptr);
    int result = 0;
    {
      host::SystemSoundCapture capture(sink.get(), &audio);
      capture.SetOlderCaptureLoop(c.older);
      capture.SetStartEvent();
      std::atomic<bool> done{false};
      std::thread loop([&] {
        result = capture.Run();
        done = true;
      });
      ASSERT_TRUE(AdvanceUntil([&] { return done.load(); }));
      loop.join();
      EXPECT_EQ(audio.stops(), c.stops);
    }
    EXPECT_EQ(result, -1);
    const std::string log = Log();
    EXPECT_NE(log.find(c.started), std::string::npos) << log;
    EXPECT_NE(log.find(c.failed), std::string::npos) << log;
    if (c.older) {
      EXPECT_EQ(log.find("SOUND : Capture Client"), std::string::npos) << log;
      EXPECT_EQ(log.find("SOUND : Error"), std::string::npos) << log;
    }
    // Each case has a log of its own.
    host::DestroyHostLoggersForTesting();
    ::unlink((dir_.path() + "/ZovizuvoDesktop.txt").c_str());
    host::CreateLoggersIn(dir_.path() + "/", false);
  }
}

TEST_F(SoundModuleTest, NoDeviceEndsEveryPassAtOnce) {
  FakeAudioSystem audio;
  audio.SetCaptureAvailable(false);
  host::AudioRenderModule module(&socket_, &audio);
  ASSERT_TRUE(AdvanceUntil([&] { return module.sound_thread_ended(); }, 100));
  EXPECT_EQ(module.passes(), 10);
  EXPECT_EQ(audio.starts(), 0);
  EXPECT_NE(Log().find("SystemSoundCapture: Could not initialize Audio Capturer"), std::string::npos);
  ShutdownWhileTicking(module);
}

TEST_F(SoundModuleTest, StopAndStartReuseTheSameCaptureObject) {
  FakeAudioSystem audio(ToneSpec{{44100, 2}, 1000, 0.5, 50});
  host::AudioRenderModule module(&socket_, &audio);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return module.HasCaptureObject(); }, 10'000));
  module.Start();
  ASSERT_TRUE(AdvanceUntil([&] { return audio.starts() == 1; }));
  module.Stop();
  ASSERT_TRUE(AdvanceUntil([&] { return audio.stops() >= 1; }));
  const size_t sent_after_stop = socket_.Sent().size();
  module.Start();
  ASSERT_TRUE(AdvanceUntil([&] { return audio.starts() == 2; }));
  ASSERT_TRUE(AdvanceUntil([&] {
    SocketContent c;
    return socket_.Sent().size() > sent_after_stop && ParseSoundSocket(socket_.Sent(), c) && !c.frames.empty();
  }));
  EXPECT_EQ(audio.captures_opened(), 1);
  EXPECT_EQ(module.passes(), 1);
  ShutdownWhileTicking(module);
}

TEST_F(SoundModuleTest, RestartedHostCapturesWithoutARequest) {
  FakeAudioSystem audio;
  host::AudioRenderModule module(&socket_, &audio);
  // What the receiver does for a host restarted with sound running, whether or not the capture
  // object exists yet.
  module.Start();
  module.KeepRunning();
  ASSERT_TRUE(AdvanceUntil([&] { return audio.starts() == 1; }));
  EXPECT_EQ(audio.captures_opened(), 1);
  ShutdownWhileTicking(module);
}

// The viewer's sound request can come as soon as the host reads its messages, before the sound
// thread has made its capture object: the capture starts once it exists.
TEST_F(SoundModuleTest, AStartBeforeTheCaptureObjectExistsIsKept) {
  FakeAudioSystem audio(ToneSpec{{44100, 2}, 1000, 0.5, 50});
  host::AudioRenderModule module(&socket_, &audio);
  module.Start();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return module.HasCaptureObject(); }, 10'000));
  EXPECT_TRUE(AdvanceUntil([&] { return audio.starts() == 1; }, 10, 2000)) << "the early start was lost";
  EXPECT_EQ(audio.captures_opened(), 1);
  ShutdownWhileTicking(module);
}

TEST_F(SoundModuleTest, KeepAliveEveryFiveSecondsBetweenWholeFrames) {
  FakeAudioSystem audio(ToneSpec{{48000, 2}, 1000, 0.5, 20});
  host::AudioRenderModule module(&socket_, &audio);
  auto keep_alives = [&] {
    SocketContent c;
    EXPECT_TRUE(ParseSoundSocket(socket_.Sent(), c));  // every "<" lies between two whole frames
    return c.keep_alives;
  };
  ASSERT_TRUE(zvtest::WaitUntil([&] { return keep_alives() == 1; }, 10'000));  // the first at once
  ASSERT_TRUE(zvtest::WaitUntil([&] { return module.HasCaptureObject(); }, 10'000));
  module.Start();
  clock_.AdvanceInSteps(4990, 10);
  EXPECT_EQ(keep_alives(), 1);
  clock_.Advance(10);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return keep_alives() == 2; }, 10'000));
  // Two more periods, with room for the thread's own lateness under load, but short of a third.
  clock_.AdvanceInSteps(10'500, 10);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return keep_alives() == 4; }, 10'000));
  EXPECT_EQ(keep_alives(), 4);
  SocketContent c;
  ASSERT_TRUE(ParseSoundSocket(socket_.Sent(), c));
  EXPECT_GT(c.frames.size(), 100u);
  ShutdownWhileTicking(module);
}

// Fails its fifth send and records every send tried.
class FailingOnceStream final : public protocol::ByteStream {
 public:
  long Send(protocol::ByteView data) override {
    std::lock_guard lock(mu_);
    return ++attempts_ == 5 ? -1 : static_cast<long>(data.size());
  }
  long Receive(std::span<uint8_t>) override { return -1; }
  int attempts() {
    std::lock_guard lock(mu_);
    return attempts_;
  }

 private:
  std::mutex mu_;
  int attempts_ = 0;
};

TEST_F(SoundModuleTest, NothingMoreAfterAFailedWrite) {
  FailingOnceStream stream;
  FakeAudioSystem audio(ToneSpec{{44100, 2}, 1000, 0.5, 50});
  host::AudioRenderModule module(&stream, &audio);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return module.HasCaptureObject(); }, 10'000));
  module.Start();
  ASSERT_TRUE(AdvanceUntil([&] { return stream.attempts() >= 5; }));
  // Frames keep coming and a keep-alive falls due, but the stream would be out of step: none is tried.
  clock_.AdvanceInSteps(6000, 10);
  EXPECT_EQ(stream.attempts(), 5);
  EXPECT_NE(Log().find("SOUND : the sound socket failed; nothing more is written on it"), std::string::npos);
  ShutdownWhileTicking(module);
}

TEST_F(SoundModuleTest, ConvertsEverythingThatIsNotStereoAt44100) {
  struct Case {
    platform::audio::StreamFormat source;
    bool converted;
  };
  const Case cases[] = {{{44100, 2}, false}, {{48000, 2}, true}, {{32000, 2}, true},
                        {{44100, 1}, true},  {{44100, 6}, true}, {{8000, 1}, true}};
  for (const auto& c : cases) {
    FakeAudioSystem audio(ToneSpec{c.source, 1000, 0.5, 10});
    host::MySystemAudioSink sink(nullptr);
    host::SystemSoundCapture capture(&sink, &audio);
    ASSERT_TRUE(capture.initialized());
    EXPECT_EQ(capture.resampling(), c.converted) << c.source.sample_rate << "/" << c.source.channels;
    EXPECT_EQ(capture.format(), (platform::audio::StreamFormat{44100, 2}));
    ASSERT_TRUE(sink.format().has_value());
    EXPECT_EQ(sink.format()->sample_rate, 44100);
    // The largest read converts inside the 5000-frame buffers.
    const int frames = capture.ReadFrames();
    EXPECT_LE(frames, 1024);
    if (c.converted) {
      std::vector<uint8_t> pcm = platform::audio::MakeTone({c.source, 1000, 0.5, 10}, 0, frames);
      auto out = capture.Resample(frames, pcm.data(), pcm.size());
      ASSERT_TRUE(out.has_value());
      EXPECT_LE(out->size(), 5000u * 4);
    }
  }
}

TEST_F(SoundModuleTest, SinkTakesBlocksAndFixedSilence) {
  host::MySystemAudioSink sink(nullptr);
  platform::audio::StreamFormat f{44100, 2};
  ASSERT_EQ(sink.StartAudioCodecSession(&f), 0);
  EXPECT_EQ(sink.StartAudioCodecSession(nullptr), -1);
  std::vector<uint8_t> packet(1764, 1);
  sink.CopyData(packet.data(), 441, packet.size(), false);
  sink.CopyData(packet.data(), 441, packet.size(), false);
  EXPECT_EQ(sink.ring_used(), 3528u);
  sink.CopyData(packet.data(), 441, packet.size(), false);
  EXPECT_EQ(sink.ring_used(), 1196u);
  sink.CopyData(nullptr, 100, 400, true);  // silence: 1792 bytes whatever the length
  EXPECT_EQ(sink.ring_used(), 1196u + 1792u);
  sink.CopyData(nullptr, 100, 400, false);
  EXPECT_EQ(sink.ring_used(), 1196u + 1792u);
  // Once the encoder's look-ahead is full, packets come out; without a socket each is dropped.
  std::vector<uint8_t> blocks(8 * 4096, 2);
  sink.CopyData(blocks.data(), 8 * 1024, blocks.size(), false);
  EXPECT_EQ(sink.ring_used(), 1196u + 1792u);  // every whole block was taken
  const std::string log = Log();
  EXPECT_NE(log.find(" Captured Audio Data is null"), std::string::npos);
  EXPECT_NE(log.find("ZAV : MySystemAudioSink : Could not send the Audio Data"), std::string::npos);

  struct Case {
    int rate;
    size_t given, expected;
  };
  for (const Case& c : {Case{44100, 10, 1792}, Case{48000, 10, 1920}, Case{96000, 10, 3840}, Case{192000, 10, 7680},
                        Case{32000, 1234, 1234}})
    EXPECT_EQ(host::MySystemAudioSink::SilenceBytesFor(c.rate, c.given), c.expected) << c.rate;
}

}  // namespace

TEST_F(SoundModuleTest, FramesAreDroppedWhileTheSocketIsBehind) {
  FakeAudioSystem audio(ToneSpec{{48000, 2}, 1000, 0.5, 20});
  host::AudioRenderModule module(&socket_, &audio);
  struct Case {
    long unsent;  // what the socket reports before the frame
    bool written;
  };
  const Case cases[] = {
      {-1, true},  // unknown: nothing is dropped
      {0, true},
      {host::AudioRenderModule::kMaxUnsentSoundBytes, true},
      {host::AudioRenderModule::kMaxUnsentSoundBytes + 1, false},
      {1'000'000, false},
      {10, true},  // drained again: live sound goes on
  };
  long unsent = 0;
  module.SetUnsentProbe([&] { return unsent; });
  size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unsent);
    unsent = c.unsent;
    EXPECT_TRUE(module.WriteSoundFrame(std::vector<uint8_t>(50, 7), 1234));
    if (c.written) ++expected;
    SocketContent content;
    ASSERT_TRUE(ParseSoundSocket(socket_.Sent(), content));
    EXPECT_EQ(content.frames.size(), expected);
  }
  EXPECT_EQ(module.frames_dropped_behind(), 2);
  const std::string log = Log();
  EXPECT_NE(log.find("SOUND : the sound socket is behind, 1 frames dropped so far"), std::string::npos);
  EXPECT_EQ(log.find("2 frames dropped so far"), std::string::npos);
  ShutdownWhileTicking(module);
}

// The probe the host gives the module: what waits in its socket to the service. Against a real
// loopback peer that stops reading, then reads everything.
TEST(ServiceSocketUnsent, CountsWhatThePeerHasNotTakenAndFallsBackToZero) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  const int small = 4096;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // inherited by the accepted socket
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  host::ServiceSocket socket;
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(socket.SetTimeouts(200, 0));
  ASSERT_TRUE(socket.ConnectLoopback(ntohs(addr.sin_port)));
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(socket.UnsentBytes(), 0);
  // Written until the peer's window and the send buffer are full (a send then times out).
  const std::vector<uint8_t> piece(1024, 1);
  size_t written = 0;
  while (written < (64u << 20) && socket.WriteExact(piece.data(), piece.size())) written += piece.size();
  EXPECT_GT(socket.UnsentBytes(), host::AudioRenderModule::kMaxUnsentSoundBytes);
  std::vector<uint8_t> sink(1 << 16);
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    while (::recv(peer, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
    }
    return socket.UnsentBytes() == 0;
  }, 10'000));
  ::close(peer);
  ::close(listener);
}

namespace host {
namespace {

// The encoder's opening logs each step it passed, then the one that failed.
TEST(SoundSinkEncoderOpening, LogsEachStepUpToTheFailedOne) {
  using S = zvaudio::AacEncoder::Status;
  const std::string found = "Codec ==================================aac==============found";
  const std::string allocated = "m_audio_codec_context=========================================allocated";
  const std::string opened = "open ===========================================avcodec";
  struct Case {
    S status;
    std::vector<std::string> lines;
  } cases[] = {
      {S::kOk, {found, allocated, opened}},
      {S::kCodecNotFound, {"Codec 'aac' not found"}},
      {S::kNoContext, {found, "Could not alloc an encoding context"}},
      {S::kOpenFailed, {found, allocated, "Could not open ====================================audio codec: -22"}},
      {S::kFrameAllocFailed, {found, allocated, opened, "Error allocating an audio frame"}},
      {S::kFrameBufferFailed, {found, allocated, opened, "Error getting buffer for an audio frame"}},
      {S::kResamplerAllocFailed, {found, allocated, opened, "Could not allocate resampler context"}},
      {S::kResamplerInitFailed, {found, allocated, opened, "Failed to initialize the resampling context"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MySystemAudioSink::OpenEncoderLog(c.status, -22), c.lines) << static_cast<int>(c.status);
}

}  // namespace
}  // namespace host
