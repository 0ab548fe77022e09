// The clipboard in a live session: what xclip copies on one display, xclip pastes on the other, byte
// for byte (pictures close to their source), once, and nothing comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/live/live_session.h"
#include "tests/support/private_network.h"
#include "tests/support/run_command.h"

namespace zvtest {
namespace {

using Clock = std::chrono::steady_clock;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class LiveClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xclip", "xdotool", "xwininfo", "ffmpeg"})
      if (!HaveProgram(tool)) GTEST_SKIP() << tool << " is missing";
    RecordProperty("network", EnterPrivateNetwork() ? "private" : "shared");
    session_ = std::make_unique<LiveSession>(1024, 640);
    ASSERT_TRUE(session_->displays_ok());
    if (with_p2p_) {
      ASSERT_TRUE(session_->PlaceP2PLibrary());
    }
    if (through_relay_) {
      ASSERT_TRUE(session_->StartRelay());
    }
    ASSERT_TRUE(session_->StartService()) << session_->LogsForFailure();
    dir_ = session_->host_folder();
    if (copy_before_viewer_) before_ = Copy(viewer_display(), "UTF8_STRING", "copied before the session");
    ASSERT_TRUE(session_->StartViewer());
    ASSERT_TRUE(WaitUntil([&] { return Has(session_->ViewerLog(), "FIRSTFRAME : Received first Frame on viewer"); },
                          60'000))
        << session_->LogsForFailure();
    dir_ = session_->host_folder();
  }
  static bool Has(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

  // xclip owns `display`'s clipboard with `bytes` as `target` until another program takes it.
  std::unique_ptr<ChildProcess> Copy(const std::string& display, const std::string& target, const std::string& bytes) {
    const std::string file = dir_ + "/copy-" + std::to_string(++files_);
    std::ofstream(file, std::ios::binary) << bytes;
    ChildOptions o;
    o.env = {{"DISPLAY", display}};
    o.output_file = dir_ + "/xclip.log";
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/xclip", "-i", "-quiet", "-selection", "clipboard", "-t", target, file}, o);
  }
  std::string Paste(const std::string& display, const std::string& target) {
    const auto r = RunCommand({"env", "DISPLAY=" + display, "xclip", "-o", "-selection", "clipboard", "-t", target});
    return r.exit_code == 0 ? r.out : std::string("\x01no paste");
  }
  // Copies on `from`, waits until `to` pastes the same bytes; the time it took.
  double CrossAndWait(const std::string& from, const std::string& to, const std::string& target,
                      const std::string& bytes) {
    const auto start = Clock::now();
    auto xclip = Copy(from, target, bytes);
    std::string got;
    const bool arrived = WaitUntil([&] { return (got = Paste(to, target)) == bytes; }, 60'000);
    EXPECT_TRUE(arrived) << target << ": " << got.size() << " of " << bytes.size() << " bytes\n"
                         << session_->LogsForFailure();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  const std::string& viewer_display() { return session_->viewer_x().display(); }
  const std::string& host_display() { return session_->host_x().display(); }

  std::unique_ptr<LiveSession> session_;
  std::string dir_;
  int files_ = 0;
  bool through_relay_ = false;
  bool with_p2p_ = false;
  bool copy_before_viewer_ = false;
  std::unique_ptr<ChildProcess> before_;

  // Text, HTML and RTF both ways, each once, none echoed.
  void TextHtmlAndRtfCrossBothWays() {
    struct Case {
      const char* target;
      std::string bytes;
    };
    const Case cases[] = {
        {"UTF8_STRING", "Привет, 世界! ✓ ünïcödé — tabs\tand\nlines"},
        {"text/html", "<html><body><p>Grüße <b>bold</b> 世界</p></body></html>"},
        {"text/rtf", "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Arial;}} \\f0\\fs20 Hello \\b bold\\b0 .\\par}"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.target);
      CrossAndWait(viewer_display(), host_display(), c.target, c.bytes);
    }
    // Nothing the service set on the host came back to the viewer.
    EXPECT_EQ(Count(session_->ViewerLog(), "rfbcopypaste_serverToclient with new flow"), 0u);
    WaitUntil([&] { return Count(session_->ViewerLog(), "CLIPBOARD :  UNICODETEXT") >= 3; }, 10'000);
    const size_t viewer_updates = Count(session_->ViewerLog(), "CLIPBOARD :  UNICODETEXT");
    EXPECT_EQ(viewer_updates, 3u);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("host to viewer ") + c.target);
      CrossAndWait(host_display(), viewer_display(), c.target, c.bytes + " (host)");
    }
    // What the viewer set from the host was not sent back either.
    EXPECT_EQ(Count(session_->ViewerLog(), "CLIPBOARD :  UNICODETEXT"), viewer_updates);
    // The viewer's log is written by a thread of its own: its line can come after the clipboard did.
    EXPECT_TRUE(WaitUntil([&] { return Count(session_->ViewerLog(), "rfbcopypaste_serverToclient with new flow") >= 3; },
                          10'000));
    EXPECT_EQ(Count(session_->ViewerLog(), "rfbcopypaste_serverToclient with new flow"), 3u);
  }

  std::string TestPng(const std::string& name) {
    const std::string png = dir_ + "/" + name;
    EXPECT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=1",
                          "-frames:v", "1", png})
                  .exit_code,
              0);
    std::ifstream in(png, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Text copied on the viewer, then a picture: the host's clipboard offers the picture alone.
  void APictureCopiedOnTheViewerAfterTextReplacesTheText() {
    CrossAndWait(viewer_display(), host_display(), "UTF8_STRING", "copied before the picture");
    const std::string bytes = TestPng("viewer-after-text.png");
    ASSERT_FALSE(bytes.empty());
    auto xclip = Copy(viewer_display(), "image/png", bytes);
    ASSERT_TRUE(WaitUntil([&] { return Paste(host_display(), "image/png").rfind("\x89PNG", 0) == 0; }, 60'000))
        << session_->LogsForFailure();
    const std::string targets = Paste(host_display(), "TARGETS");
    EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
    for (const char* stale : {"UTF8_STRING", "STRING", "TEXT", "text/plain"})
      EXPECT_EQ(targets.find(stale), std::string::npos) << stale << " is still offered:\n" << targets;
  }
};

// The same session through the relay stand-in: the viewer's side channels go over websockets.
class LiveClipboardOverRelay : public LiveClipboard {
 protected:
  void SetUp() override {
    through_relay_ = true;
    LiveClipboard::SetUp();
  }
};

// The relay route as users have it: the two sides meet on the peer-to-peer channel, which the viewer
// sends its clipboard on first.
class LiveClipboardOverRelayP2P : public LiveClipboard {
 protected:
  void SetUp() override {
    through_relay_ = true;
    with_p2p_ = true;
    LiveClipboard::SetUp();
  }
};

std::string BigText(size_t size) {
  // Lines of words: compresses well within the cap, as real text does.
  std::string s;
  std::mt19937 rng(5);
  const char* words[] = {"клавиатура ", "remote ", "desktop ", "世界 ", "copy ", "paste ", "zovizuvo\n"};
  while (s.size() < size) s += words[rng() % 7];
  return s;
}

class LiveClipboardCopiedBefore : public LiveClipboard {
 protected:
  LiveClipboardCopiedBefore() { copy_before_viewer_ = true; }
};

// A connection starts from an empty viewer clipboard: what was copied before it is not offered.
TEST_F(LiveClipboardCopiedBefore, TheConnectionEmptiesTheViewersClipboard) {
  EXPECT_TRUE(WaitUntil([&] { return Paste(viewer_display(), "UTF8_STRING") != "copied before the session"; }, 30'000))
      << session_->LogsForFailure();
  EXPECT_TRUE(Has(session_->ViewerLog(), "CLIPBOARD : Set clipboard empty."));
}

TEST_F(LiveClipboard, TextHtmlAndRtfCrossBothWaysOnce) { TextHtmlAndRtfCrossBothWays(); }

TEST_F(LiveClipboardOverRelay, TextHtmlAndRtfCrossBothWaysOnce) {
  // The route logs its success after the side channels are up, which can come after the first picture.
  EXPECT_TRUE(WaitUntil([&] { return Has(session_->ViewerLog(), "ZAV : WEBSOCK : Success1"); }, 60'000))
      << session_->LogsForFailure();
  TextHtmlAndRtfCrossBothWays();
}

TEST_F(LiveClipboardOverRelayP2P, TextCrossesBothWaysOnTheChannel) {
  ASSERT_TRUE(WaitUntil([&] { return Has(session_->ViewerLog(), "ZAVClientConnection::P2PConnected UDP connected"); },
                        60'000))
      << session_->LogsForFailure();
  CrossAndWait(viewer_display(), host_display(), "UTF8_STRING", "über the channel, viewer to host ✓");
  CrossAndWait(host_display(), viewer_display(), "UTF8_STRING", "über the channel, host to viewer ✓");
  CrossAndWait(viewer_display(), host_display(), "UTF8_STRING", "and again, viewer to host");
}

TEST_F(LiveClipboard, APictureCopiedOnTheViewerAfterTextReplacesTheText) {
  APictureCopiedOnTheViewerAfterTextReplacesTheText();
}

TEST_F(LiveClipboardOverRelayP2P, APictureCopiedOnTheViewerAfterTextReplacesTheText) {
  ASSERT_TRUE(WaitUntil([&] { return Has(session_->ViewerLog(), "ZAVClientConnection::P2PConnected UDP connected"); },
                        60'000))
      << session_->LogsForFailure();
  APictureCopiedOnTheViewerAfterTextReplacesTheText();
}

TEST_F(LiveClipboard, LargeTextCrossesWholeAndTooLargeTextIsNotSent) {
  const std::string big = BigText(5 * 1024 * 1024);
  const double v2h = CrossAndWait(viewer_display(), host_display(), "UTF8_STRING", big);
  const double h2v = CrossAndWait(host_display(), viewer_display(), "UTF8_STRING", big + "host");
  RecordProperty("copy_to_paste_ms_5MB_viewer_to_host", std::to_string(static_cast<int>(v2h)));
  RecordProperty("copy_to_paste_ms_5MB_host_to_viewer", std::to_string(static_cast<int>(h2v)));
  std::printf("5 MB text copy to paste: viewer->host %.0f ms, host->viewer %.0f ms\n", v2h, h2v);

  // Random letters do not compress within the cap: not sent, and the host keeps what it had.
  CrossAndWait(viewer_display(), host_display(), "UTF8_STRING", "kept on the host");
  std::string noise(3 * 1024 * 1024, 'a');
  std::mt19937 rng(9);
  for (auto& ch : noise) ch = static_cast<char>('!' + rng() % 90);
  auto xclip = Copy(viewer_display(), "UTF8_STRING", noise);
  ASSERT_TRUE(WaitUntil([&] { return Has(session_->ViewerLog(), "Copression size is more than 1mb"); }, 60'000))
      << session_->LogsForFailure();
  EXPECT_EQ(Paste(host_display(), "UTF8_STRING"), "kept on the host");

  // The other way: the service does not send it, and the viewer keeps what it had.
  CrossAndWait(host_display(), viewer_display(), "UTF8_STRING", "kept on the viewer");
  auto host_xclip = Copy(host_display(), "UTF8_STRING", noise);
  ASSERT_TRUE(WaitUntil([&] { return Has(session_->ServiceLog(), "SERVICE : host clipboard item 4003 not sent"); },
                        60'000))
      << session_->LogsForFailure();
  EXPECT_EQ(Paste(viewer_display(), "UTF8_STRING"), "kept on the viewer");
}

TEST_F(LiveClipboard, PictureArrivesAtItsSize) {
  const std::string png = dir_ + "/source.png";
  ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=1", "-frames:v",
                        "1", png})
                .exit_code,
            0);
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char* name;
    std::string from, to;
  };
  const Case cases[] = {{"viewer to host", viewer_display(), host_display()},
                        {"host to viewer", host_display(), viewer_display()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Paste(c.to, "image/png");
    auto xclip = Copy(c.from, "image/png", bytes);
    std::string got;
    ASSERT_TRUE(WaitUntil([&] {
      got = Paste(c.to, "image/png");
      return got.rfind("\x89PNG", 0) == 0 && got != before;
    }, 60'000)) << session_->LogsForFailure();
    const std::string out = dir_ + "/pasted-" + std::to_string(++files_) + ".png";
    std::ofstream(out, std::ios::binary) << got;
    const auto size = RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", out});
    EXPECT_EQ(size.out.substr(0, 7), "320,240");
    const std::string stats = out + ".psnr";
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-i", png, "-i", out, "-lavfi", "psnr=stats_file=" + stats, "-f",
                          "null", "-"})
                  .exit_code,
              0);
    std::ifstream sf(stats);
    const std::string line((std::istreambuf_iterator<char>(sf)), std::istreambuf_iterator<char>());
    const size_t at = line.find("psnr_avg:");
    ASSERT_NE(at, std::string::npos) << line;
    const double db = line.compare(at + 9, 3, "inf") == 0 ? 99.0 : std::atof(line.c_str() + at + 9);
    RecordProperty(std::string("psnr_") + (c.from == viewer_display() ? "v2h" : "h2v"), std::to_string(db));
    EXPECT_GE(db, 30.0);
  }
}

// A picture copied on the host after a large text: the viewer's clipboard offers the picture alone, so
// a text field pastes nothing old.
TEST_F(LiveClipboard, APictureCopiedAfterTextReplacesTheText) {
  CrossAndWait(host_display(), viewer_display(), "UTF8_STRING", BigText(1024 * 1024));
  const std::string png = dir_ + "/after-text.png";
  ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=1", "-frames:v",
                        "1", png})
                .exit_code,
            0);
  std::ifstream in(png, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto xclip = Copy(host_display(), "image/png", bytes);
  ASSERT_TRUE(WaitUntil([&] { return Paste(viewer_display(), "image/png").rfind("\x89PNG", 0) == 0; }, 60'000))
      << session_->LogsForFailure();
  const std::string targets = Paste(viewer_display(), "TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  for (const char* stale : {"UTF8_STRING", "STRING", "TEXT", "text/plain"})
    EXPECT_EQ(targets.find(stale), std::string::npos) << stale << " is still offered:\n" << targets;
}

}  // namespace
}  // namespace zvtest
