// The whole software pipeline (scripted capture, libx264, sender) under a fake clock: pacing by
// acknowledgements, key-frame requests, pause and resume.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/ini.h"
#include "base/process_exit.h"
#include "host/capture/magnifier_capture.h"
#include "host/encoding/zav_video_encoding.h"
#include "platform/capture/fake_cursor_watch.h"
#include "platform/capture/fake_screen_capture.h"
#include "platform/ipc/ipc.h"
#include "tests/support/private_runtime.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using namespace host;

bool HasIdr(const std::vector<uint8_t>& p) {
  for (size_t i = 0; i + 3 < p.size(); ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] & 0x1F) == 5) return true;
  return false;
}

class RecordingSink final : public IVideoFrameSink {
 public:
  RecordingSink(base::Clock& clock, bool ack, bool fail = false) : clock_(clock), ack_(ack), fail_(fail) {}
  void set_encoding(ZAVVideoEncoding* e) { encoding_ = e; }
  bool SendVideoFrame(const VideoFrame& f) override {
    {
      std::lock_guard<std::mutex> g(mu_);
      frames_.emplace_back(f.payload, f.payload + f.payload_size);
      times_.push_back(clock_.NowMs());
      EXPECT_EQ(f.form, VideoFrameForm::kPacketList);
      int sum = 0;
      for (int i = 0; i < f.packet_count; ++i) sum += f.packet_sizes[i];
      EXPECT_EQ(sum, f.payload_size);
    }
    if (fail_) return false;
    if (ack_ && encoding_) encoding_->OnFrameAcknowledged();
    return true;
  }
  // A failing link reports a broken pipe, as a closed service socket does.
  int LastSendError() const override { return fail_ ? EPIPE : 0; }
  size_t count() {
    std::lock_guard<std::mutex> g(mu_);
    return frames_.size();
  }
  std::vector<uint8_t> frame(size_t i) {
    std::lock_guard<std::mutex> g(mu_);
    return frames_.at(i);
  }
  int64_t time(size_t i) {
    std::lock_guard<std::mutex> g(mu_);
    return times_.at(i);
  }
  bool WaitForCount(size_t n, int real_ms = 10000) {
    for (int i = 0; i < real_ms && count() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return count() >= n;
  }

 private:
  base::Clock& clock_;
  bool ack_;
  bool fail_;
  ZAVVideoEncoding* encoding_ = nullptr;
  std::mutex mu_;
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<int64_t> times_;
};

class PipelineTest : public ::testing::Test {
 protected:
  void Start(bool ack) { Start(ack, EncodingDeps{}, EncodingInitArgs{}); }
  void Start(bool ack, EncodingDeps deps, EncodingInitArgs args, int width = 64, int height = 48, bool noise = false,
             const std::function<void()>& before_threads = {}) {
    sink_ = std::make_unique<RecordingSink>(clock_, ack, fail_sends_);
    auto capture = std::make_unique<platform::FakeScreenCapture>(width, height);
    platform::BgraFrame picture;
    picture.Resize(width, height);
    uint32_t seed = 12345;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      picture.pixels[i] = noise ? static_cast<uint8_t>(seed >> 16) : static_cast<uint8_t>(i * 7);
    }
    capture->PushFrame(picture);
    deps.capture = wrap_capture_ ? wrap_capture_(std::move(capture)) : std::move(capture);
    deps.frame_sink = sink_.get();
    deps.settings_path = dir_.File("ZAVSettings.ini");
    deps.clock = &clock_;
    deps.encoder_threads = 1;
    encoding_ = std::make_unique<ZAVVideoEncoding>(std::move(deps), 11, 1);
    sink_->set_encoding(encoding_.get());
    // Initialisation pauses between starting threads; time has to move for it.
    std::atomic<bool> done{false};
    std::thread mover([&] {
      while (!done.load()) {
        clock_.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    args.viewer_resolution = std::to_string(width) + "*" + std::to_string(height);
    encoding_->init(args, before_threads);
    done = true;
    mover.join();
  }
  // Moves fake time in small steps until the sink holds `n` frames; a loaded machine may need more
  // real time per step than the schedule under test takes in fake time, so the bound is generous.
  bool AdvanceUntilCount(size_t n, int64_t max_fake_ms) {
    for (int64_t moved = 0; moved < max_fake_ms && sink_->count() < n; moved += 10) {
      clock_.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return sink_->WaitForCount(n, 2000);
  }
  void TearDown() override {
    if (encoding_) encoding_->Shutdown();
  }

  // Puts a capture of the test's own around the scripted one.
  std::function<std::unique_ptr<platform::IScreenCapture>(std::unique_ptr<platform::IScreenCapture>)> wrap_capture_;
  bool fail_sends_ = false;  // the sink's link fails on every frame
  zvtest::TempDir dir_;
  base::FakeClock clock_;
  std::unique_ptr<RecordingSink> sink_;
  std::unique_ptr<ZAVVideoEncoding> encoding_;
};

TEST_F(PipelineTest, WithoutAcknowledgementsOneFrameEveryTwoSeconds) {
  Start(/*ack=*/false);
  EXPECT_EQ(encoding_->GetEncodeType(), 0);
  // Two frames may be outstanding: they go at once.
  ASSERT_TRUE(sink_->WaitForCount(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sink_->count(), 2u);
  ASSERT_TRUE(AdvanceUntilCount(5, 30'000));
  for (size_t i = 2; i < 5; ++i) {
    const int64_t gap = sink_->time(i) - sink_->time(i - 1);
    // Never before its 2 s; the upper bound only has to tell "one per 2 s" from "waited twice".
    EXPECT_GE(gap, 2000) << "frame " << i;
    EXPECT_LT(gap, 4000) << "frame " << i;
  }
  EXPECT_TRUE(HasIdr(sink_->frame(0)));
}

// The viewer learns the screen (its monitor table among it) before the first picture: a viewer in
// split view cannot place a picture that comes first.
TEST_F(PipelineTest, TheScreenIsToldBeforeAnyPicture) {
  int calls = 0;
  bool picture_while_telling = true;
  Start(/*ack=*/true, EncodingDeps{}, EncodingInitArgs{}, 64, 48, false, [&] {
    ++calls;
    // Acknowledged pictures flow at once once the sender runs: a while to show one, if it could.
    picture_while_telling = sink_->WaitForCount(1, 300);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(picture_while_telling);
  ASSERT_TRUE(sink_->WaitForCount(3));
}

// The remote cursor's thread starts after the capture threads, and the hook's failure is said among the
// settings read after them.
TEST_F(PipelineTest, WithoutACursorWatchTheHookFailureIsLogged) {
  for (const bool watch : {false, true}) {
    SCOPED_TRACE(watch ? "a cursor watch" : "no cursor watch");
    zvtest::LogCapture log;
    EncodingDeps deps;
    if (watch) deps.cursor_watch = std::make_unique<platform::FakeCursorWatch>();
    EncodingInitArgs args;
    args.sync_remote_cursor = 2;
    Start(/*ack=*/true, std::move(deps), args);
    EXPECT_EQ(log.Contains("SetWinEventHook Error ="), !watch);
    const std::string text = log.Text();
    const size_t threads = text.find("Launching grab and send thread:");
    ASSERT_NE(threads, std::string::npos);
    if (watch) {
      const size_t cursor = text.find("Mouse capture thread started");
      ASSERT_NE(cursor, std::string::npos) << text;
      EXPECT_LT(threads, cursor) << text;
    }
    else EXPECT_LT(text.find("m_nSlowTransfer value"), text.find("SetWinEventHook Error =")) << text;
    ASSERT_TRUE(sink_->WaitForCount(1));  // the session goes on either way
    encoding_->Shutdown();
    encoding_.reset();
  }
}

TEST_F(PipelineTest, AcknowledgedFramesFlowWithoutTimeMoving) {
  Start(/*ack=*/true);
  const int64_t t0 = clock_.NowMs();
  ASSERT_TRUE(sink_->WaitForCount(30));
  EXPECT_EQ(clock_.NowMs(), t0);
  EXPECT_LE(encoding_->pacing().tcp_ack_counter.load(), encoding_->pacing().tcp_frames_in_advance.load());
}

TEST_F(PipelineTest, EachPassSendsTheChatQueueAndARecordingSessionRestartsRecordingAfterItsFirstLargeFrame) {
  std::atomic<int> chat_passes{0}, restarts{0};
  EncodingDeps deps;
  deps.send_queued_chat = [&] { ++chat_passes; };
  deps.restart_recording = [&] { ++restarts; };
  EncodingInitArgs args;
  args.recording_enabled = 1;
  // A noisy picture: its key frame is well above the 10,000 bytes of a real frame.
  Start(/*ack=*/true, std::move(deps), args, 320, 240, /*noise=*/true);
  ASSERT_TRUE(sink_->WaitForCount(3));
  ASSERT_GT(sink_->frame(0).size(), 10'000u);
  EXPECT_GE(chat_passes.load(), 3);
  // The restart comes 100 ms after the first large frame, once.
  for (int i = 0; i < 2000 && restarts.load() == 0; ++i) {
    clock_.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(restarts.load(), 1);
}

// After a monitor switch the recording hears of the first frame over 10,000 bytes and of no later frame;
// the recording session's restart stays the start's alone (a second would stop the resumed recording).
TEST_F(PipelineTest, TheFirstLargeFrameAfterAMonitorSwitchReachesTheRecordingAndTheRestartIsNotRepeated) {
  std::mutex mu;
  std::vector<std::string> events;
  auto add = [&](std::string e) {
    std::lock_guard<std::mutex> g(mu);
    events.push_back(std::move(e));
  };
  auto seen = [&] {
    std::lock_guard<std::mutex> g(mu);
    return events;
  };
  auto advance_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      clock_.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  EncodingDeps deps;
  deps.restart_recording = [&] { add("restart"); };
  EncodingInitArgs args;
  args.recording_enabled = 1;
  Start(/*ack=*/true, std::move(deps), args, 320, 240, /*noise=*/true);
  ASSERT_TRUE(sink_->WaitForCount(1));
  ASSERT_TRUE(advance_until([&] { return seen().size() == 1; }));  // the start's own restart
  encoding_->SetRecordingObservers(
      [&](size_t bytes) {
        add(bytes > 10'000 ? "large" : "small");
        return false;
      },
      {});
  ASSERT_TRUE(sink_->WaitForCount(sink_->count() + 10));
  EXPECT_EQ(seen(), std::vector<std::string>{"restart"}) << "frames after the first large one are not reported";

  ASSERT_TRUE(encoding_->SwitchCaptureArea(1, MonitorEntry{0, 0, 320, 240, "screen"}));
  ASSERT_TRUE(advance_until([&] { return seen().size() >= 2; }));
  // Well past the 100 ms after which a restart would come.
  const int64_t until = clock_.NowMs() + 1000;
  ASSERT_TRUE(advance_until([&] { return clock_.NowMs() >= until; }));
  ASSERT_TRUE(sink_->WaitForCount(sink_->count() + 10));
  const std::vector<std::string> want{"restart", "large"};
  EXPECT_EQ(seen(), want) << "once per switch";
}

TEST_F(PipelineTest, TheSenderEndsTheServiceSocketWhenItsLoopEnds) {
  for (const bool by_failure : {true, false}) {
    SCOPED_TRACE(by_failure ? "a failed send" : "shutdown");
    zvtest::LogCapture log;
    std::atomic<int> closes{0};
    std::atomic<bool> end_logged_first{false};
    EncodingDeps deps;
    deps.close_service_socket = [&] {
      end_logged_first = log.Contains("Update Thread End");
      ++closes;
    };
    fail_sends_ = by_failure;
    Start(/*ack=*/true, std::move(deps), EncodingInitArgs{});
    if (by_failure) {
      // The link failed on the first frame: the sender's loop is over.
      for (int i = 0; i < 10000 && closes.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(sink_->count(), 1u);
      EXPECT_TRUE(log.Contains("SENDER THREAD :ZAV : Desktop : UpdateSender : Send Fails (Exit) " +
                               std::to_string(EPIPE)));
    } else {
      ASSERT_TRUE(sink_->WaitForCount(1));
      encoding_->Shutdown();
    }
    EXPECT_EQ(closes.load(), 1);
    EXPECT_TRUE(end_logged_first.load());
    encoding_->Shutdown();
    EXPECT_EQ(closes.load(), 1);
    encoding_.reset();
  }
}

// A relaunch (launch type 1 or 2) is marked, marks Session_Monitor, says so and switches the monitor for the
// sign-out: to monitor 1 when both the launch type and the relaunch state are 2.
TEST_F(PipelineTest, ARelaunchSwitchesTheMonitorForTheSignOut) {
  struct Case {
    int launch_type, relaunch_state, switched_to;  // -1: no switch
  };
  const Case cases[] = {{0, 0, -1}, {0, 2, -1}, {1, 1, 3}, {2, 0, 3}, {2, 2, 1}, {1, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.launch_type << "/" << c.relaunch_state);
    zvtest::LogCapture log;
    std::remove(dir_.File("ZAVSettings.ini").c_str());
    std::vector<int> switched;
    EncodingDeps deps;
    deps.sign_out_switch = [&switched](int monitor) { switched.push_back(monitor); };
    // The relaunch is marked before Session_Monitor is written and before the switch.
    int marks = 0;
    deps.mark_relaunch = [&] {
      ++marks;
      EXPECT_EQ(base::ReadIniString(dir_.File("ZAVSettings.ini"), "ReLaunch", "Session_Monitor", "", 16), "");
      EXPECT_TRUE(switched.empty());
    };
    EncodingInitArgs args;
    args.selected_monitor = 3;
    args.is_relaunch = c.launch_type;
    args.relaunch_host = c.relaunch_state;
    Start(/*ack=*/true, std::move(deps), args);
    const std::string marked = base::ReadIniString(dir_.File("ZAVSettings.ini"), "ReLaunch", "Session_Monitor", "", 16);
    const std::string line = "MONITOR : desktop got relaunch : relaunch type : " + std::to_string(c.launch_type) +
                             ", and state : " + std::to_string(c.relaunch_state);
    if (c.switched_to < 0) {
      EXPECT_TRUE(switched.empty());
      EXPECT_EQ(marks, 0);
      EXPECT_EQ(marked, "");
      EXPECT_FALSE(log.Contains("MONITOR : desktop got relaunch"));
    } else {
      EXPECT_EQ(switched, std::vector<int>{c.switched_to});
      EXPECT_EQ(marks, 1);
      EXPECT_EQ(marked, "1");
      EXPECT_TRUE(log.Contains(line)) << log.Text();
    }
    encoding_->Shutdown();
    encoding_.reset();
  }
}

TEST_F(PipelineTest, KeyFrameRequestMakesTheNextEncodedFrameAnIdr) {
  Start(/*ack=*/false);
  ASSERT_TRUE(sink_->WaitForCount(2));
  // The sender now waits for acknowledgements with frame 3 already encoded in the slot.
  for (int i = 0; i < 5000 && encoding_->GetEncodedFrameCount() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(encoding_->GetEncodedFrameCount(), 3u);
  encoding_->OnKeyFrameRequest();
  ASSERT_TRUE(AdvanceUntilCount(4, 30'000));
  EXPECT_FALSE(HasIdr(sink_->frame(1)));
  EXPECT_FALSE(HasIdr(sink_->frame(2)));  // encoded before the request
  EXPECT_TRUE(HasIdr(sink_->frame(3)));
}

TEST_F(PipelineTest, AFrameOfTheOldSizeWaitingAtADisplayChangeIsNotSent) {
  Start(/*ack=*/false);
  ASSERT_TRUE(sink_->WaitForCount(2));
  for (int i = 0; i < 5000 && encoding_->GetEncodedFrameCount() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(encoding_->GetEncodedFrameCount(), 3u);  // a 64x48 frame waits in the slot
  // The display change records the new size as the previous one, then moves the capture.
  encoding_->StorePreviousCaptureSize(32, 24);
  ASSERT_TRUE(encoding_->SwitchCaptureArea(1, MonitorEntry{0, 0, 32, 24, "screen"}));
  ASSERT_TRUE(AdvanceUntilCount(3, 30'000));
  EXPECT_TRUE(HasIdr(sink_->frame(2)));
  EXPECT_GE(encoding_->GetFramesDropped(), 1);
}

// Whoever holds the capture mutex keeps the capture thread from taking a picture until it lets go.
TEST_F(PipelineTest, NoPictureIsTakenWhileTheCaptureMutexIsHeld) {
  Start(/*ack=*/true);
  ASSERT_TRUE(sink_->WaitForCount(3));
  uint64_t held_at;
  {
    std::lock_guard<std::mutex> hold(encoding_->capture_mutex());
    // A grab that let go just before is counted first; after that the count stands still.
    auto advance = [this] {
      for (int i = 0; i < 50; ++i) {
        clock_.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    };
    advance();
    held_at = encoding_->GetCaptureScaleFrameCount();
    advance();
    EXPECT_EQ(encoding_->GetCaptureScaleFrameCount(), held_at);
  }
  for (int i = 0; i < 5000 && encoding_->GetCaptureScaleFrameCount() <= held_at; ++i) {
    clock_.Advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(encoding_->GetCaptureScaleFrameCount(), held_at);
}

// Init takes the user's idle time-out, the cursor implementation and the slow setting for the session.
TEST_F(PipelineTest, TheUsersIdleTimeOutCursorNewAndSlowAreTakenAtInit) {
  struct Case {
    const char* status;  // nullptr: missing
    const char* minutes;
    const char* cursor_new;
    const char* slow;
    int idle;
    bool cursor;
    int slow_value;
  };
  const Case cases[] = {
      {"1", "7", "1", "1", 7, true, 1},
      {"1", "0", "0", nullptr, 30, false, 0},
      {"1", nullptr, nullptr, "0", 30, false, 0},
      {"0", "7", "1", nullptr, 0, true, 0},
      {nullptr, "7", nullptr, nullptr, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.status ? c.status : "-") << " " << (c.minutes ? c.minutes : "-"));
    const std::string ini = dir_.File("ZAVSettings.ini");
    std::remove(ini.c_str());
    base::WriteIniString(ini, "RegSettings", "Username", "alice");
    if (c.status) base::WriteIniString(ini, "alice", "Idle_timeout_status", c.status);
    if (c.minutes) base::WriteIniString(ini, "alice", "idle_timeout_minutes", c.minutes);
    if (c.cursor_new) base::WriteIniString(ini, "General Settings", "CursorNew", c.cursor_new);
    if (c.slow) base::WriteIniString(ini, "General Settings", "slow", c.slow);
    zvtest::LogCapture log;
    Start(/*ack=*/true);
    EXPECT_EQ(encoding_->IdleTimeoutMinutes(), c.idle);
    EXPECT_EQ(log.Contains("ZAV : Settings : Inactivity Timeout : " + std::to_string(c.idle)), c.idle != 0);
    EXPECT_EQ(encoding_->IsCursorNewImplementation(), c.cursor);
    EXPECT_EQ(encoding_->SlowTransfer(), c.slow_value);
    encoding_->Shutdown();
    encoding_.reset();
  }
}

TEST_F(PipelineTest, PauseAndResumeDropAFrameAndRestartFromAnIdr) {
  Start(/*ack=*/true);
  ASSERT_TRUE(sink_->WaitForCount(5));
  encoding_->PauseScreenCapture();
  // A frame already past the sender's pause check may still go out: wait until sending has stopped.
  size_t at_pause = sink_->count();
  for (int quiet_ms = 0, waited_ms = 0; quiet_ms < 100 && waited_ms < 10'000; waited_ms += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const size_t now = sink_->count();
    quiet_ms = now == at_pause ? quiet_ms + 10 : 0;
    at_pause = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sink_->count(), at_pause);  // nothing goes out while paused
  EXPECT_FALSE(HasIdr(sink_->frame(at_pause - 1)));
  encoding_->ResumeScreenCapture();
  ASSERT_TRUE(sink_->WaitForCount(at_pause + 3));
  EXPECT_TRUE(HasIdr(sink_->frame(at_pause)));
  EXPECT_GE(encoding_->GetFramesDropped(), 1);
}

}  // namespace

namespace {

// A desktop that stops giving pictures: once stalled, every grab waits until the test lets it go.
class StallingCapture final : public platform::IScreenCapture {
 public:
  explicit StallingCapture(std::unique_ptr<platform::IScreenCapture> inner, std::shared_ptr<std::atomic<int>> state)
      : inner_(std::move(inner)), state_(std::move(state)) {}
  bool GetScreenSize(int& w, int& h) override { return inner_->GetScreenSize(w, h); }
  platform::CaptureResult Grab(const platform::CaptureRect& rect, platform::BgraFrame& frame) override {
    while (state_->load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return inner_->Grab(rect, frame);
  }
  bool ConsumeChanged() override { return inner_->ConsumeChanged(); }
  bool GetCursorImage(platform::CursorImage& c) override { return inner_->GetCursorImage(c); }

 private:
  std::unique_ptr<platform::IScreenCapture> inner_;
  std::shared_ptr<std::atomic<int>> state_;  // 0 running, 1 stalled, 2 released for good
};

// A full grab that asks, from another thread, whether the named lock "ZAVRegularLock" is free while
// it runs.
class LockProbingCapture final : public platform::IScreenCapture {
 public:
  explicit LockProbingCapture(std::unique_ptr<platform::IScreenCapture> inner) : inner_(std::move(inner)) {}
  bool GetScreenSize(int& w, int& h) override { return inner_->GetScreenSize(w, h); }
  platform::CaptureResult Grab(const platform::CaptureRect& rect, platform::BgraFrame& frame) override {
    platform::ipc::WaitResult probe = platform::ipc::WaitResult::kFailed;
    std::thread([&probe] {
      auto lock = platform::ipc::GetIpc().CreateMutex("ZAVRegularLock");
      if (!lock) return;
      probe = lock->Lock(0);
      if (probe == platform::ipc::WaitResult::kSignaled) lock->Unlock();
    }).join();
    ++grabs;
    if (probe == platform::ipc::WaitResult::kTimeout) ++held;
    return inner_->Grab(rect, frame);
  }
  bool ConsumeChanged() override { return inner_->ConsumeChanged(); }
  bool GetCursorImage(platform::CursorImage& c) override { return inner_->GetCursorImage(c); }
  static inline std::atomic<int> grabs{0}, held{0};

 private:
  std::unique_ptr<platform::IScreenCapture> inner_;
};

// Every full grab runs under the named lock that the user's hosts share.
TEST_F(PipelineTest, EachFullGrabHoldsTheSharedRegularLock) {
  zvtest::PrivateRuntime runtime;
  LockProbingCapture::grabs = 0;
  LockProbingCapture::held = 0;
  wrap_capture_ = [](std::unique_ptr<platform::IScreenCapture> inner) {
    return std::make_unique<LockProbingCapture>(std::move(inner));
  };
  EncodingDeps deps;
  deps.open_regular_lock = [] { return platform::ipc::GetIpc().CreateMutex("ZAVRegularLock"); };
  Start(/*ack=*/true, std::move(deps), EncodingInitArgs{});
  ASSERT_TRUE(sink_->WaitForCount(3));
  encoding_->Shutdown();
  EXPECT_GE(LockProbingCapture::grabs.load(), 3);
  EXPECT_EQ(LockProbingCapture::held.load(), LockProbingCapture::grabs.load());
  // The lock lives in this test's own runtime folder.
  EXPECT_TRUE(std::filesystem::exists(runtime.objects() + "/mx.ZAVRegularLock")) << runtime.objects();
}

class SenderHangTest : public PipelineTest {
 protected:
  void SetUp() override {
    wrap_capture_ = [state = state_](std::unique_ptr<platform::IScreenCapture> inner) {
      return std::make_unique<StallingCapture>(std::move(inner), state);
    };
  }
  void TearDown() override {
    *state_ = 2;
    PipelineTest::TearDown();
  }
  // Stalls the desktop at quality `quality` and moves fake time until the sender gives up; the fake
  // time that passed since the last frame left, or -1 when it never gave up within two minutes.
  int64_t StallAndMeasure(int quality) {
    std::atomic<int64_t> fired_at{-1};
    EncodingDeps deps;
    deps.close_on_sender_hang = [&] {
      int64_t none = -1;
      fired_at.compare_exchange_strong(none, clock_.NowMs());
    };
    Start(/*ack=*/true, std::move(deps), EncodingInitArgs{});
    EXPECT_TRUE(sink_->WaitForCount(3));
    encoding_->SetSoftwareQuality(quality, "23");
    // The sender's wait takes its length when it starts: a frame sent after the request shows that
    // the next wait has the new one.
    EXPECT_TRUE(sink_->WaitForCount(sink_->count() + 2));
    *state_ = 1;
    // The frames already under way go out; then nothing does.
    size_t sent = sink_->count();
    for (int settled = 0; settled < 200; ++settled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (sink_->count() != sent) {
        sent = sink_->count();
        settled = 0;
      }
    }
    const int64_t last = sink_->time(sink_->count() - 1);
    for (int64_t moved = 0; moved < 120'000 && fired_at.load() < 0; moved += 10) {
      clock_.Advance(10);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    *state_ = 2;
    return fired_at.load() < 0 ? -1 : fired_at.load() - last;
  }
  std::shared_ptr<std::atomic<int>> state_ = std::make_shared<std::atomic<int>>(0);
};

// With debug logging on, each wait first names which of the two lengths it takes.
TEST_F(SenderHangTest, AtQualityFiveTheSenderGivesUpAfterFortyFiveSeconds) {
  zvtest::LogCapture log;
  base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "debug_desktop", "1");
  const int64_t after = StallAndMeasure(5);
  EXPECT_GE(after, 45'000);
  EXPECT_LT(after, 47'000);
  EXPECT_TRUE(log.Contains("SENDER THREAD waiting for  : encoded frame==1"));
}

TEST_F(SenderHangTest, AtQualityTwoTheSenderGivesUpAfterTwentyFourSeconds) {
  zvtest::LogCapture log;
  base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "debug_desktop", "1");
  const int64_t after = StallAndMeasure(2);
  EXPECT_GE(after, 24'000);
  EXPECT_LT(after, 26'000);
  EXPECT_TRUE(log.Contains("SENDER THREAD waiting for  : encoded frame==2"));
}

// Without the close (the Rodiru edition) a sender whose wait for a frame runs out while capture is
// paused waits for the resume, not for another 45 s, and sends again once capture resumes.
TEST_F(SenderHangTest, WithoutTheCloseAPausedSenderWaitsForTheResume) {
  zvtest::LogCapture log;
  Start(/*ack=*/true);
  ASSERT_TRUE(sink_->WaitForCount(3));
  encoding_->SetSoftwareQuality(5, "23");
  const std::string timed_out = "Rodiru : 1: m_IsScreenCapturePause: 1";
  const std::string parked = "SENDER THREAD : ZAV : Desktop : Paused sender thread";
  // The pause has to find the sender waiting for a frame: the desktop stalls first and the frames under
  // way go out. Should a last frame still reach the sender after the pause, it parks on taking it
  // instead, and the desktop runs again for another try.
  for (int attempt = 0; attempt < 5 && log.Count(timed_out) == 0; ++attempt) {
    *state_ = 1;
    size_t sent = sink_->count();
    for (int settled = 0; settled < 200; ++settled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (sink_->count() != sent) {
        sent = sink_->count();
        settled = 0;
      }
    }
    const size_t parked_before = log.Count(parked);
    encoding_->PauseScreenCapture();
    for (int64_t moved = 0; moved < 60'000 && log.Count(timed_out) == 0 && log.Count(parked) == parked_before;
         moved += 10) {
      clock_.Advance(10);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (log.Count(timed_out) > 0) break;
    *state_ = 0;
    encoding_->ResumeScreenCapture();
    ASSERT_TRUE(AdvanceUntilCount(sink_->count() + 3, 60'000));
  }
  ASSERT_EQ(log.Count(timed_out), 1u);
  // Three more of its waits in fake time: a sender that did not wait for the resume would time out again.
  for (int64_t moved = 0; moved < 150'000; moved += 10) {
    clock_.Advance(10);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(log.Count(timed_out), 1u);
  *state_ = 2;
  const size_t before = sink_->count();
  encoding_->ResumeScreenCapture();
  EXPECT_TRUE(AdvanceUntilCount(before + 3, 60'000));
}

}  // namespace

namespace {

// The encoder check names the quality level in force, in each release's words.
TEST(SoftwareEncoderCheck, ItsQualityLineNamesTheLevelInForce) {
  struct Case {
    int quality;
    bool older;
    const char* line;
  } cases[] = {
      {0, false, "FFMPEG : Better Speed selected - check"},
      {1, false, "FFMPEG : 1 selected - check"},
      {3, false, "FFMPEG : 3 selected - check"},
      {6, false, "FFMPEG : 6 selected - check"},
      {4, false, "FFMPEG : Default selected - check"},
      {7, false, "FFMPEG : Default selected - check"},
      {0, true, "ZAV : Desktop : InitEncodingEx: Better Speed selected - check"},
      {5, true, "ZAV : Desktop : InitEncodingEx: 5 selected - check"},
      {4, true, "ZAV : Desktop : InitEncodingEx: Default selected - check"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::CheckEncodeQualityLine(c.quality, c.older), c.line) << c.quality << (c.older ? " older" : "");
}

// The set-up after a monitor switch names the level in force too, not always the default.
TEST(SoftwareEncoderCheck, TheSwitchSetUpNamesTheLevelInForce) {
  struct Case {
    int quality;
    bool older;
    const char* line;
  } cases[] = {
      {0, false, "FFMPEG : InitEncodingEx: Better Speed selected"},
      {2, false, "FFMPEG : InitEncodingEx: 2 selected"},
      {4, false, "FFMPEG : InitEncodingEx: Default selected"},
      {0, true, "ZAV : Desktop : InitEncodingEx: Better Speed selected"},
      {6, true, "ZAV : Desktop : InitEncodingEx: 6 selected"},
      {7, true, "ZAV : Desktop : InitEncodingEx: Default selected"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::InitEncodingQualityLine(c.quality, c.older), c.line) << c.quality << (c.older ? " older" : "");
}

}  // namespace

namespace {

// The grabber's input-desktop check writes its open error only for a desktop that cannot be opened, and
// goes on capturing either way.
TEST(GrabberInputDesktop, OnlyAnUnopenableDesktopIsLogged) {
  struct Case {
    const char* input;
    bool logged;
  } cases[] = {{"Default", false}, {"Winlogon", false}, {"", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.input + "]");
    zvtest::TempDir dir;
    EncodingDeps deps;
    deps.settings_path = dir.File("ZAVSettings.ini");
    int asked = 0;
    deps.input_desktop = [&asked, &c] {
      ++asked;
      return std::string(c.input);
    };
    ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    zvtest::LogCapture logs;
    EXPECT_FALSE(encoding.SwitchToInputDesktop());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(logs.Contains("DESKTOP_STATE : OpenInputDesktop at graber thread : Error : 0"), c.logged);
    EXPECT_FALSE(logs.Contains("UAC : ERROR_ACCESS_DENIED at graber thread"));
  }
}

}  // namespace

namespace {

// After a monitor switch the encoder set-up names the quality level in force, with the sizes it
// starts from.
TEST_F(PipelineTest, TheSetUpAfterAMonitorSwitchLogsTheQualityLevelInForce) {
  zvtest::LogCapture log;
  Start(/*ack=*/true);
  ASSERT_TRUE(sink_->WaitForCount(1));
  encoding_->SetSoftwareQuality(2, "23");
  ASSERT_TRUE(encoding_->SwitchCaptureArea(1, MonitorEntry{0, 0, 64, 48, "screen"}));
  EXPECT_TRUE(log.Contains("FFMPEG : Initialize Codec Encoder."));
  EXPECT_TRUE(log.Contains(
      "FFMPEG : Actual height: 48, width: 64; Scaleld height: 48, width: 64; pseudo height: 48, width: 64"));
  EXPECT_TRUE(log.Contains("FFMPEG : InitEncodingEx: 2 selected"));
  EXPECT_FALSE(log.Contains("FFMPEG : InitEncodingEx: Default selected"));
}

// The first frame after the session moves onto the peer-to-peer channel is dropped for a key frame,
// once per switch.
TEST_F(PipelineTest, TheSwitchToThePeerToPeerRouteDropsAFrameForAKeyFrameOnce) {
  zvtest::LogCapture log;
  Start(/*ack=*/true);
  ASSERT_TRUE(sink_->WaitForCount(3));
  std::atomic<bool> p2p{false};
  encoding_->SetP2PRouteSource([&p2p] { return p2p.load(); });
  const size_t before = sink_->count();
  const int64_t dropped = encoding_->GetFramesDropped();
  p2p = true;
  const char* line = "SENDER THREAD ZAV : connection switched to P2P so send key frame first";
  for (int i = 0; i < 10000 && !log.Contains(line); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(log.Contains(line));
  ASSERT_TRUE(sink_->WaitForCount(sink_->count() + 10));
  EXPECT_EQ(log.Count(line), 1u);
  EXPECT_GT(encoding_->GetFramesDropped(), dropped);
  bool idr = false;
  for (size_t i = before; i < sink_->count(); ++i) idr = idr || HasIdr(sink_->frame(i));
  EXPECT_TRUE(idr);
  encoding_->SetP2PRouteSource({});
}

// The start names the settings it read after the threads: the remote sound, slow and CursorNew.
TEST_F(PipelineTest, TheStartLogsTheSettingsItReadsAfterTheThreads) {
  const std::string ini = dir_.File("ZAVSettings.ini");
  ASSERT_TRUE(base::WriteIniString(ini, "General Settings", "slow", "2"));
  ASSERT_TRUE(base::WriteIniString(ini, "General Settings", "CursorNew", "1"));
  zvtest::LogCapture log;
  EncodingInitArgs args;
  args.sound_stats = 1;
  Start(/*ack=*/true, EncodingDeps{}, args);
  for (const char* line : {"AudioVideoSync : RemoteSound is 1", "m_nSlowTransfer value :  2",
                           "ZAV: InitialiseCursor strIsCursorNew = 1", "ZAV: InitialiseCursor IsCursorNewImplimentation = 1"})
    EXPECT_TRUE(log.Contains(line)) << line;
  EXPECT_FALSE(log.Contains("BITBLT : Init :"));
}

// bitblt "1" is read once, after the threads, in each release's own words.
TEST_F(PipelineTest, TheBitBltSettingIsReadOnceInEachReleasesWords) {
  struct Case {
    bool older;
    const char* said;
    const char* not_said;
  } cases[] = {
      {false, "BITBLT : Init : Under general settings", "Bitblt : Init : Under general settings"},
      {true, "Bitblt : Init : Under general settings", "BITBLT : Init : Under general settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.older);
    ASSERT_TRUE(base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "bitblt", "1"));
    zvtest::LogCapture log;
    EncodingDeps deps;
    deps.older_release = c.older;
    Start(/*ack=*/true, std::move(deps), EncodingInitArgs{});
    EXPECT_EQ(log.Count(c.said), 1u) << log.Text();
    EXPECT_EQ(log.Count(c.not_said), 0u);
    const std::string text = log.Text();
    EXPECT_LT(text.find("Launching grab and send thread:"), text.find(c.said));
    encoding_->Shutdown();
    encoding_.reset();
  }
}

// With verbose logging the threads tell each hand-over of a frame.
TEST_F(PipelineTest, VerboseLoggingTellsEachHandOver) {
  ASSERT_TRUE(base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "debug_desktop", "1"));
  zvtest::LogCapture log;
  Start(/*ack=*/true);
  ASSERT_TRUE(sink_->WaitForCount(5));
  for (const char* line : {
           "StartFFmpegCaptureThread::waiting for m_encode_lock",
           "StartFFmpegCaptureThread::released m_encode_lock",
           "StartFFmpegCaptureThread::ffmpeg capture completedm_set_encode_from_cap_thread===",
           "StartFFmpegEncodeThread::ffmpeg encode started encodingwidth==64 screenwidth==64====encodingheight==48===screenheight===48",
           "StartFFmpegEncodeThread::waiting for m_encode_lock",
           "StartFFmpegEncodeThread::received m_encode_lock",
           "DEBUG : Scaling BitBlt Image of Size 12288",
           "SENDER THREAD encoded frame  received m_encoded_frame_ready_event",
           "SENDER THREAD======set event m_capture_encode_start_event",
       })
    EXPECT_TRUE(log.Contains(line)) << line;
}

// With verbose logging each software round tells, in its own road's words, its first picture, the
// encode's end and its wait for the sender's go-ahead.
TEST_F(PipelineTest, VerboseLoggingTellsEachSoftwareRoundsWaitInItsRoadsWords) {
  struct Case {
    bool bitblt;
    std::vector<const char*> said;
    const char* not_said;
  } cases[] = {
      {true,
       {" GRABBER THREAD BitBlt==========>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>m_FirstImageCapture    is true",
        "GRABER_THREAD : BITBLT : m_ffmpeg_encode_finish_event  triggered ffmpeg encode finished",
        "GRABBER THREAD Bitblt::WaitForSingleObject(_this->m_capture_encode_start_event=====================111111111"
        "===========1",
        "GRABBER THREAD Bitblt::WaitForSingleObject(_this->m_capture_encode_start_event==================="
        "2222222222222222222222"},
       "GRABBER THREAD::WaitForSingleObject"},
      {false,
       {" GRABBER THREAD==========FFMPEG>>>>>>>>>>>>>>>>m_IsHWEnabled======0>>>>>>>>>>>>>>>>>>m_FirstImageCapture"
        "    is true",
        "GRABBER THREAD m_ffmpeg_encode_finish_event  triggered ffmpeg encode finished",
        "GRABBER THREAD::WaitForSingleObject(_this->m_capture_encode_start_event=====================111111111"
        "===========1",
        "GRABBER THREAD::WaitForSingleObject(_this->m_capture_encode_start_event==================="
        "2222222222222222222222"},
       "GRABBER THREAD Bitblt::WaitForSingleObject"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitblt);
    ASSERT_TRUE(base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "debug_desktop", "1"));
    ASSERT_TRUE(base::WriteIniString(dir_.File("ZAVSettings.ini"), "General Settings", "bitblt", c.bitblt ? "1" : "0"));
    // Acknowledged at once, the pipeline logs megabytes before the test reads: the first round's
    // line must not be cut away.
    zvtest::LogCapture log(uint64_t{1} << 30);
    Start(/*ack=*/true);
    ASSERT_TRUE(sink_->WaitForCount(3));
    for (const char* line : c.said) EXPECT_TRUE(log.Contains(line)) << line;
    EXPECT_FALSE(log.Contains(c.not_said));
    encoding_->Shutdown();
    encoding_.reset();
  }
}

// Without a screen to read the capture set-up says so before its own line, and the grabber goes on.
TEST(GdiCaptureSetUp, WithoutAScreenTheFailureIsLoggedBeforeTheSetUpLine) {
  zvtest::TempDir dir;
  zvtest::LogCapture log;
  base::FakeClock clock;
  std::atomic<bool> stop{false};
  std::thread mover([&] {
    while (!stop.load()) {
      clock.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The monitor is known; only its picture cannot be read.
  struct OneMonitor final : IMonitorSource {
    bool GetMonitor(int, MonitorEntry& entry) override {
      entry = MonitorEntry{0, 0, 64, 48, "screen"};
      return true;
    }
    int GetAttachedMonitorCount() override { return 1; }
    bool IsHeadlessMachine() override { return false; }
    bool IsPhysicalMonitorAttached() override { return true; }
    std::string FindPrimaryDisplayDevice() override { return "screen"; }
    bool OnEncodeSizeChanged(int, int, bool) override { return false; }
  } monitors;
  EncodingDeps deps;
  deps.settings_path = dir.File("ZAVSettings.ini");
  deps.clock = &clock;
  deps.encoder_threads = 1;
  deps.monitors = &monitors;
  ZAVVideoEncoding encoding(std::move(deps), 11, 1);
  EncodingInitArgs args;
  args.viewer_resolution = "64*48";
  encoding.init(args);
  const char* failed = "ZAV : Desktop : Error: InitDesktopCapture: GetDC()Failed";
  const char* set_up = "ZAV : Desktop : InitDesktopCapture 0";
  for (int i = 0; i < 10000 && !log.Contains(set_up); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  encoding.Shutdown();
  stop = true;
  mover.join();
  const std::string text = log.Text();
  ASSERT_NE(text.find(failed), std::string::npos);
  ASSERT_NE(text.find(set_up), std::string::npos);
  EXPECT_LT(text.find(failed), text.find(set_up));
}

// The desktop as the magnifier sees it, of a size the test gives; each capture is counted.
class SizedExclusion final : public platform::IExclusionCapture {
 public:
  SizedExclusion(int width, int height, std::atomic<int>* captures)
      : width_(width), height_(height), captures_(captures) {}
  bool GetVirtualScreen(platform::CaptureRect& rect) override {
    rect = {0, 0, width_, height_};
    return true;
  }
  bool Capture(const std::string&, platform::BgraFrame& frame, int* excluded) override {
    frame.Resize(width_, height_);
    frame.pixels.assign(static_cast<size_t>(width_) * height_ * 4, 0x5A);
    *excluded = 0;
    ++*captures_;
    return true;
  }

 private:
  int width_, height_;
  std::atomic<int>* captures_;
};

// A grab that fails once, then works.
class FailingOnceCapture final : public platform::IScreenCapture {
 public:
  FailingOnceCapture(std::unique_ptr<platform::IScreenCapture> inner, platform::CaptureResult failure)
      : inner_(std::move(inner)), failure_(failure) {}
  bool GetScreenSize(int& w, int& h) override { return inner_->GetScreenSize(w, h); }
  platform::CaptureResult Grab(const platform::CaptureRect& rect, platform::BgraFrame& frame) override {
    if (!failed_.exchange(true)) return failure_;
    return inner_->Grab(rect, frame);
  }
  bool ConsumeChanged() override { return inner_->ConsumeChanged(); }
  bool GetCursorImage(platform::CursorImage& c) override { return inner_->GetCursorImage(c); }

 private:
  std::unique_ptr<platform::IScreenCapture> inner_;
  platform::CaptureResult failure_;
  std::atomic<bool> failed_{false};
};

// A failed grab is logged with the system error its kind stands for, as a reader of the log knows
// them: access denied 5, not enough memory 8, invalid handle 6, and none for the rest.
TEST_F(PipelineTest, AFailedGrabIsLoggedWithItsSystemError) {
  using R = platform::CaptureResult;
  for (const auto& [failure, told] : std::vector<std::pair<R, const char*>>{
           {R::kAccessDenied, "ZAV : Desktop : Bitblt failed 5"},
           {R::kOutOfMemory, "ZAV : Desktop : Bitblt failed 8"},
           {R::kInvalidHandle, "ZAV : Desktop : Bitblt failed 6"},
           {R::kOther, "ZAV : Desktop : Bitblt failed 0"}}) {
    SCOPED_TRACE(told);
    wrap_capture_ = [failure = failure](std::unique_ptr<platform::IScreenCapture> inner) {
      return std::make_unique<FailingOnceCapture>(std::move(inner), failure);
    };
    zvtest::LogCapture log;
    Start(/*ack=*/true);
    ASSERT_TRUE(AdvanceUntilCount(1, 5000));
    EXPECT_EQ(log.Count("ZAV : Desktop : Bitblt failed"), 1u);
    EXPECT_TRUE(log.Contains(told));
    encoding_->Shutdown();
    encoding_.reset();
  }
}

// In magnifier mode the frames come from the magnifier; one of another size than the screen (here a
// pixel narrower) is never copied, so nothing goes to the viewer until the sizes agree.
TEST_F(PipelineTest, AMagnifierPictureOfAnotherSizeThanTheScreenIsNotSent) {
  for (const int width : {64, 63}) {
    SCOPED_TRACE(width);
    std::atomic<int> captures{0};
    MagnifierCapture::GetInstance().SetBackendFactory(
        [&] { return std::make_unique<SizedExclusion>(width, 48, &captures); });
    zvtest::LogCapture log;
    Start(/*ack=*/true, EncodingDeps{}, EncodingInitArgs{}, 64, 48, false,
          [this] { encoding_->SetMagnifierCapture(true); });
    if (width == 64) {
      ASSERT_TRUE(sink_->WaitForCount(3));
      EXPECT_FALSE(log.Contains("Frame size mismatch - skipping copy"));
    } else {
      for (int i = 0; i < 20000 && log.Count("Frame size mismatch - skipping copy") < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_GE(log.Count("Frame size mismatch - skipping copy"), 3u);
      EXPECT_EQ(sink_->count(), 0u);
    }
    EXPECT_GT(captures.load(), 0);
    encoding_->Shutdown();
    encoding_.reset();
    MagnifierCapture::GetInstance().Uninitialize();
    MagnifierCapture::GetInstance().SetBackendFactory(nullptr);
  }
}

// Leaving magnifier mode releases the magnifier at the next full grab, so it holds nothing of the
// desktop while BitBlt captures; the pictures go on from BitBlt.
TEST_F(PipelineTest, LeavingMagnifierModeReleasesTheMagnifier) {
  std::atomic<int> captures{0};
  MagnifierCapture::GetInstance().SetBackendFactory([&] { return std::make_unique<SizedExclusion>(64, 48, &captures); });
  Start(/*ack=*/true, EncodingDeps{}, EncodingInitArgs{}, 64, 48, false,
        [this] { encoding_->SetMagnifierCapture(true); });
  ASSERT_TRUE(sink_->WaitForCount(2));
  EXPECT_GT(captures.load(), 0);
  EXPECT_TRUE(MagnifierCapture::GetInstance().IsInitialized());
  encoding_->SetMagnifierCapture(false);
  bool released = false;
  for (int i = 0; i < 20000 && !released; ++i) {
    released = !MagnifierCapture::GetInstance().IsInitialized();
    if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(released);
  const int magnified = captures.load();
  ASSERT_TRUE(sink_->WaitForCount(sink_->count() + 2));
  EXPECT_EQ(captures.load(), magnified);
  encoding_->Shutdown();
  encoding_.reset();
  MagnifierCapture::GetInstance().Uninitialize();
  MagnifierCapture::GetInstance().SetBackendFactory(nullptr);
}

// The session's statistics go to the service one message each, a 32-bit little-endian body: the
// average encode (93) and capture (94) time per frame only once frames were counted, then always the
// average round trip, truncated (95), and the encode type (98).
class StatisticsLink final : public IServiceLink {
 public:
  bool SendMsgWithDataToService(uint8_t type, const void* data, size_t size) override {
    std::lock_guard<std::mutex> g(mu_);
    EXPECT_EQ(size, 4u);
    const auto* b = static_cast<const uint8_t*>(data);
    sent_.emplace_back(type, static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24));
    return true;
  }
  std::vector<std::pair<uint8_t, uint32_t>> sent() {
    std::lock_guard<std::mutex> g(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<uint8_t, uint32_t>> sent_;
};

TEST(SessionStatistics, ASessionWithoutFramesSendsOnlyTheRoundTripAndTheEncodeType) {
  zvtest::TempDir dir;
  StatisticsLink link;
  EncodingDeps deps;
  deps.settings_path = dir.File("ZAVSettings.ini");
  deps.service = &link;
  ZAVVideoEncoding encoding(std::move(deps), 11, 1);
  EXPECT_EQ(encoding.GetAverageRtt(), 0.0);
  encoding.SendSessionStatistics();
  // 33.67 ms on average: the message carries it cut, not rounded.
  for (const uint64_t ms : {30, 30, 41}) encoding.AddRttSample(ms);
  EXPECT_DOUBLE_EQ(encoding.GetAverageRtt(), 101.0 / 3);
  encoding.SendSessionStatistics();
  using Sent = std::vector<std::pair<uint8_t, uint32_t>>;
  // The encode type starts at 1 until the encoder choice has run.
  EXPECT_EQ(link.sent(), (Sent{{95, 0}, {98, 1}, {95, 33}, {98, 1}}));
}

TEST_F(PipelineTest, ASessionThatEncodedSendsItsAverageTimesFirst) {
  StatisticsLink link;
  EncodingDeps deps;
  deps.service = &link;
  Start(/*ack=*/true, std::move(deps), EncodingInitArgs{});
  ASSERT_TRUE(sink_->WaitForCount(3));
  encoding_->Shutdown();
  ASSERT_GT(encoding_->GetEncodedFrameCount(), 0u);
  ASSERT_GT(encoding_->GetCaptureScaleFrameCount(), 0u);
  encoding_->AddRttSample(7);
  const size_t before = link.sent().size();
  encoding_->SendSessionStatistics();
  const auto sent = link.sent();
  ASSERT_EQ(sent.size(), before + 4);
  using Msg = std::pair<uint8_t, uint32_t>;
  EXPECT_EQ(sent[before],
            Msg(93, static_cast<uint32_t>(encoding_->GetTotalEncodeTime() / encoding_->GetEncodedFrameCount())));
  EXPECT_EQ(sent[before + 1],
            Msg(94, static_cast<uint32_t>(encoding_->GetTotalCaptureTime() / encoding_->GetCaptureScaleFrameCount())));
  EXPECT_EQ(sent[before + 2], Msg(95, 7));
  EXPECT_EQ(sent[before + 3], Msg(98, 0));  // the software encoder
}

// Paced by acknowledgements (any non-zero AckReqd) the sender and the cursor threads start with a
// 3 ms pause, without them with 10 ms.
TEST(EncodingConstruction, ThePauseWhenNoFrameIsReadyFollowsAckReqd) {
  for (const auto& [ack_reqd, pause_ms] : std::vector<std::pair<int, int>>{{0, 10}, {1, 3}, {2, 3}}) {
    SCOPED_TRACE(ack_reqd);
    zvtest::TempDir dir;
    EncodingDeps deps;
    deps.settings_path = dir.File("ZAVSettings.ini");
    ZAVVideoEncoding encoding(std::move(deps), 11, ack_reqd);
    EXPECT_EQ(encoding.GetFrameSleepMs(), pause_ms);
  }
}

// The system's class, from the version the host reports of itself: only Windows 7 and Server 2012 are
// of class 2, and a server is every product type but a workstation.
TEST(OsClassification, EachVersionHasItsClass) {
  struct Case {
    uint32_t platform, major, minor;
    int product_type;
    int code;
    bool server;
  };
  const Case cases[] = {
      {2, 10, 0, 1, 0, false}, {2, 6, 3, 1, 0, false}, {2, 6, 1, 1, 2, false}, {2, 6, 2, 3, 2, true},
      {2, 6, 2, 2, 2, true},   {2, 6, 2, 1, 1, false}, {2, 6, 0, 1, 1, false}, {2, 5, 1, 1, 1, false},
      {2, 5, 2, 3, 1, true},   {2, 5, 0, 1, 1, false}, {2, 4, 0, 1, 3, false}, {2, 6, 4, 1, 0, false},
      {1, 6, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.platform << " " << c.major << "." << c.minor << " type " << c.product_type);
    const OsClassification os = ClassifyOsVersion(c.platform, c.major, c.minor, c.product_type);
    EXPECT_EQ(os.code, c.code);
    EXPECT_EQ(os.server, c.server);
  }
}

// The object classifies the system it is told of when it is made, and says so.
TEST(OsClassification, TheConstructorClassifiesTheReportedSystem) {
  struct Case {
    uint32_t major, minor;
    int product_type;
    int code;
    const char* version_line;
    bool server_line;
  };
  for (const Case& c : {Case{6, 1, 1, 2, "ZAV : Desktop :   [1][6][1]", false},
                        Case{6, 2, 3, 2, "ZAV : Desktop :   [3][6][2]", true},
                        Case{10, 0, 1, 0, "ZAV : Desktop :   [1][10][0]", false}}) {
    SCOPED_TRACE(c.version_line);
    zvtest::TempDir dir;
    zvtest::LogCapture log;
    EncodingDeps deps;
    deps.settings_path = dir.File("ZAVSettings.ini");
    deps.os_major = c.major;
    deps.os_minor = c.minor;
    deps.os_product_type = c.product_type;
    ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    EXPECT_EQ(encoding.GetOsVersionCode(), c.code);
    EXPECT_EQ(encoding.IsServerOs(), c.product_type != 1);
    EXPECT_TRUE(log.Contains(c.version_line));
    EXPECT_TRUE(log.Contains("ZAV : Desktop : ZAVVideoEncoding - OSVersion [" + std::to_string(c.code) + "]"));
    EXPECT_EQ(log.Contains("ZAV : Desktop : ZAVVideoEncoding 2 2012 server"), c.server_line);
  }
}

// A software encoder that will not open ends the host with 1; the first set-up tells FFmpeg's code,
// the set-up after a monitor switch FFmpeg's text. libx264 refuses an odd width.
TEST(SoftwareEncoderSetUp, AnEncoderThatWillNotOpenIsToldInEachSetUpsWords) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    bool at_switch;
    const char* told;
  };
  for (const Case& c : {Case{false, "FFMPEG : Could not open codec -[0-9]+\\."},
                        Case{true, "FFMPEG : Could not open codec FFmpeg [A-Za-z]"}}) {
    SCOPED_TRACE(c.at_switch);
    zvtest::TempDir dir;
    EXPECT_EXIT(
        {
          base::FakeClock clock;
          std::thread([&clock] {
            for (;;) {
              clock.Advance(10);
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
          }).detach();
          zvtest::LogCapture log;
          base::ProcessExit::AddBeforeExit([&log] { std::fputs(log.Text().c_str(), stderr); });
          const int width = c.at_switch ? 64 : 63;
          auto capture = std::make_unique<platform::FakeScreenCapture>(width, 48);
          platform::BgraFrame picture;
          picture.Resize(width, 48);
          capture->PushFrame(picture);
          RecordingSink sink(clock, true);
          EncodingDeps deps;
          deps.capture = std::move(capture);
          deps.frame_sink = &sink;
          deps.settings_path = dir.File("ZAVSettings.ini");
          deps.clock = &clock;
          deps.encoder_threads = 1;
          auto* encoding = new ZAVVideoEncoding(std::move(deps), 11, 1);  // the exit ends it
          EncodingInitArgs args;
          args.viewer_resolution = std::to_string(width) + "*48";
          encoding->init(args);
          if (c.at_switch) encoding->SwitchCaptureArea(1, MonitorEntry{0, 0, 63, 48, "screen"});
          std::fputs("the host went on\n", stderr);
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(1), c.told);
  }
}

// The capture set-up finds the primary display device through the monitor source; a source that
// throws is logged and the set-up goes on without a device.
TEST(GdiCaptureSetUp, TheSetUpFindsThePrimaryDisplayDeviceAndGoesOnWhenTheSearchThrows) {
  struct Source final : IMonitorSource {
    bool throws = false;
    bool GetMonitor(int, MonitorEntry& entry) override {
      entry = MonitorEntry{0, 0, 64, 48, "\\\\.\\DISPLAY1"};
      return true;
    }
    int GetAttachedMonitorCount() override { return 2; }
    bool IsHeadlessMachine() override { return false; }
    bool IsPhysicalMonitorAttached() override { return true; }
    std::string FindPrimaryDisplayDevice() override {
      if (throws) throw std::runtime_error("no display devices");
      return "\\\\.\\DISPLAY2";
    }
    bool OnEncodeSizeChanged(int, int, bool) override { return false; }
  };
  const char* exception_line = "ZAV : Desktop : InitDesktopCapture: GetPrimaryDevice - exception";
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    zvtest::TempDir dir;
    zvtest::LogCapture log;
    base::FakeClock clock;
    std::atomic<bool> stop{false};
    std::thread mover([&] {
      while (!stop.load()) {
        clock.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    Source monitors;
    monitors.throws = throws;
    EncodingDeps deps;
    deps.capture = std::make_unique<platform::FakeScreenCapture>(64, 48);
    deps.settings_path = dir.File("ZAVSettings.ini");
    deps.clock = &clock;
    deps.encoder_threads = 1;
    deps.monitors = &monitors;
    ZAVVideoEncoding encoding(std::move(deps), 11, 1);
    EncodingInitArgs args;
    args.viewer_resolution = "64*48";
    encoding.init(args);
    const char* set_up = "ZAV : Desktop : EncodeHWStartEvent NOT SET";  // the grabber's line after the set-up
    for (int i = 0; i < 10000 && !log.Contains(set_up); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string primary = encoding.GetPrimaryDisplayDevice();
    encoding.Shutdown();
    stop = true;
    mover.join();
    ASSERT_TRUE(log.Contains(set_up));
    EXPECT_EQ(primary, throws ? "" : "\\\\.\\DISPLAY2");
    EXPECT_EQ(log.Contains(exception_line), throws);
  }
}

// The eighth grab in a row that lost the screen ends the host, and with 0 as every session end does.
TEST(GdiCaptureLoss, TheEighthLostGrabInARowEndsTheHostWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zvtest::TempDir dir;
  EXPECT_EXIT(
      {
        base::FakeClock clock;
        std::thread([&clock] {
          for (;;) {
            clock.Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }).detach();
        auto capture = std::make_unique<platform::FakeScreenCapture>(64, 48);
        for (int i = 0; i < BitBltFailureCounter::kFatalCount; ++i)
          capture->PushFailure(platform::CaptureResult::kAccessDenied);
        RecordingSink sink(clock, true);
        EncodingDeps deps;
        deps.capture = std::move(capture);
        deps.frame_sink = &sink;
        deps.settings_path = dir.File("ZAVSettings.ini");
        deps.clock = &clock;
        deps.encoder_threads = 1;
        auto* encoding = new ZAVVideoEncoding(std::move(deps), 11, 1);  // the exit ends it
        EncodingInitArgs args;
        args.viewer_resolution = "64*48";
        encoding->init(args);
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// The frames in advance that init takes: the defaults by viewer type, kept as the configured values,
// and in force only on connection type 1 (else 2 and 2).
TEST(EncodingInitFramesInAdvance, DefaultsGoByViewerTypeAndApplyOnlyOnConnectionTypeOne) {
  struct Case {
    int viewer_type;
    int connection_type;
    int udp_configured, tcp_configured;
    int udp_working, tcp_working;
  } cases[] = {
      {11, 1, 14, 8, 14, 8}, {13, 1, 13, 5, 13, 5}, {14, 1, 14, 5, 14, 5}, {15, 1, 14, 4, 14, 4},
      {16, 1, 14, 5, 14, 5}, {12, 1, 14, 8, 14, 8}, {13, 0, 13, 5, 2, 2},  {11, 2, 14, 8, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "viewer " << c.viewer_type << " connection " << c.connection_type);
    zvtest::TempDir dir;
    base::FakeClock clock;
    std::atomic<bool> stop{false};
    std::thread mover([&] {
      while (!stop.load()) {
        clock.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    EncodingDeps deps;
    deps.capture = std::make_unique<platform::FakeScreenCapture>(64, 48);
    deps.settings_path = dir.File("ZAVSettings.ini");
    deps.clock = &clock;
    deps.encoder_threads = 1;
    ZAVVideoEncoding encoding(std::move(deps), c.viewer_type, 1);
    EncodingInitArgs args;
    args.viewer_resolution = "64*48";
    args.connection_type = c.connection_type;
    encoding.init(args);
    EXPECT_EQ(encoding.ConfiguredUdpFramesInAdvance(), c.udp_configured);
    EXPECT_EQ(encoding.ConfiguredTcpFramesInAdvance(), c.tcp_configured);
    EXPECT_EQ(encoding.GetUdpFramesInAdvance(), c.udp_working);
    EXPECT_EQ(encoding.GetTcpFramesInAdvance(), c.tcp_working);
    encoding.Shutdown();
    stop = true;
    mover.join();
  }
}

}  // namespace

namespace {

// Form A carries the picture's time stamp: the one taken when the picture was encoded, also when it is
// sent later. The sound stops between the encode and the send of the second frame, so a stamp taken at
// the send would be 1.
class HoldingSink final : public IVideoFrameSink {
 public:
  bool SendVideoFrame(const VideoFrame& f) override {
    std::unique_lock<std::mutex> g(mu_);
    EXPECT_EQ(f.form, VideoFrameForm::kAudioVideo);
    stamps_.push_back(f.pts);
    cv_.notify_all();
    cv_.wait(g, [&] { return released_; });
    return true;
  }
  bool WaitForCount(size_t n) {
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, std::chrono::seconds(20), [&] { return stamps_.size() >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(mu_);
    released_ = true;
    cv_.notify_all();
  }
  int64_t stamp(size_t i) {
    std::lock_guard<std::mutex> g(mu_);
    return stamps_.at(i);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int64_t> stamps_;
  bool released_ = false;
};

TEST(AudioVideoFrame, ItsTimeStampIsTheEncodesNotTheSends) {
  zvtest::TempDir dir;
  base::FakeClock clock;
  HoldingSink sink;
  std::atomic<bool> sound{true};
  auto capture = std::make_unique<platform::FakeScreenCapture>(64, 48);
  platform::BgraFrame picture;
  picture.Resize(64, 48);
  for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<uint8_t>(i * 7);
  capture->PushFrame(picture);
  platform::FakeScreenCapture* desktop = capture.get();
  EncodingDeps deps;
  deps.capture = std::move(capture);
  deps.frame_sink = &sink;
  deps.settings_path = dir.File("ZAVSettings.ini");
  deps.clock = &clock;
  deps.encoder_threads = 1;
  deps.sound_streaming = [&] { return sound.load(); };
  ZAVVideoEncoding encoding(std::move(deps), 11, 0);
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done.load()) {
      clock.Advance(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EncodingInitArgs args;
  args.audio_video_support = 1;
  args.connection_type = 1;
  args.viewer_resolution = "64*48";
  encoding.init(args);
  // The sender is held in the first frame's send; the grabber goes on to encode the second frame.
  ASSERT_TRUE(sink.WaitForCount(1));
  // The frame in the send is the one after those dropped; the next one is encoded while it is held.
  desktop->SetChanged(true);
  const uint64_t second = static_cast<uint64_t>(encoding.GetFramesDropped()) + 2;
  for (int i = 0; i < 20000 && encoding.GetEncodedFrameCount() < second; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(encoding.GetEncodedFrameCount(), second);
  sound = false;
  sink.Release();
  ASSERT_TRUE(sink.WaitForCount(2));
  EXPECT_GT(sink.stamp(0), 1);
  EXPECT_GT(sink.stamp(1), 1);  // stamped while the sound still ran
  encoding.Shutdown();
  done = true;
  mover.join();
}

}  // namespace

namespace {

// A picture already in the encoder when capture is paused is not handed on, and gives one credit back
// on each pacing counter: the frame the counters were raised for never goes out. The pause comes from
// inside the encode (its time-stamp query), after the encode thread's own pause check.
TEST_F(PipelineTest, APictureEncodedWhilePausedGivesBackItsPacingCredit) {
  zvtest::LogCapture log;
  std::atomic<int> encodes{0};
  EncodingDeps deps;
  deps.sound_streaming = [this, &encodes] {
    if (++encodes == 2) {
      // Under TCP pacing nothing else moves the UDP counter here: no acknowledgement comes.
      encoding_->pacing().udp_frame_sent_count = 5;
      encoding_->PauseScreenCapture();
    }
    return false;
  };
  Start(/*ack=*/false, std::move(deps), EncodingInitArgs{});
  for (int i = 0; i < 20000 && !log.Contains("ENCODE: desktop capture paused so skip encoding"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(log.Contains("ENCODE: desktop capture paused so skip encoding"));
  EXPECT_EQ(encoding_->pacing().udp_frame_sent_count.load(), 4);
  encoding_->ResumeScreenCapture();
}

}  // namespace
