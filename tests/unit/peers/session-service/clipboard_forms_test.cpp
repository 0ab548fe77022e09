// The viewer's clipboard forms against the service stand-in's, each through the other's real reader:
// the viewer, talking to the Windows host of build 7800 that the stand-in announces, writes 204 and
// the compressed 112; the stand-in reads them as it reads the viewer's stream and sets the host
// clipboard. The stand-in's 111 (UTF-16LE text, "HTML Format", RTF, JPEG, chunks) goes through the
// viewer's host-message reader and chunk assembly onto the viewer's clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "common/clipboard/clipboard_chunk_assembler.h"
#include "common/clipboard/clipboard_codec.h"
#include "common/clipboard/clipboard_picture.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/host_message_reader.h"
#include "common/protocol/peer_identity.h"
#include "peers/session-service/host_clipboard_agent.h"
#include "peers/session-service/viewer_message_reader.h"
#include "platform/ui/fake_clipboard.h"
#include "viewer/input/clipboard_monitor.h"

namespace session_service {
namespace {

using Bytes = std::vector<uint8_t>;
using ui::ClipFormat;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The viewer's messages in the bytes its handler writes (112, version 1, header, data: the handler's
// own test pins that layout).
class ViewerWire final : public viewer::IClipboardWire {
 public:
  bool HasHandler() override { return true; }
  protocol::HostIdentity Host() override { return protocol::kProductHost; }
  bool Reconnecting() override { return false; }
  bool Allowed(viewer::ClipboardKind, bool) override { return true; }
  int SendProtocolAnnounce() override { return Add({204}); }
  int SendItem(const protocol::ClipboardHeader& h, protocol::ByteView data) override {
    return Add(clipboard::NewFormMessage(112, h.format, data, h.uncompressed_length));
  }
  int SendOldText(std::string_view) override { return Add({0xEE}); }  // never chosen for this host
  int SendFileList(std::string_view) override { return Add({35}); }
  std::vector<Bytes> Take() {
    std::lock_guard<std::mutex> g(mu_);
    return std::exchange(messages_, {});
  }

 private:
  int Add(Bytes m) {
    std::lock_guard<std::mutex> g(mu_);
    messages_.push_back(std::move(m));
    return 1;
  }
  std::mutex mu_;
  std::vector<Bytes> messages_;
};

struct Rig {
  Rig() {
    auto v = std::make_unique<ui::FakeClipboard>();
    viewer_clipboard = v.get();
    monitor = std::make_unique<viewer::ClipboardMonitor>(std::move(v), wire, clock);
    auto h = std::make_unique<ui::FakeClipboard>();
    host_clipboard = h.get();
    agent = std::make_unique<HostClipboardAgent>(std::move(h), [this](const std::vector<protocol::Bytes>& ms) {
      std::lock_guard<std::mutex> g(mu);
      for (const auto& m : ms) to_viewer.push_back(m);
      return true;
    });
  }
  // What the viewer wrote, read by the stand-in's reader and given to its agent; the types it took.
  std::vector<int> ViewerToService() {
    std::vector<int> taken;
    for (const Bytes& m : wire.Take()) {
      protocol::FakeByteStream stream;
      stream.AddInput(m);
      protocol::StreamPieceSource source(stream);
      ViewerMessage vm;
      EXPECT_EQ(ReadViewerMessage(source, vm), protocol::ReadStatus::kOk);
      EXPECT_EQ(vm.wire, m);
      if (agent->TakeViewerMessage(vm)) taken.push_back(vm.type);
    }
    return taken;
  }
  // What the stand-in wrote, read as the viewer reads the host: the number of messages.
  size_t ServiceToViewer() {
    std::vector<protocol::Bytes> ms;
    {
      std::lock_guard<std::mutex> g(mu);
      ms.swap(to_viewer);
    }
    protocol::FakeByteStream stream;
    for (const auto& m : ms) stream.AddInput(m);
    protocol::StreamPieceSource source(stream);
    protocol::HostMessageReader reader(protocol::kProductHost);
    size_t items = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
      protocol::HostMessage hm;
      EXPECT_EQ(reader.ReadMessage(source, hm), protocol::ReadStatus::kOk);
      if (hm.type == 203) {  // the host clipboard changed, ahead of the copy's first item
        EXPECT_EQ(items, 0u);
        ++changes;
        monitor->EmptyLocalClipboard();
        continue;
      }
      EXPECT_EQ(hm.type, 111);
      ++items;
      if (auto item = assembler.Take(hm)) monitor->SetClipboardFromHost(*item, protocol::kProductHost);
    }
    EXPECT_FALSE(assembler.open());
    return items;
  }
  int changes = 0;

  base::FakeClock clock;
  ViewerWire wire;
  ui::FakeClipboard* viewer_clipboard;
  ui::FakeClipboard* host_clipboard;
  std::unique_ptr<viewer::ClipboardMonitor> monitor;
  std::unique_ptr<HostClipboardAgent> agent;
  clipboard::ClipboardChunkState assembler;
  std::mutex mu;
  std::vector<protocol::Bytes> to_viewer;
};

std::string VariedText(size_t size) {
  std::string s;
  std::mt19937 rng(3);
  while (s.size() < size) s += "слово " + std::to_string(rng()) + (rng() % 9 ? " " : "\n");
  return s;
}

TEST(ClipboardForms, TextHtmlAndRtfCrossBothWaysByteForByte) {
  struct Case {
    const char* name;
    ClipFormat format;
    std::string bytes;
    size_t service_messages;  // the stand-in's 111s for it: one, or a header and its chunks
  };
  const std::string big = VariedText(1'500'000);
  const Case cases[] = {
      {"non-Latin text", ClipFormat::kText, "Привет, 世界! ✓ — tabs\tand\r\nlines", 1},
      {"html", ClipFormat::kHtml, "<html><body><p>Grüße <b>bold</b> 世界</p></body></html>", 1},
      {"rtf", ClipFormat::kRtf, "{\\rtf1\\ansi {\\fonttbl {\\f0 Arial;}} \\f0 Hello \\b bold\\b0 .\\par}", 1},
      {"text packed past one chunk", ClipFormat::kText, big, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.viewer_clipboard->CopyFromOtherProgram({{c.format, B(c.bytes)}});
    r.monitor->OnClipboardUpdate();
    EXPECT_EQ(r.ViewerToService(), (std::vector<int>{204, 112}));
    Bytes got;
    ASSERT_TRUE(r.host_clipboard->Read(c.format, got));
    EXPECT_TRUE(got == B(c.bytes)) << got.size() << " of " << c.bytes.size() << " bytes";

    const std::string back = c.bytes + " (host)";
    r.host_clipboard->CopyFromOtherProgram({{c.format, B(back)}});
    const size_t sent = r.ServiceToViewer();
    if (c.service_messages) EXPECT_EQ(sent, c.service_messages);
    else EXPECT_GT(sent, 2u);
    ASSERT_TRUE(r.viewer_clipboard->Read(c.format, got));
    EXPECT_TRUE(got == B(back)) << got.size() << " of " << back.size() << " bytes";
    // What the viewer set from the host is not sent back.
    EXPECT_TRUE(r.wire.Take().empty());
  }
}

// Set as each side's own program does: no change is reported.
bool Put(ui::Clipboard& c, std::string_view text) { return c.Set({{ClipFormat::kText, B(text)}}); }

TEST(ClipboardForms, ATextOverTheCapIsNotSentEitherWayAndTheOtherSideKeepsItsOwn) {
  std::string noise(2'000'000, ' ');
  std::mt19937 rng(9);
  for (auto& ch : noise) ch = static_cast<char>('!' + rng() % 90);
  Rig r;
  ASSERT_TRUE(Put(*r.viewer_clipboard, "kept on the viewer"));
  ASSERT_TRUE(Put(*r.host_clipboard, "kept on the host"));
  Bytes got;

  r.host_clipboard->CopyFromOtherProgram({{ClipFormat::kText, B(noise)}});
  EXPECT_EQ(r.ServiceToViewer(), 0u);
  ASSERT_TRUE(r.viewer_clipboard->Read(ClipFormat::kText, got));
  EXPECT_EQ(got, B("kept on the viewer"));

  ASSERT_TRUE(Put(*r.host_clipboard, "kept on the host"));
  r.viewer_clipboard->CopyFromOtherProgram({{ClipFormat::kText, B(noise)}});
  r.monitor->OnClipboardUpdate();
  EXPECT_TRUE(r.ViewerToService().empty());
  ASSERT_TRUE(r.host_clipboard->Read(ClipFormat::kText, got));
  EXPECT_EQ(got, B("kept on the host"));
}

double Psnr(const clipboard::RgbPicture& a, const clipboard::RgbPicture& b) {
  double se = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) se += std::pow(double(a.rgb[i]) - b.rgb[i], 2);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (se / a.rgb.size()));
}

TEST(ClipboardForms, APictureCrossesBothWaysAtItsSize) {
  clipboard::RgbPicture p{120, 80, {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int k = 0; k < 3; ++k) p.rgb.push_back(static_cast<uint8_t>((x * 2 + y * (k + 1)) & 0xFF));
  const auto png = clipboard::EncodePng(p);
  ASSERT_TRUE(png);
  Rig r;
  auto check = [&](ui::FakeClipboard* at) {
    Bytes got;
    ASSERT_TRUE(at->Read(ClipFormat::kPng, got));
    const auto pic = clipboard::DecodePicture(got);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->width, p.width);
    EXPECT_EQ(pic->height, p.height);
    EXPECT_GE(Psnr(p, *pic), 30.0);
  };
  r.viewer_clipboard->CopyFromOtherProgram({{ClipFormat::kPng, *png}});
  r.monitor->OnClipboardUpdate();
  EXPECT_EQ(r.ViewerToService(), (std::vector<int>{204, 112}));  // a picture-only copy is announced too
  check(r.host_clipboard);
  r.host_clipboard->CopyFromOtherProgram({{ClipFormat::kPng, *png}});
  EXPECT_EQ(r.ServiceToViewer(), 1u);
  check(r.viewer_clipboard);
}

// A copy on the host replaces every format of the one before it on the viewer, pictures included: the
// viewer adds a Windows host's later items to its clipboard, so the change comes first.
TEST(ClipboardForms, ANewHostCopyReplacesEveryFormatOfTheOldOne) {
  clipboard::RgbPicture p{64, 48, std::vector<uint8_t>(64 * 48 * 3, 0x80)};
  const auto png = clipboard::EncodePng(p);
  ASSERT_TRUE(png);
  Rig r;
  r.host_clipboard->CopyFromOtherProgram(
      {{ClipFormat::kText, B(VariedText(1 << 20))}, {ClipFormat::kHtml, B("<p>old</p>")}});
  EXPECT_GE(r.ServiceToViewer(), 2u);
  EXPECT_EQ(r.changes, 1);
  Bytes got;
  ASSERT_TRUE(r.viewer_clipboard->Read(ClipFormat::kHtml, got));

  r.host_clipboard->CopyFromOtherProgram({{ClipFormat::kPng, *png}});
  EXPECT_EQ(r.ServiceToViewer(), 1u);
  EXPECT_EQ(r.changes, 2);
  const std::vector<ClipFormat> offered = r.viewer_clipboard->Formats();
  EXPECT_EQ(offered, std::vector<ClipFormat>{ClipFormat::kPng});

  // A copy the stand-in cannot send (nothing it knows) leaves the viewer as it was.
  r.host_clipboard->CopyFromOtherProgram({{ClipFormat::kUriList, B("file:///tmp/a\n")}});
  EXPECT_EQ(r.ServiceToViewer(), 0u);
  EXPECT_EQ(r.changes, 2);
  EXPECT_EQ(r.viewer_clipboard->Formats(), std::vector<ClipFormat>{ClipFormat::kPng});
}

// A copy on the viewer replaces every format of the one before it on the host; the formats one copy
// carries together stay together.
TEST(ClipboardForms, ANewViewerCopyReplacesEveryFormatOfTheOldOne) {
  clipboard::RgbPicture p{64, 48, std::vector<uint8_t>(64 * 48 * 3, 0x40)};
  const auto png = clipboard::EncodePng(p);
  ASSERT_TRUE(png);
  using Formats = std::vector<ClipFormat>;
  auto sorted = [](Formats f) {
    std::sort(f.begin(), f.end());
    return f;
  };
  struct Step {
    const char* name;
    ui::ClipboardContent copy;
    Formats offered;
  } steps[] = {
      {"text", {{ClipFormat::kText, B("first")}}, {ClipFormat::kText}},
      {"a picture after text", {{ClipFormat::kPng, *png}}, {ClipFormat::kPng}},
      {"html after a picture", {{ClipFormat::kHtml, B("<p>x</p>")}}, {ClipFormat::kHtml}},
      {"text and a picture together", {{ClipFormat::kText, B("both")}, {ClipFormat::kPng, *png}},
       {ClipFormat::kText, ClipFormat::kPng}},
      {"a picture after both", {{ClipFormat::kPng, *png}}, {ClipFormat::kPng}},
  };
  Rig r;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    r.viewer_clipboard->CopyFromOtherProgram(step.copy);
    r.monitor->OnClipboardUpdate();
    const std::vector<int> taken = r.ViewerToService();
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.front(), 204);
    EXPECT_EQ(sorted(r.host_clipboard->Formats()), sorted(step.offered));
  }
}

}  // namespace
}  // namespace session_service
