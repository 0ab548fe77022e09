#include "viewer/input/clipboard_monitor.h"

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

#include <thread>

#include "base/byte_order.h"
#include "common/clipboard/clipboard_codec.h"
#include "common/clipboard/clipboard_picture.h"
#include "platform/ui/fake_clipboard.h"
#include "tests/support/child_process.h"
#include "tests/unit/host/input/log_capture.h"

namespace viewer {
namespace {

using protocol::HostIdentity;
using protocol::HostOs;
using ui::ClipFormat;
using Bytes = std::vector<uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The wire as the message handler writes it: 204 as one byte, 112 in either form.
class RecordingWire final : public IClipboardWire {
 public:
  explicit RecordingWire(HostIdentity host) : host_(host) {}
  bool HasHandler() override { return handler; }
  HostIdentity Host() override { return host_; }
  bool Reconnecting() override { return false; }
  bool Allowed(ClipboardKind, bool) override { return allowed; }
  int SendProtocolAnnounce() override { return Add({0xCC}); }
  int SendItem(const protocol::ClipboardHeader& h, protocol::ByteView data) override {
    ++item_attempts;
    if (fail_items) return -1;
    return Add(clipboard::NewFormMessage(112, h.format, data, h.uncompressed_length));
  }
  int SendOldText(std::string_view text) override {
    Bytes m(5 + text.size());
    m[0] = 112;
    base::WriteLE32(m.data() + 1, static_cast<uint32_t>(text.size()));
    std::copy(text.begin(), text.end(), m.begin() + 5);
    return Add(m);
  }
  int SendFileList(std::string_view paths) override {
    Bytes m{35};
    m.insert(m.end(), paths.begin(), paths.end());
    return Add(m);
  }
  // A copy: the monitor's thread sends while the test reads.
  std::vector<Bytes> Messages() {
    std::lock_guard<std::mutex> g(mu_);
    return messages_;
  }
  bool allowed = true;
  bool handler = true;
  bool fail_items = false;
  std::atomic<int> item_attempts{0};

 private:
  int Add(Bytes m) {
    std::lock_guard<std::mutex> g(mu_);
    messages_.push_back(std::move(m));
    return 1;
  }
  std::mutex mu_;
  std::vector<Bytes> messages_;
  HostIdentity host_;
};

struct Rig {
  explicit Rig(HostIdentity host) : wire(host) {
    auto c = std::make_unique<ui::FakeClipboard>();
    clipboard = c.get();
    monitor = std::make_unique<ClipboardMonitor>(std::move(c), wire, clock);
  }
  base::FakeClock clock;
  RecordingWire wire;
  ui::FakeClipboard* clipboard;
  std::unique_ptr<ClipboardMonitor> monitor;
};

TEST(ClipboardMonitor, TwoHundredCharactersForWindowsHostsOfEachBuild) {
  const std::string text(200, 'q');
  {
    Rig r({HostOs::kWindows, 7700, 10, 0, 0});
    r.clipboard->CopyFromOtherProgram({{ClipFormat::kText, B(text)}});
    r.monitor->OnClipboardUpdate();
    ASSERT_EQ(r.wire.Messages().size(), 2u);
    EXPECT_EQ(r.wire.Messages()[0], Bytes{0xCC});
    const Bytes m = r.wire.Messages()[1];
    ASSERT_GE(m.size(), 14u);
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 2), (Bytes{0x70, 0x01}));
    const uint32_t packed = base::ReadLE32(&m[2]);
    EXPECT_EQ(packed, m.size() - 14);
    EXPECT_EQ(Bytes(m.begin() + 6, m.begin() + 14), (Bytes{0x90, 0x01, 0x00, 0x00, 0xA3, 0x0F, 0x00, 0x00}));
    EXPECT_EQ(m[14], 0x78);  // a zlib stream
    const auto utf16 = clipboard::Uncompress({m.data() + 14, packed}, 400);
    ASSERT_TRUE(utf16);
    EXPECT_EQ(clipboard::Utf16LeToUtf8(*utf16), text);
  }
  {
    Rig r({HostOs::kWindows, 7600, 10, 0, 0});
    r.clipboard->CopyFromOtherProgram({{ClipFormat::kText, B(text)}});
    r.monitor->OnClipboardUpdate();
    ASSERT_EQ(r.wire.Messages().size(), 1u);
    Bytes want(205, 'q');
    std::copy_n(Bytes{0x70, 0xC8, 0x00, 0x00, 0x00}.begin(), 5, want.begin());
    EXPECT_EQ(r.wire.Messages()[0], want);
  }
}

TEST(ClipboardMonitor, ItemChoiceByHost) {
  struct Case {
    const char* name;
    HostIdentity host;
    ClipboardOffer in, out;
  };
  const HostIdentity win{HostOs::kWindows, 7700, 10, 0, 0}, mac{HostOs::kMac, 7700, 0, 0, 0},
      linux_host{HostOs::kLinux, 5000, 0, 0, 0}, android{HostOs::kAndroid, 200, 0, 0, 0};
  const Case cases[] = {
      {"windows: rtf drops html", win, {true, false, false, true, true}, {true, false, false, true, false}},
      {"windows: picture drops files", win, {false, true, true, false, false}, {false, true, false, false, false}},
      {"mac: html alone", mac, {true, true, false, true, true}, {false, false, false, false, true}},
      {"linux: a picture drops everything", linux_host, {true, true, false, true, true}, {}},
      {"linux: html dropped", linux_host, {true, false, false, false, true}, {true, false, false, false, false}},
      {"android: rtf dropped", android, {false, true, false, true, false}, {}},
      {"mac: text alone", mac, {true, false, false, false, false}, {true, false, false, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseClipboardItems(c.in, c.host), c.out) << c.name;
  EXPECT_TRUE(UsesLegacyClipboard({HostOs::kWindows, 7639, 10, 0, 0}));
  EXPECT_FALSE(UsesLegacyClipboard({HostOs::kWindows, 7640, 10, 0, 0}));
  EXPECT_TRUE(UsesLegacyClipboard({HostOs::kIos, 99999, 0, 0, 0}));
  EXPECT_FALSE(UsesLegacyClipboard({HostOs::kLinux, 1, 0, 0, 0}));
}

TEST(ClipboardMonitor, TextRtfAndHtmlToWindowsSendsTextAndRtfAnnouncedOnce) {
  Rig r({HostOs::kWindows, 7700, 10, 0, 0});
  r.clipboard->CopyFromOtherProgram(
      {{ClipFormat::kText, B("t")}, {ClipFormat::kRtf, B("{\\rtf1 r}")}, {ClipFormat::kHtml, B("<b>h</b>")}});
  r.monitor->OnClipboardUpdate();
  ASSERT_EQ(r.wire.Messages().size(), 3u);
  EXPECT_EQ(r.wire.Messages()[0], Bytes{0xCC});
  EXPECT_EQ(base::ReadLE16(&r.wire.Messages()[1][10]), 4003);
  EXPECT_EQ(base::ReadLE16(&r.wire.Messages()[2][10]), 4000);
}

// A picture copied with the PrintScreen key stays here; the next one goes, as a JPEG. To a Windows host
// even a picture-only copy is announced: the host adds a picture to the copy it holds, and the
// announcement is how it knows a new copy began.
TEST(ClipboardMonitor, PrintScreenPictureStaysAndTheNextPictureGoesAnnounced) {
  Rig r({HostOs::kWindows, 7700, 10, 0, 0});
  clipboard::RgbPicture picture{8, 4, Bytes(8 * 4 * 3, 0x80)};
  const auto png = clipboard::EncodePng(picture);
  ASSERT_TRUE(png);
  r.monitor->MarkPrintScreen();
  r.clipboard->CopyFromOtherProgram({{ClipFormat::kPng, *png}});
  r.monitor->OnClipboardUpdate();
  EXPECT_TRUE(r.wire.Messages().empty());
  r.clipboard->CopyFromOtherProgram({{ClipFormat::kPng, *png}});
  r.monitor->OnClipboardUpdate();
  ASSERT_EQ(r.wire.Messages().size(), 2u);
  EXPECT_EQ(r.wire.Messages()[0], Bytes{0xCC});
  const Bytes m = r.wire.Messages()[1];
  ASSERT_GE(m.size(), 14u);
  EXPECT_EQ(base::ReadLE16(&m[10]), 4005);
  const auto jpeg = clipboard::Uncompress({m.data() + 14, base::ReadLE32(&m[2])}, base::ReadLE32(&m[6]));
  ASSERT_TRUE(jpeg);
  ASSERT_GE(jpeg->size(), 2u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
}

TEST(ClipboardMonitor, FileListsSkipMarkersAndPathsThatCannotTravel) {
  struct Case {
    std::string uris;
    std::vector<Bytes> sent;
  };
  const Case cases[] = {
      {"file:///home/u/a%20b.txt\r\nfile:///tmp/c\r\n", {B("#/home/u/a b.txt|/tmp/c")}},
      {"file:///tmp/x|y\nfile:///tmp/ok\nhttp://example.com/z\nfile://other/share/f\n", {B("#/tmp/ok")}},
      {"file:///tmp/V2HCopyPaste0987654321\n", {}},
  };
  for (const auto& c : cases) {
    Rig r({HostOs::kWindows, 7700, 10, 0, 0});
    r.clipboard->CopyFromOtherProgram({{ClipFormat::kUriList, B(c.uris)}});
    r.monitor->OnClipboardUpdate();
    std::vector<Bytes> sent = r.wire.Messages();
    for (auto& m : sent) m[0] = '#';
    EXPECT_EQ(sent, c.sent) << c.uris;
  }
}

// With no connection the update still runs its policy checks and item choice; nothing is sent.
TEST(ClipboardMonitor, WithoutAHandlerTheUpdateIsLoggedButNothingSent) {
  struct Case {
    bool allowed;
    ui::ClipboardContent items;
    const char* line;
  };
  const Case cases[] = {
      {false, {{ClipFormat::kUriList, B("file:///tmp/a\r\n")}}, "CLIPBOARD : Drag and Drop : Blocked."},
      {false, {{ClipFormat::kText, B("x")}}, "CLIPBOARD : Content copy paste : Blocked."},
      {true, {{ClipFormat::kText, B("x")}},
       "CLIPBOARD :  UNICODETEXT : 1, BITMAP : 0, HDROP : 0, RTF : 0, HTML : 0, rtfFormate : 0, htmlFormate : 0"},
      // The rich formats are named by the numbers the clipboard registered them under, found before the
      // choice of items (a Windows host takes RTF over HTML).
      {true, {{ClipFormat::kText, B("x")}, {ClipFormat::kRtf, B("{\\rtf1 x}")}, {ClipFormat::kHtml, B("<b>x</b>")}},
       "CLIPBOARD :  UNICODETEXT : 1, BITMAP : 0, HDROP : 0, RTF : 1, HTML : 0, rtfFormate : 49154, htmlFormate : 49153"},
  };
  for (const Case& c : cases) {
    zvtest::LogCapture log;
    Rig r({HostOs::kWindows, 7700, 10, 0, 0});
    r.wire.handler = false;
    r.wire.allowed = c.allowed;
    r.clipboard->CopyFromOtherProgram(c.items);
    r.monitor->OnClipboardUpdate();
    EXPECT_TRUE(log.Contains(c.line)) << c.line;
    EXPECT_TRUE(r.wire.Messages().empty());
  }
}

// An item the writer could not send does not stop the update's other items, and the monitor adds no
// failure line of its own: the writer names the piece that was lost.
TEST(ClipboardMonitor, AFailedItemLeavesTheFailureLineToTheWriter) {
  zvtest::LogCapture log;
  Rig r({HostOs::kWindows, 7700, 10, 0, 0});
  r.wire.fail_items = true;
  r.clipboard->CopyFromOtherProgram({{ClipFormat::kText, B("x")}, {ClipFormat::kRtf, B("{\\rtf1 x}")}});
  r.monitor->OnClipboardUpdate();
  EXPECT_EQ(r.wire.item_attempts.load(), 2);
  EXPECT_FALSE(log.Contains("CLIPBOARD : Send buffer to server failed"));
}

TEST(ClipboardMonitor, BurstOfChangesSettlesIntoOneUpdate) {
  Rig r({HostOs::kWindows, 7700, 10, 0, 0});
  for (int i = 0; i < 5; ++i) {
    r.clipboard->CopyFromOtherProgram({{ClipFormat::kText, B("burst " + std::to_string(i))}});
    r.clock.Advance(50);
  }
  r.clock.AdvanceInSteps(400, 20);
  for (int i = 0; i < 500 && r.wire.Messages().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(r.wire.Messages().size(), 2u);
  const Bytes m = r.wire.Messages()[1];
  const auto utf16 = clipboard::Uncompress({m.data() + 14, m.size() - 14}, base::ReadLE32(&m[6]));
  ASSERT_TRUE(utf16);
  EXPECT_EQ(clipboard::Utf16LeToUtf8(*utf16), "burst 4");
}

// The update comes 200 ms after the last change of a burst: changes 150 ms apart are one update,
// nothing is sent 199 ms after the last one, and the update follows at 200 ms.
TEST(ClipboardMonitor, AnUpdateComesTwoHundredMillisecondsAfterTheLastChange) {
  Rig r({HostOs::kWindows, 7700, 10, 0, 0});
  // Time moves, then the monitor's thread is seen to look at the clock again before the test goes on.
  auto advance = [&](int64_t ms) {
    const int64_t polls = r.clock.WaitPolls();
    r.clock.Advance(ms);
    ASSERT_TRUE(zvtest::WaitUntil([&] { return r.clock.WaitPolls() >= polls + 2; }, 20'000));
  };
  for (const char* text : {"first", "second", "third"}) {
    r.clipboard->CopyFromOtherProgram({{ClipFormat::kText, B(text)}});
    advance(text == std::string("third") ? 199 : 150);
    EXPECT_TRUE(r.wire.Messages().empty()) << "sent early, after " << text;
  }
  r.clock.Advance(1);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return r.wire.Messages().size() >= 2; }, 20'000));
  const Bytes m = r.wire.Messages()[1];
  const auto utf16 = clipboard::Uncompress({m.data() + 14, m.size() - 14}, base::ReadLE32(&m[6]));
  ASSERT_TRUE(utf16);
  EXPECT_EQ(clipboard::Utf16LeToUtf8(*utf16), "third");
}

TEST(ClipboardMonitor, HostItemsLandOnTheClipboardWithoutBeingSentBack) {
  const HostIdentity win{HostOs::kWindows, 7700, 10, 0, 0};
  Rig r(win);
  auto item = [](uint16_t format, Bytes bytes) {
    clipboard::CompressedItem i;
    i.format = format;
    i.uncompressed = static_cast<uint32_t>(bytes.size());
    i.compressed = *clipboard::Compress(bytes, 9);
    return i;
  };
  r.monitor->SetClipboardFromHost(item(4003, clipboard::Utf8ToUtf16Le("Grüße")), win);
  const std::string cf = clipboard::CfHtmlWrap("<i>x</i>");
  r.monitor->SetClipboardFromHost(item(4001, B(cf)), win);
  Bytes got;
  ASSERT_TRUE(r.clipboard->Read(ClipFormat::kText, got));
  EXPECT_EQ(got, B("Grüße"));
  ASSERT_TRUE(r.clipboard->Read(ClipFormat::kHtml, got));
  EXPECT_EQ(got, B("<i>x</i>"));
  // A header announcing the wrong length drops the item: the clipboard keeps what it had.
  auto bad = item(4003, clipboard::Utf8ToUtf16Le("new"));
  bad.uncompressed += 2;
  r.monitor->SetClipboardFromHost(bad, win);
  ASSERT_TRUE(r.clipboard->Read(ClipFormat::kText, got));
  EXPECT_EQ(got, B("Grüße"));
  // Refused by policy: nothing set.
  r.wire.allowed = false;
  const int sets = r.clipboard->sets();
  r.monitor->SetClipboardFromHost(item(4003, clipboard::Utf8ToUtf16Le("blocked")), win);
  EXPECT_EQ(r.clipboard->sets(), sets);
  // 203 empties it.
  r.monitor->EmptyLocalClipboard();
  EXPECT_TRUE(r.clipboard->Formats().empty());
  EXPECT_TRUE(r.wire.Messages().empty());
}

// A host item the local clipboard cannot take is named by its kind, as each kind's setter names it.
TEST(ClipboardMonitor, AHostItemTheClipboardRefusesIsNamedByItsKind) {
  const HostIdentity win{HostOs::kWindows, 7700, 10, 0, 0};
  const HostIdentity mac{HostOs::kMac, 7700, 0, 0, 0};
  const auto jpeg = clipboard::EncodeJpeg({2, 2, Bytes(12, 0x80)});
  ASSERT_TRUE(jpeg);
  struct Case {
    HostIdentity host;
    uint16_t format;
    Bytes bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {win, 4003, clipboard::Utf8ToUtf16Le("hi"),
       {"CLIPBOARD : Unicode : Unable to open clipboard.",
        "CLIPBOARD : WIN SetClipUnicodeText : ZAV_CF_UNICODETEXT : retrun : 5"}},
      {mac, 4003, B("hi"),
       {"CLIPBOARD : Unicode : Unable to open clipboard.",
        "CLIPBOARD : MAC|LIUX SetClipUnicodeText : ZAV_CF_UNICODETEXT : retrun : 5"}},
      {mac, 4001, B("<b>x</b>"), {"CLIPBOARD : Text : Unable to open clipboard."}},
      {win, 4000, B("{\\rtf1 x}"), {"CLIPBOARD : Text : Unable to open clipboard."}},
      {mac, 4005, *jpeg, {"CLIPBOARD : Bitmap : Unable to open clipboard."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    zvtest::LogCapture log;
    Rig r(c.host);
    r.clipboard->CopyFromOtherProgram({{ClipFormat::kText, B("before")}});
    r.clipboard->SetRefuseSets(true);
    clipboard::CompressedItem item;
    item.format = c.format;
    item.uncompressed = static_cast<uint32_t>(c.bytes.size());
    item.compressed = *clipboard::Compress(c.bytes, 9);
    r.monitor->SetClipboardFromHost(item, c.host);
    for (const std::string& line : c.lines) EXPECT_EQ(log.Count(line + "\r\n"), 1u) << line << "\n" << log.Text();
    EXPECT_FALSE(log.Contains("CLIPBOARD : failed to Update clipboard : true"));
    // A Windows host's item could not open the clipboard, so nothing of it was emptied either.
    if (c.host.os == HostOs::kWindows) {
      Bytes got;
      ASSERT_TRUE(r.clipboard->Read(ClipFormat::kText, got));
      EXPECT_EQ(got, B("before"));
    }
  }
}

}  // namespace
}  // namespace viewer
