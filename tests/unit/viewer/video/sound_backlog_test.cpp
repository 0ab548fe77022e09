// The player keeps sound in time when it arrives late: real AAC packets stamped as the host stamps
// them (milliseconds of its clock) are fed to the player on a simulated clock, and the device callback
// is driven at the device's pace. Packets that come faster than they are played, and a stall of
// several seconds followed by everything at once, leave the sound late only for a moment: the delay
// (the simulated now minus the audio clock) comes back under the no-sync window. The refresh turns'
// decisions of the audio-video stream are checked as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "common/audio/aac_encoder.h"
#include "common/audio/standing_backlog.h"
#include "viewer/video/av_player.h"

namespace viewer {
namespace {

constexpr int kRate = 44100;
constexpr double kPacketMs = 1024.0 * 1000.0 / kRate;  // one AAC frame
constexpr int kCallbackBytes = 1024 * 4;              // one device turn: 1,024 stereo 16-bit samples

// Encodes `count` packets of a tone, stamped `first_ms`, `first_ms + 23.2` ...
// With `bursts`, the tone plays for the first 200 ms of every second and the rest is silence.
std::vector<PlayerPacket> HostPackets(int count, double first_ms, bool bursts = false) {
  zvaudio::AacEncoder encoder;
  EXPECT_EQ(encoder.Open(kRate, 2, 64000), zvaudio::AacEncoder::Status::kOk);
  std::vector<PlayerPacket> out;
  std::vector<int16_t> block(1024 * 2);
  for (int i = 0; static_cast<int>(out.size()) < count; ++i) {
    for (int s = 0; s < 1024; ++s) {
      const int64_t n = static_cast<int64_t>(i) * 1024 + s;
      const bool on = !bursts || n % kRate < kRate / 5;
      block[2 * s] = block[2 * s + 1] = on ? static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * n / kRate)) : 0;
    }
    std::vector<zvaudio::AacPacket> packets;
    encoder.Encode(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int64_t>(first_ms + i * kPacketMs), packets);
    for (auto& p : packets)
      if (p.pts >= static_cast<int64_t>(first_ms)) out.push_back({std::move(p.data), p.pts});  // the priming packet stays out
  }
  out.resize(static_cast<size_t>(count));
  return out;
}

struct Arrival {
  double at_ms;
  PlayerPacket packet;
};

// Runs the player on a simulated clock: packets arrive at their times, the device takes a turn every
// `turn_ms`, and the pictures (message 64) carry the host's time as it is when they arrive. The delay
// after each device turn, in milliseconds.
std::vector<std::pair<double, double>> Play(std::deque<Arrival> arrivals, double end_ms, double turn_ms = kPacketMs) {
  double now = 0;
  AVPlayer::Hooks hooks;
  hooks.last_video_pts = [&] { return static_cast<int64_t>(now); };
  hooks.older_sound_form = [] { return false; };
  hooks.now_ms = [&] { return now; };
  AVPlayer player(std::move(hooks));
  EXPECT_TRUE(player.OpenAudioDecoder(kRate, AudioDriftCorrector::kNoSyncWindow));
  std::vector<uint8_t> device(kCallbackBytes);
  std::vector<std::pair<double, double>> delays;
  for (double turn = 0; turn < end_ms; turn += turn_ms) {
    now = turn;
    while (!arrivals.empty() && arrivals.front().at_ms <= now) {
      player.QueueAudioPacket(std::move(arrivals.front().packet));
      arrivals.pop_front();
    }
    // A device turn waits for sound when too little is queued (the decoder may want a packet more
    // before it gives a frame); the simulation lets that turn pass instead.
    if (player.audio_queue_count() < 2) continue;
    player.FillAudioDevice(device.data(), kCallbackBytes);
    delays.emplace_back(now, now - player.audio_clock_in_stamps());
  }
  return delays;
}

double WorstAfter(const std::vector<std::pair<double, double>>& delays, double from_ms) {
  double worst = 0;
  for (const auto& [at, d] : delays)
    if (at >= from_ms) worst = std::max(worst, d);
  return worst;
}

TEST(SoundBacklog, PacketsFasterThanPlayedDoNotPileUp) {
  // The device plays 5 % slower than the host captures, for a minute: three seconds of extra sound.
  const int count = static_cast<int>(60'000 / kPacketMs);
  auto packets = HostPackets(count, 0);
  std::deque<Arrival> arrivals;
  for (int i = 0; i < count; ++i) arrivals.push_back({i * kPacketMs, std::move(packets[static_cast<size_t>(i)])});
  const auto delays = Play(std::move(arrivals), 60'000, kPacketMs * 1.05);
  ASSERT_FALSE(delays.empty());
  EXPECT_LT(WorstAfter(delays, 1'000), AudioDriftCorrector::kNoSyncWindow);
  EXPECT_LE(WorstAfter(delays, 1'000), AVPlayer::kMaxQueuedAudioPackets * kPacketMs + 2 * kPacketMs);
}

TEST(SoundBacklog, AStallOfSeveralSecondsIsCaughtUp) {
  // Live sound for 5 s, then nothing reaches the viewer for 4 s, then those 4 s arrive at once, and
  // the sound is live again.
  const int count = static_cast<int>(15'000 / kPacketMs);
  auto packets = HostPackets(count, 0);
  std::deque<Arrival> arrivals;
  for (int i = 0; i < count; ++i) {
    const double made = i * kPacketMs;
    const double at = made >= 5'000 && made < 9'000 ? 9'000 : made;
    arrivals.push_back({at, std::move(packets[static_cast<size_t>(i)])});
  }
  const auto delays = Play(std::move(arrivals), 15'000);
  ASSERT_FALSE(delays.empty());
  // Right after the stall the oldest of the burst are what the queue still holds...
  EXPECT_GT(WorstAfter(delays, 9'000), 2 * kPacketMs);
  // ...and within a second of it the delay is back under the window, and stays there; the backlog
  // left after the burst is cut back within the next two seconds.
  EXPECT_LT(WorstAfter(delays, 10'000), AudioDriftCorrector::kNoSyncWindow);
  EXPECT_LE(WorstAfter(delays, 12'000), (AVPlayer::kStandingAudioPackets + 2) * kPacketMs);
}

TEST(PacketQueue, PutBoundedDropsTheOldest) {
  PacketQueue q;
  int dropped = 0;
  for (int i = 1; i <= 5; ++i) dropped += q.PutBounded({{static_cast<uint8_t>(i)}, i}, 3);
  EXPECT_EQ(dropped, 2);
  EXPECT_EQ(q.count(), 3);
  EXPECT_EQ(q.DropOldest(1), 1);
  EXPECT_EQ(q.DropOldest(10), 2);
  EXPECT_EQ(q.bytes(), 0);
  std::atomic<bool> quit{false};
  PlayerPacket p;
  EXPECT_EQ(q.Get(p, false, quit), 0);
}

TEST(PacketQueue, StartLevelHoldsPacketsBackUntilReachedAndAgainAfterAFlush) {
  struct Case {
    const char* name;
    int start_level;
    std::vector<char> steps;  // 'p' put, 'g' get (1 when a packet came), 'f' flush
    std::vector<int> gets;    // what each 'g' returned
  };
  const Case cases[] = {
      {"no start level", 0, {'p', 'g', 'g', 'p', 'g'}, {1, 0, 1}},
      {"waits for two", 2, {'p', 'g', 'p', 'g', 'g', 'g'}, {0, 1, 1, 0}},
      // Once started, it plays down to empty and on as packets come, without waiting again.
      {"started, runs dry", 2, {'p', 'p', 'g', 'g', 'p', 'g'}, {1, 1, 1}},
      {"a flush starts it over", 2, {'p', 'p', 'g', 'f', 'p', 'g', 'p', 'g'}, {1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PacketQueue q;
    q.SetStartLevel(c.start_level);
    std::atomic<bool> quit{false};
    std::vector<int> gets;
    for (char step : c.steps) {
      PlayerPacket p;
      if (step == 'p') q.Put({{1}, 0});
      if (step == 'g') gets.push_back(q.Get(p, false, quit));
      if (step == 'f') q.Flush();
    }
    EXPECT_EQ(gets, c.gets);
  }
}

// The device takes one packet a turn, every `turn_ms`; packet i arrives at `arrives[i]`. Puts go
// through the bounded put and a standing-backlog cut toward `target`, as the player's do. A turn that
// finds nothing plays silence, and the sound is that much later from then on. Returns each played
// packet's delay (turn time minus its capture time).
std::vector<double> PlayQueue(const std::vector<double>& arrives, double turn_ms, int start_level, int target,
                              double seconds) {
  PacketQueue q;
  q.SetStartLevel(start_level);
  zvaudio::StandingBacklog backlog(target, AVPlayer::kStandingWindowPackets);
  std::atomic<bool> quit{false};
  const int count = static_cast<int>(arrives.size());
  std::vector<double> delays;
  int next = 0;
  for (double turn = 0; turn < seconds * 1000; turn += turn_ms) {
    while (next < count && arrives[static_cast<size_t>(next)] <= turn + 1e-6) {
      q.PutBounded({{1}, static_cast<int64_t>(next * kPacketMs)}, AVPlayer::kMaxQueuedAudioPackets);
      q.DropOldest(backlog.AfterPut(q.count()));
      ++next;
    }
    PlayerPacket p;
    if (q.Get(p, false, quit) == 1) delays.push_back(turn - static_cast<double>(p.pts));
  }
  return delays;
}

// Packets on time, except every 300th (about 7 s) 40 ms late; those behind it on the stream come no
// earlier.
std::vector<double> ArrivalsWithLatePackets(double seconds) {
  const int count = static_cast<int>(seconds * 1000 / kPacketMs);
  std::vector<double> arrives(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    arrives[static_cast<size_t>(i)] = std::max(i * kPacketMs + (i % 300 == 299 ? 40.0 : 0.0),
                                               i > 0 ? arrives[static_cast<size_t>(i - 1)] : 0.0);
  return arrives;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

// The median delays of the first and the last ten seconds played.
std::pair<double, double> FirstAndLastTen(const std::vector<double>& d) {
  const int ten_seconds = static_cast<int>(10'000 / kPacketMs);
  EXPECT_GT(static_cast<int>(d.size()), 2 * ten_seconds);
  if (static_cast<int>(d.size()) <= 2 * ten_seconds) return {NAN, NAN};
  return {Median({d.begin(), d.begin() + ten_seconds}), Median({d.end() - ten_seconds, d.end()})};
}

TEST(SoundBacklog, LateArrivalsDoNotMakeTheSoundLaterOverAMinute) {
  struct Case {
    const char* name;
    int start_level, target;
    bool grows;
  };
  const Case cases[] = {
      // Without a start level and with a cut that leaves two packets standing, the late packets build
      // a margin through underruns: the sound of the last ten seconds is later than that of the first.
      {"no start level, loose cut", 0, 2, true},
      {"start level, loose cut", 2, 2, false},
      {"no start level, the player's cut", 0, AVPlayer::kStandingAudioPackets, false},
      {"the player's", AVPlayer::kAudioStartPackets, AVPlayer::kStandingAudioPackets, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [first, last] = FirstAndLastTen(PlayQueue(ArrivalsWithLatePackets(60), kPacketMs, c.start_level, c.target, 60));
    if (c.grows) {
      EXPECT_GT(last, first + kPacketMs / 2);
    } else {
      EXPECT_LE(last, first + 1.0);  // the stamps are whole milliseconds
      EXPECT_LE(last, (std::max(c.start_level, c.target) + 1) * kPacketMs);
    }
  }
}

TEST(SoundBacklog, ASteadySurplusDoesNotMakeTheSoundLaterOverAMinute) {
  // Packets come exactly on time, but the device plays 500 ppm slower than the host captured (two
  // clocks, or silence played at underruns): 30 ms of extra sound a minute. The start margin is left
  // out: a real device takes it into its own stream buffer at once, and the queue then runs nearly
  // empty, as here.
  const int count = static_cast<int>(60'000 / kPacketMs);
  std::vector<double> arrives(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arrives[static_cast<size_t>(i)] = i * kPacketMs;
  const double turn_ms = kPacketMs * (1 + 500e-6);
  {
    SCOPED_TRACE("a cut that leaves two packets standing lets it gather");
    const auto [first, last] = FirstAndLastTen(PlayQueue(arrives, turn_ms, 0, 2, 60));
    EXPECT_GT(last, first + kPacketMs / 2);
  }
  {
    SCOPED_TRACE("the player's cut");
    const auto d = PlayQueue(arrives, turn_ms, 0, AVPlayer::kStandingAudioPackets, 60);
    const auto [first, last] = FirstAndLastTen(d);
    EXPECT_LE(last, first + kPacketMs / 2);
    // What it cut is the gathered surplus: a packet or two in a minute, no more.
    EXPECT_GE(static_cast<int>(d.size()), count - 3);
    EXPECT_LE(*std::max_element(d.begin(), d.end()), 2 * kPacketMs);
  }
}

// The player on a device with a stream buffer of its own, as SDL's pulse backend has: the stream
// holds two turns of 1,024 frames, plays on its own clock once it holds both, and the device's thread
// asks the player for a turn whenever one turn's room is free (in small pieces here, so the simulated
// clock can move on while it waits). A turn the player cannot finish waits in the player for the next
// packet, on a thread of its own as the real device's does, while the stream plays on; a stream that
// runs dry plays silence and starts again once it holds two turns. Each completed turn records the
// delay of the sound it starts with (when it will be played, minus when the host made it), and what
// the device played, silence it ran dry for included, is kept. The device's stream plays `device_ppm`
// faster than nominal.
struct DeviceRun {
  std::vector<double> delays;
  std::vector<double> at_ms;  // when each delay was recorded
  std::vector<int16_t> played;  // the first channel
  int64_t restarts = 0;
  int64_t added = 0;  // frames the player played twice for the device's clock
};

DeviceRun PlayOnDevice(std::deque<Arrival> arrivals, double end_ms, double device_ppm = 0) {
  constexpr double kStep = 0.25;
  constexpr int kPiece = 256;
  std::atomic<double> now{0};
  AVPlayer::Hooks hooks;
  hooks.last_video_pts = [&] { return static_cast<int64_t>(now.load()); };
  hooks.older_sound_form = [] { return false; };
  hooks.now_ms = [&] { return now.load(); };
  AVPlayer player(std::move(hooks));
  EXPECT_TRUE(player.OpenAudioDecoder(kRate, AudioDriftCorrector::kNoSyncWindow));
  std::vector<uint8_t> turn(kCallbackBytes);
  const double bytes_per_ms = kRate * 4 / 1000.0;
  DeviceRun run;
  double level = 0;  // ms of sound in the device's stream
  double dry_ms = 0;  // silence played since the stream ran dry
  bool playing = false, started = false;
  int turn_filled = kCallbackBytes;
  std::thread asking;  // a piece that waits in the player for a packet
  std::atomic<bool> asked{false};
  int asking_piece = 0;
  // A turn waiting in the player goes on once a packet it can have came: it finishes, or it waits
  // again (for the start level, after the device was started again). The queue is read before the
  // turn is seen waiting: the other way round, a turn woken for a packet could still count as waiting
  // and have taken the packet by the time the queue is read, and go on unseen while the clock runs.
  auto settle = [&] {
    while (!asked && !(!player.audio_queue_ready() && player.audio_device_waiting())) std::this_thread::yield();
    if (!asked) return false;
    asking.join();
    turn_filled += asking_piece;
    return true;
  };
  for (; now < end_ms; now = now + kStep) {
    while (!arrivals.empty() && arrivals.front().at_ms <= now) {
      player.QueueAudioPacket(std::move(arrivals.front().packet));
      arrivals.pop_front();
      // The waiting turn takes what it can before the next packet of a burst is put, as it would. Not
      // only when the packet is still queued: the turn's thread may have taken it already, and a turn
      // left unjoined would wait for the next arrival and move the device's phase by chance.
      if (asking.joinable()) settle();
    }
    if (playing) {
      level -= kStep * (1 + device_ppm * 1e-6);
      if (level <= 0) {
        dry_ms = -level;
        level = 0;
        playing = false;
      }
    } else if (started) {
      dry_ms += kStep;
    }
    if (turn_filled == kCallbackBytes && level <= kPacketMs + 1e-9) turn_filled = 0;
    while (turn_filled < kCallbackBytes && !asking.joinable()) {
      const int piece = std::min(kPiece, kCallbackBytes - turn_filled);
      if (static_cast<int>(player.buffered_audio_bytes()) < piece) {
        // It takes a packet: on the thread, in case it has to wait.
        asking_piece = piece;
        asked = false;
        uint8_t* to = turn.data() + turn_filled;
        asking = std::thread([&player, &asked, to, piece] {
          player.FillAudioDevice(to, piece);
          asked = true;
        });
        if (!settle()) break;
        continue;
      }
      player.FillAudioDevice(turn.data() + turn_filled, piece);
      turn_filled += piece;
    }
    if (turn_filled == kCallbackBytes && !asking.joinable() && level <= kPacketMs + 1e-9) {
      // The turn ends a packet's length before what is still decoded of the last packet taken.
      const double start_of_turn = player.audio_clock_in_stamps() - player.buffered_audio_bytes() / bytes_per_ms;
      run.delays.push_back(now + level - start_of_turn);
      run.at_ms.push_back(now);
      run.played.insert(run.played.end(), static_cast<size_t>(dry_ms * kRate / 1000), 0);
      dry_ms = 0;
      for (int i = 0; i < kCallbackBytes; i += 4) {
        int16_t sample;
        std::memcpy(&sample, turn.data() + i, sizeof sample);
        run.played.push_back(sample);
      }
      level += kPacketMs;
      started = true;
      if (level >= 2 * kPacketMs - 1e-9) playing = true;
      turn_filled = kCallbackBytes;
    }
  }
  player.Stop();  // releases a turn still waiting
  if (asking.joinable()) asking.join();
  run.restarts = player.audio_restarts();
  run.added = player.audio_frames_added();
  return run;
}

std::pair<double, double> FirstAndLastTen(const DeviceRun& run, double end_ms) {
  std::vector<double> first, last;
  for (size_t i = 0; i < run.delays.size(); ++i) {
    if (run.at_ms[i] < 10'000) first.push_back(run.delays[i]);
    if (run.at_ms[i] >= end_ms - 10'000) last.push_back(run.delays[i]);
  }
  EXPECT_GT(first.size(), 300u);
  EXPECT_GT(last.size(), 300u);
  return {Median(first), Median(last)};
}

// Dropouts heard inside bursts: a 5 ms window gone quiet between loud ones less than 150 ms apart.
int GapsInBursts(const std::vector<int16_t>& played) {
  const size_t window = kRate / 200;
  int gaps = 0;
  std::optional<size_t> last_loud;
  bool quiet_since_loud = false;
  for (size_t w = 0; (w + 1) * window <= played.size(); ++w) {
    int peak = 0;
    for (size_t i = w * window; i < (w + 1) * window; ++i) peak = std::max(peak, std::abs(static_cast<int>(played[i])));
    if (peak > 2000) {
      if (quiet_since_loud && last_loud && (w - *last_loud) * window < kRate * 150 / 1000) ++gaps;
      last_loud = w;
      quiet_since_loud = false;
    } else if (peak < 200) {
      quiet_since_loud = true;
    }
  }
  return gaps;
}

TEST(SoundBacklog, GapsAreFoundInsideBurstsOnly) {
  std::vector<int16_t> played(kRate, 0);  // a second: a 200 ms burst, then silence
  for (int i = 0; i < kRate / 5; ++i) played[static_cast<size_t>(i)] = static_cast<int16_t>(8000 * std::sin(0.14 * i));
  EXPECT_EQ(GapsInBursts(played), 0);
  std::fill(played.begin() + kRate / 10, played.begin() + kRate / 10 + kRate / 50, 0);  // 20 ms gone
  EXPECT_EQ(GapsInBursts(played), 1);
}

// Tone bursts for `end_ms`, each packet arriving up to 10 ms after the host made it; what was made
// during a stall of `stall_ms` from `stall_at_ms` arrives at once when it ends.
std::deque<Arrival> BurstsArriving(double end_ms, double stall_at_ms = 0, double stall_ms = 0) {
  const int count = static_cast<int>(end_ms / kPacketMs) + 2;
  auto packets = HostPackets(count, 0, true);
  std::deque<Arrival> arrivals;
  double last_at = 0;
  for (int i = 0; i < count; ++i) {
    const double made = i * kPacketMs;
    double at = made + (i * 7 % 11);  // jitter, 0 to 10 ms
    if (made >= stall_at_ms && made < stall_at_ms + stall_ms) at = stall_at_ms + stall_ms;
    last_at = std::max(last_at, at);  // a stream: none overtakes another
    arrivals.push_back({last_at, std::move(packets[static_cast<size_t>(i)])});
  }
  return arrivals;
}

TEST(SoundBacklog, AStallLeavesNoLastingDelayInTheDevicesStream) {
  // Tone bursts reach the viewer up to 10 ms after the host made them; at 20 s nothing reaches it for
  // `stall` ms, then what was held comes at once. The device's stream runs dry in the stall and its
  // turns then fall elsewhere against the arrivals: cutting whole packets leaves up to a turn of that
  // standing, and every later packet would wait that long.
  struct Case {
    const char* name;
    double stall_ms;
  };
  const Case cases[] = {{"no stall", 0}, {"a short stall", 70}, {"a long stall", 250}};
  constexpr double kEnd = 60'000, kStallAt = 20'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = PlayOnDevice(BurstsArriving(kEnd, kStallAt, c.stall_ms), kEnd);
    const auto [first, last] = FirstAndLastTen(run, kEnd);
    EXPECT_LE(last, first + 1.0) << "first ten seconds " << first << " ms, last " << last << " ms";
    // The stream starts again only in silences: no burst is broken, except by the stall itself (it
    // falls on a burst; whether a piece of that burst is left after it depends on what the cut took
    // of the packets that came at once, and on the device's thread, as it would).
    EXPECT_LE(GapsInBursts(run.played), c.stall_ms > 0 ? 1 : 0);
    EXPECT_EQ(run.restarts > 0, c.stall_ms > 0);
  }
}

TEST(SoundBacklog, ADeviceFasterThanNominalPlaysTheStreamAtItsRate) {
  // The host's packets come at the nominal rate (up to 10 ms late); the device's clock runs fast or
  // slow. A fast device unmatched runs its stream dry again and again; matched, it plays the clock's
  // error twice, and once its rate is known (in about ten seconds) the delay is back where it started.
  // A slow one gathers sound, as without a match, until the backlog's cut: nothing is left out for it.
  struct Case {
    const char* name;
    double ppm;
  };
  const Case cases[] = {{"fast", 250}, {"a little fast", 80}, {"nominal", 0}, {"slow", -100}};
  constexpr double kEnd = 60'000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = PlayOnDevice(BurstsArriving(kEnd), kEnd, c.ppm);
    EXPECT_EQ(GapsInBursts(run.played), 0);
    const double error_frames = std::max(c.ppm, 0.0) * 1e-6 * kRate * kEnd / 1000;
    EXPECT_NEAR(static_cast<double>(run.added), error_frames, 0.15 * error_frames + 2);
    if (c.ppm < 0) continue;
    std::vector<double> start;
    for (size_t i = 0; i < run.delays.size() && run.at_ms[i] < 2'000; ++i) start.push_back(run.delays[i]);
    const double last = FirstAndLastTen(run, kEnd).second;
    EXPECT_NEAR(last, Median(start), 1.0) << "first two seconds " << Median(start) << " ms, last ten " << last << " ms";
  }
}

TEST(StandingBacklog, OnlyABacklogThatStaysIsCut) {
  struct Case {
    const char* name;
    std::vector<int> lengths;  // after each put, window 4, target 2
    std::vector<int> drops;
  };
  const Case cases[] = {
      {"short queue", {1, 2, 1, 2, 1, 1, 2, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a burst that drains", {1, 7, 4, 2, 3, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a standing backlog", {6, 7, 6, 5, 3, 3, 4, 3}, {0, 0, 0, 3, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvaudio::StandingBacklog backlog(2, 4);
    for (size_t i = 0; i < c.lengths.size(); ++i) EXPECT_EQ(backlog.AfterPut(c.lengths[i]), c.drops[i]) << i;
  }
}

TEST(RefreshPacer, Table) {
  using In = RefreshPacer::Inputs;
  struct Step {
    In in;
    double delay;
    bool flush, flush_pending, reset;
    int ahead, behind;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  auto at = [](double picture, double audio, int queued = 0, int threshold = 60, bool eager = false) {
    In in;
    in.picture_time = picture;
    in.audio_clock = audio;
    in.audio_queued = queued;
    in.av_threshold = threshold;
    in.eager_flush = eager;
    return in;
  };
  In all_monitors_switching = at(10, 5, 3, 10);
  all_monitors_switching.all_monitors = true;
  all_monitors_switching.monitor_switch_pending = true;
  const Case cases[] = {
      {"in step: the frame delay", {{at(0.04, 0.04), 0.04, false, false, false, 0, 0}, {at(0.08, 0.08), 0.04, false, false, false, 0, 0}}},
      {"a time step of a second or more reuses the last delay",
       {{at(0.04, 0.04), 0.04, false, false, false, 0, 0}, {at(1.5, 1.5), 0.04, false, false, false, 0, 0}}},
      {"behind the sound: shown at once", {{at(0.04, 0.2), 0.0, false, false, false, 0, 1}}},
      {"ahead of the sound: twice the delay", {{at(0.04, -0.1), 0.08, false, false, false, 1, 0}}},
      {"the counters restart past the threshold",
       {{at(0.04, -0.1, 0, 1), 0.08, false, false, false, 1, 0},
        {at(0.08, -0.1, 0, 1), 0.08, false, false, true, 0, 0}}},
      {"out of the window: a long queue is flushed", {{at(10, 5, 31), 0.04, true, true, false, 0, 0}}},
      {"out of the window: a short one is kept", {{at(10, 5, 30), 0.04, false, true, false, 0, 0}}},
      {"eager flushing empties any queue", {{at(10, 5, 1, 60, true), 0.04, true, true, false, 0, 0}}},
      {"threshold 10 flushes eagerly too", {{at(10, 5, 1, 10), 0.04, true, true, false, 0, 0}}},
      {"nothing to flush", {{at(10, 5, 0, 10), 0.04, false, true, false, 0, 0}}},
      {"all monitors while switching keeps the queue", {{all_monitors_switching, 0.04, false, true, false, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshPacer pacer;
    int n = 0;
    for (const auto& s : c.steps) {
      const auto t = pacer.Next(s.in);
      EXPECT_NEAR(t.delay, s.delay, 1e-9) << n;
      EXPECT_EQ(t.flush_audio, s.flush) << n;
      EXPECT_EQ(t.flush_pending, s.flush_pending) << n;
      EXPECT_EQ(t.counters_reset, s.reset) << n;
      EXPECT_EQ(pacer.ahead(), s.ahead) << n;
      EXPECT_EQ(pacer.behind(), s.behind) << n;
      ++n;
    }
  }
}

}  // namespace
}  // namespace viewer
