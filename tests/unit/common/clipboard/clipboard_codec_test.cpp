#include "common/clipboard/clipboard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "base/byte_order.h"
#include "common/clipboard/clipboard_chunk_assembler.h"
#include "common/clipboard/clipboard_picture.h"
#include "common/protocol/fake_channels.h"
#include "common/protocol/protocol_limits.h"
#include "tests/support/run_command.h"

namespace clipboard {
namespace {

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ClipboardCodec, InflatesWhatPythonsZlibAndGzipMake) {
  if (!zvtest::HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  const std::string text = "Grüße, 世界 — clipboard " + std::string(3000, 'x');
  struct Case {
    const char* name;
    const char* code;
  };
  const Case cases[] = {
      {"zlib", "import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))"},
      {"gzip", "import sys,gzip; sys.stdout.buffer.write(gzip.compress(sys.stdin.buffer.read()))"},
  };
  for (const auto& c : cases) {
    const auto r = zvtest::RunCommand({"python3", "-c", c.code}, text);
    ASSERT_EQ(r.exit_code, 0) << c.name;
    const Bytes packed = ToBytes(r.out);
    const auto out = Inflate(packed, static_cast<uint32_t>(text.size()));
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(std::string(out->begin(), out->end()), text) << c.name;
    // A header that announces more or fewer bytes than the stream gives drops the item.
    EXPECT_FALSE(Inflate(packed, static_cast<uint32_t>(text.size() + 1))) << c.name;
    EXPECT_FALSE(Inflate(packed, static_cast<uint32_t>(text.size() - 1))) << c.name;
    // A cut stream gives nothing either.
    EXPECT_FALSE(Inflate({packed.data(), packed.size() / 2}, static_cast<uint32_t>(text.size()))) << c.name;
  }
  // The Windows form: zlib's uncompress to exactly the announced length.
  const auto z = Compress(ToBytes(text), 9);
  ASSERT_TRUE(z);
  EXPECT_EQ(Uncompress(*z, static_cast<uint32_t>(text.size())), ToBytes(text));
  EXPECT_FALSE(Uncompress(*z, static_cast<uint32_t>(text.size() - 1)));
  EXPECT_FALSE(Uncompress(*z, protocol::kMaxClipboardItem + 1));
}

TEST(ClipboardCodec, CfHtmlOffsetsPointAtTheDocumentAndFragment) {
  struct Case {
    std::string html, fragment;
  };
  const Case cases[] = {
      {"<b>bold</b>", "<b>bold</b>"},
      {"<html><body class=\"x\"><p>Ünïcode</p></body></html>", "<p>Ünïcode</p>"},
      {"<html><body><!--StartFragment--><i>f</i><!--EndFragment--></body></html>", "<i>f</i>"},
  };
  for (const auto& c : cases) {
    const std::string cf = CfHtmlWrap(c.html);
    auto at = [&](const char* key) {
      const size_t p = cf.find(key);
      return static_cast<size_t>(std::stoull(cf.substr(p + std::strlen(key), 10)));
    };
    ASSERT_EQ(cf.rfind("Version:0.9\r\n", 0), 0u);
    EXPECT_EQ(cf.substr(at("StartHTML:"), at("EndHTML:") - at("StartHTML:")), c.html);
    EXPECT_EQ(cf.substr(at("StartFragment:"), at("EndFragment:") - at("StartFragment:")), c.fragment);
    EXPECT_EQ(at("EndHTML:"), cf.size());
    EXPECT_EQ(CfHtmlUnwrap(cf), c.html);
  }
  // As a Windows program writes it: StartHTML -1 (no context), the fragment alone is the document.
  const std::string win =
      "Version:1.0\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:0000000089\r\nEndFragment:0000000099\r\n"
      "<i>win</i>";
  EXPECT_EQ(CfHtmlUnwrap(win), "<i>win</i>");
  EXPECT_FALSE(CfHtmlUnwrap("<b>plain html</b>"));
  EXPECT_FALSE(CfHtmlUnwrap("Version:0.9\r\nStartHTML:0000000999\r\nEndHTML:0000001000\r\n"));
}

TEST(ClipboardCodec, WindowsTextIsUtf16LeAndBack) {
  const std::string text = "aé世😀";
  const Bytes w = Utf8ToUtf16Le(text);
  EXPECT_EQ(w, (Bytes{'a', 0, 0xE9, 0, 0x16, 0x4E, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(Utf16LeToUtf8(w), text);
  Bytes terminated = w;
  terminated.insert(terminated.end(), {0, 0, 'z', 0});
  EXPECT_EQ(Utf16LeToUtf8(terminated), text);
}

// The host's messages 111 through the reader and the assembler, as the viewer's listener runs them.
struct Receiver {
  protocol::FakeByteStream lan;
  protocol::StreamPieceSource source{lan};
  protocol::HostMessageReader reader{protocol::kProductHost};
  ClipboardChunkState assembler;
  std::vector<CompressedItem> items;
  size_t total = 0;
  void Add(const Bytes& m) {
    lan.AddInput(m);
    total += m.size();
  }
  protocol::ReadStatus ReadAll() {
    while (lan.Consumed() < total) {
      protocol::HostMessage m;
      if (auto s = reader.ReadMessage(source, m); s != protocol::ReadStatus::kOk) return s;
      if (auto item = assembler.Take(m)) items.push_back(std::move(*item));
    }
    return protocol::ReadStatus::kOk;
  }
};

Bytes Chunk(size_t n, uint8_t fill) {
  Bytes m{111, 0, 0, 0, 0};
  base::WriteBE32(m.data() + 1, static_cast<uint32_t>(n));
  m.insert(m.end(), n, fill);
  return m;
}

Bytes Header(uint32_t compressed, uint8_t chunks) {
  protocol::ClipboardHeader h{compressed, 70000, 4003, chunks, 0};
  const auto hb = h.Serialize();
  Bytes m{111, 1};
  m.insert(m.end(), hb.begin(), hb.end());
  return m;
}

TEST(ClipboardChunks, ItemsComeTogetherOnlyWhenTheyAreWhole) {
  struct Case {
    const char* name;
    std::vector<Bytes> messages;
    size_t items;
    size_t first_size;
  };
  const Bytes whole = NewFormMessage(111, 4003, Bytes(50, 7), 100);
  const Case cases[] = {
      {"three chunks of 10000 set once, after the third",
       {Header(30000, 3), Chunk(10000, 1), Chunk(10000, 2), Chunk(10000, 3)}, 1, 30000},
      {"two chunks, then a whole item",
       {Header(20, 2), Chunk(10, 1), Chunk(10, 2), whole}, 2, 20},
      {"a chunk past the announced size drops the item",
       {Header(100, 2), Chunk(60, 1), Chunk(60, 2), whole}, 1, 50},
      {"an open item is not set before its last chunk",
       {Header(100, 2), Chunk(10, 1)}, 0, 0},
      {"an item without data", {NewFormMessage(111, 4003, {}, 0)}, 1, 0},
  };
  for (const auto& c : cases) {
    Receiver r;
    for (const auto& m : c.messages) r.Add(m);
    ASSERT_EQ(r.ReadAll(), protocol::ReadStatus::kOk) << c.name;
    ASSERT_EQ(r.items.size(), c.items) << c.name;
    if (c.items) {
      EXPECT_EQ(r.items[0].compressed.size(), c.first_size) << c.name;
    }
  }
  // The chunked form the service stand-in writes comes back whole.
  Bytes big(600'000);
  std::mt19937 rng(7);
  for (auto& b : big) b = static_cast<uint8_t>(rng());
  Receiver r;
  for (const auto& m : ChunkedMessages(111, 4005, big, 1234, 64 * 1024)) r.Add(m);
  ASSERT_EQ(r.ReadAll(), protocol::ReadStatus::kOk);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].compressed, big);
  EXPECT_EQ(r.items[0].format, 4005);
  EXPECT_EQ(r.items[0].uncompressed, 1234u);
  // More than 255 chunks' worth grows the chunk size: the count is one byte.
  EXPECT_LE(ChunkedMessages(111, 4005, big, 1, 1000).size(), 256u);
}

double Psnr(const RgbPicture& a, const RgbPicture& b) {
  double se = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) se += std::pow(double(a.rgb[i]) - b.rgb[i], 2);
  return 10 * std::log10(255.0 * 255.0 / (se / a.rgb.size()));
}

TEST(ClipboardPicture, PngTravelsAsJpegAndComesBackClose) {
  RgbPicture p{96, 64, {}};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.rgb.insert(p.rgb.end(), {uint8_t(x * 2), uint8_t(y * 3), uint8_t(128)});
  const auto png = EncodePng(p);
  ASSERT_TRUE(png);
  const auto from_png = DecodePicture(*png);
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->rgb, p.rgb);
  const auto jpeg = EncodeJpeg(*from_png);
  ASSERT_TRUE(jpeg);
  const auto back = DecodePicture(*jpeg);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width, 96);
  ASSERT_EQ(back->height, 64);
  EXPECT_GE(Psnr(p, *back), 30.0);
}

TEST(ClipboardPicture, BmpSizesAreCheckedAgainstTheData) {
  auto bmp = [](int32_t w, int32_t h, size_t pixel_bytes) {
    Bytes b(54 + pixel_bytes);
    b[0] = 'B';
    b[1] = 'M';
    base::WriteLE32(&b[10], 54);
    base::WriteLE32(&b[14], 40);
    base::WriteLE32(&b[18], static_cast<uint32_t>(w));
    base::WriteLE32(&b[22], static_cast<uint32_t>(h));
    b[28] = 24;
    return b;
  };
  EXPECT_TRUE(DecodePicture(bmp(3, 2, 24)));  // rows of 9 bytes padded to 12
  EXPECT_TRUE(DecodePicture(bmp(3, -2, 24)));
  EXPECT_FALSE(DecodePicture(bmp(3, 2, 23)));
  EXPECT_FALSE(DecodePicture(bmp(30000, 30000, 24)));
  EXPECT_FALSE(DecodePicture(bmp(0, 2, 24)));
  EXPECT_FALSE(DecodePicture(Bytes{0xFF, 0xD8, 0xFF, 0, 1, 2}));
  EXPECT_FALSE(DecodePicture(Bytes{0x89, 'P', 'N', 'G', 1}));
}

}  // namespace
}  // namespace clipboard
