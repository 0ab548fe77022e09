// The icon files of the cursor messages against icoutils: the host's icons as icotool lists and
// extracts them, and the viewer's reader on icotool's own files at every depth it writes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/cursor/icon_file.h"
#include "host/capture/system_cursor_icons.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace {

using zvtest::RunCommand;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG's pixels as un-premultiplied ARGB words, through ffmpeg.
std::vector<uint32_t> DecodePng(const std::string& path) {
  const auto r = RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  std::vector<uint32_t> out(r.out.size() / 4);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<uint8_t>(r.out[i * 4]) | (uint32_t{static_cast<uint8_t>(r.out[i * 4 + 1])} << 8) |
             (uint32_t{static_cast<uint8_t>(r.out[i * 4 + 2])} << 16) |
             (uint32_t{static_cast<uint8_t>(r.out[i * 4 + 3])} << 24);
  return out;
}

// Equal where visible; only the alpha counts where a pixel is fully transparent.
void ExpectSamePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  int wrong = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const bool same = (want[i] >> 24) == 0 ? (got[i] >> 24) == 0 : got[i] == want[i];
    if (!same && ++wrong <= 3) ADD_FAILURE() << what << " pixel " << i << ": " << std::hex << got[i] << " want " << want[i];
  }
}

class IconFileInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("icotool") || !zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "icoutils or ffmpeg missing";
  }
  zvtest::TempDir dir_;
};

TEST_F(IconFileInterop, HostIconsListAsOneImageOf32x32At32BitsAndExtractToTheirPixels) {
  for (int id = 106; id <= 111; ++id) {
    const std::string ico = dir_.File("icon" + std::to_string(id) + ".ico");
    WriteFile(ico, host::SystemCursorIconFile(id));
    const auto list = RunCommand({"icotool", "-l", ico});
    ASSERT_EQ(list.exit_code, 0) << id;
    EXPECT_EQ(list.out, "--icon --index=1 --width=32 --height=32 --bit-depth=32 --palette-size=0\n") << id;
    const std::string png = dir_.File("icon" + std::to_string(id) + ".png");
    ASSERT_EQ(RunCommand({"icotool", "-x", "-o", png, ico}).exit_code, 0) << id;
    const cursor::WindowsCursorPicture p = host::SystemCursorPicture(id);
    std::vector<uint32_t> want(32 * 32);
    for (size_t i = 0; i < want.size(); ++i)
      want[i] = p.colour[i * 4] | (uint32_t{p.colour[i * 4 + 1]} << 8) | (uint32_t{p.colour[i * 4 + 2]} << 16) |
                (uint32_t{p.colour[i * 4 + 3]} << 24);
    ExpectSamePixels(DecodePng(png), want, "icon " + std::to_string(id));
  }
}

TEST_F(IconFileInterop, ViewerReadsIcotoolFilesAtEveryDepthToThePixelsIcotoolExtracts) {
  // Twelve colours, black and white among them, a transparent corner and half-transparent pixels:
  // each depth keeps what it can of them, and icotool -x says what that is.
  const uint32_t palette[] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080,
                              0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF804000, 0xFF004080, 0xFF408000};
  struct Case {
    int depth;
    int colours;
  } cases[] = {{1, 2}, {4, 12}, {8, 12}, {24, 12}, {32, 12}};
  for (const Case& c : cases) {
    std::string raw;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        uint32_t v = palette[(x / 4 + y / 4) % c.colours];
        if (x < 8 && y < 8) v = 0;                                   // transparent corner
        if (c.depth == 32 && y >= 28) v = (v & 0xFFFFFF) | 0x80000000;  // partial alpha
        for (int i = 0; i < 4; ++i) raw.push_back(static_cast<char>(v >> (8 * i)));
      }
    }
    const std::string tag = "depth " + std::to_string(c.depth);
    const std::string src = dir_.File("src" + std::to_string(c.depth) + ".png");
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "32x32", "-i", "-",
                          "-pix_fmt", "rgba", src}, raw).exit_code, 0) << tag;
    const std::string ico = dir_.File("made" + std::to_string(c.depth) + ".ico");
    ASSERT_EQ(RunCommand({"icotool", "-c", "-b", std::to_string(c.depth), "-o", ico, src}).exit_code, 0) << tag;
    const std::string back = dir_.File("back" + std::to_string(c.depth) + ".png");
    ASSERT_EQ(RunCommand({"icotool", "-x", "-o", back, ico}).exit_code, 0) << tag;
    const auto parsed = cursor::ParseIconFile(ReadFile(ico), 32);
    ASSERT_TRUE(parsed) << tag;
    ASSERT_EQ(parsed->width, 32) << tag;
    ASSERT_EQ(parsed->height, 32) << tag;
    ExpectSamePixels(parsed->argb, DecodePng(back), tag);
  }
}

}  // namespace
