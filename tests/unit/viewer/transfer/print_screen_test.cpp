// Screenshots: names, folders, the format rule, and the PNG read back by third-party tools.
#include "viewer/transfer/print_screen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace viewer {
namespace {

std::tm LocalAt(int year, int mon, int day, int h, int m, int s) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

// A YUV 4:2:0 picture made by ffmpeg from its test pattern, and the same pattern as RGB24.
struct Picture {
  zvff::FramePtr yuv;
  std::string rgb;
};

Picture TestPicture(int w, int h) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const auto yuv = zvtest::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size, "-frames:v",
                                       "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  Picture p;
  p.yuv.reset(av_frame_alloc());
  p.yuv->format = AV_PIX_FMT_YUV420P;
  p.yuv->width = w;
  p.yuv->height = h;
  EXPECT_GE(av_frame_get_buffer(p.yuv.get(), 32), 0);
  EXPECT_EQ(yuv.out.size(), static_cast<size_t>(w * h * 3 / 2));
  const uint8_t* src = reinterpret_cast<const uint8_t*>(yuv.out.data());
  for (int y = 0; y < h; ++y) std::memcpy(p.yuv->data[0] + y * p.yuv->linesize[0], src + y * w, w);
  for (int pl = 1; pl < 3; ++pl)
    for (int y = 0; y < h / 2; ++y)
      std::memcpy(p.yuv->data[pl] + y * p.yuv->linesize[pl], src + w * h + (pl - 1) * (w / 2) * (h / 2) + y * (w / 2), w / 2);
  // The same pixels as ffmpeg converts them, from the same raw input.
  const auto rgb = zvtest::RunCommand({"sh", "-c",
                                       "ffmpeg -v error -f lavfi -i testsrc2=size=" + size +
                                           " -frames:v 1 -pix_fmt yuv420p -f rawvideo - | ffmpeg -v error -f rawvideo "
                                           "-pix_fmt yuv420p -s " + size + " -i - -f rawvideo -pix_fmt rgb24 -"});
  p.rgb = rgb.out;
  return p;
}

double Psnr(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]);
    se += d * d;
  }
  const double mse = se / a.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class PrintScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zvtest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  }
  PRINTSCREEN::Context Context(const AVFrame* frame) {
    PRINTSCREEN::Context c;
    c.host_section = "00-11-22-33-44-55";
    c.desktop = dir_.path() + "/Desktop";
    c.exe_dir = dir_.path() + "/opt/Zovizuvo";
    c.program_data = dir_.path() + "/ProgramData";
    c.host_description = "Office PC";
    c.frame = frame;
    c.local = LocalAt(2026, 3, 7, 9, 5, 2);
    c.send_saved_path = [this](const std::string& d, const std::string& p) { reported_.push_back(d + "|" + p); };
    return c;
  }
  zvtest::TempDir dir_;
  std::vector<std::string> reported_;
};

TEST_F(PrintScreenTest, ViewerRequestSavesOnTheDesktopAsAValidPngOfThePicture) {
  Picture pic = TestPicture(320, 240);
  PRINTSCREEN ps;
  const std::string path = ps.TakeScreenshot(false, Context(pic.yuv.get()));
  EXPECT_EQ(path, dir_.path() + "/Desktop/Screenshot_2026-03-07_09-05-02.png");
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0], "Office PC|" + path);
  ASSERT_TRUE(zvtest::HaveProgram("pngcheck")) << "scripts/setup-deps installs it";
  const auto check = zvtest::RunCommand({"pngcheck", path});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("OK"), std::string::npos) << check.out;
  // The converted rows are written as they are, alpha and all.
  EXPECT_NE(check.out.find("320x240, 32-bit RGB+alpha"), std::string::npos) << check.out;
  const auto decoded = zvtest::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  EXPECT_GE(Psnr(decoded.out, pic.rgb), 35.0);
  const auto rgba = zvtest::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
  ASSERT_EQ(rgba.out.size(), 320u * 240 * 4);
  size_t opaque = 0;
  for (size_t i = 3; i < rgba.out.size(); i += 4) opaque += static_cast<uint8_t>(rgba.out[i]) == 255;
  EXPECT_EQ(opaque, 320u * 240) << "every pixel opaque";
}

TEST_F(PrintScreenTest, Folders) {
  Picture pic = TestPicture(64, 48);
  struct Case {
    const char* name;
    bool launcher;
    std::string launcher_path, exe_dir, want;
  };
  const std::string d = dir_.path();
  ::mkdir((d + "/Shots").c_str(), 0700);
  const std::string name = "/Screenshot_2026-03-07_09-05-02.png";
  // The launcher names the file itself: its path is taken whole.
  const Case cases[] = {
      {"launcher path", true, d + "/Shots/host shot.png", d + "/opt/Zovizuvo", d + "/Shots/host shot.png"},
      {"launcher, empty path", true, "", d + "/opt/Zovizuvo", d + "/ProgramData/Zovizuvo/TakeScreenShots" + name},
      {"launcher, older brand", true, "", d + "/opt/Darezodove", d + "/ProgramData/Darezodove Viewer/TakeScreenShots" + name},
      {"launcher, viewer in Temp", true, "", d + "/Temp/Zovizuvo", d + "/Temp/Zovizuvo/TakeScreenShots" + name},
      {"launcher, older brand in Temp", true, "", d + "/Temp/Darezodove", d + "/Temp/Darezodove/TakeScreenShots" + name},
      {"launcher, Temp without a brand", true, "", d + "/Temp/other", d + "/ProgramData/Zovizuvo/TakeScreenShots" + name},
      {"launcher, both brands", true, "", d + "/opt/Darezodove/Zovizuvo", d + "/ProgramData/Zovizuvo/TakeScreenShots" + name},
      {"viewer, launcher path ignored", false, d + "/Shots/other.png", d + "/opt/Zovizuvo", d + "/Desktop" + name},
  };
  ::mkdir((d + "/ProgramData").c_str(), 0700);
  ::mkdir((d + "/Temp").c_str(), 0700);
  ::mkdir((d + "/Temp/Zovizuvo").c_str(), 0700);
  ::mkdir((d + "/Temp/Darezodove").c_str(), 0700);
  for (const auto& c : cases) {
    PRINTSCREEN ps;
    auto ctx = Context(pic.yuv.get());
    ctx.launcher_path = c.launcher_path;
    ctx.exe_dir = c.exe_dir;
    EXPECT_EQ(ps.TakeScreenshot(c.launcher, ctx), c.want) << c.name;
    struct stat st{};
    EXPECT_EQ(::stat(c.want.c_str(), &st), 0) << c.name;
  }
}

// A viewer's own request with no Desktop folder to be had (none known, or one that cannot be made)
// saves into the default folder instead, and reports that path.
TEST_F(PrintScreenTest, WithoutADesktopFolderTheViewersRequestGoesToTheDefaultFolder) {
  Picture pic = TestPicture(64, 48);
  const std::string d = dir_.path();
  ::mkdir((d + "/ProgramData").c_str(), 0700);
  zvtest::WriteFileBytes(d + "/a file", "x");
  const std::string want = d + "/ProgramData/Zovizuvo/TakeScreenShots/Screenshot_2026-03-07_09-05-02.png";
  for (const std::string& desktop : {std::string(), d + "/a file/Desktop"}) {
    PRINTSCREEN ps;
    auto ctx = Context(pic.yuv.get());
    ctx.desktop = desktop;
    reported_.clear();
    ::unlink(want.c_str());
    EXPECT_EQ(ps.TakeScreenshot(false, ctx), want) << desktop;
    struct stat st{};
    EXPECT_EQ(::stat(want.c_str(), &st), 0) << desktop;
    EXPECT_EQ(reported_, std::vector<std::string>{"Office PC|" + want}) << desktop;
  }
}

TEST_F(PrintScreenTest, RefusalsLeaveNoFile) {
  Picture pic = TestPicture(64, 48);
  zvff::FramePtr bgra(av_frame_alloc());
  bgra->format = AV_PIX_FMT_BGRA;
  bgra->width = 64;
  bgra->height = 48;
  ASSERT_GE(av_frame_get_buffer(bgra.get(), 32), 0);
  PRINTSCREEN ps;
  EXPECT_EQ(ps.TakeScreenshot(false, Context(bgra.get())), "");  // only YUV 4:2:0 is taken
  auto no_host = Context(pic.yuv.get());
  no_host.host_section.clear();
  EXPECT_EQ(ps.TakeScreenshot(false, no_host), "");
  auto unwritable = Context(pic.yuv.get());
  unwritable.launcher_path = dir_.path() + "/missing/folder/shot.png";
  EXPECT_EQ(ps.TakeScreenshot(true, unwritable), "");
  EXPECT_TRUE(reported_.empty());
  struct stat st{};
  EXPECT_NE(::stat((dir_.path() + "/Desktop/Screenshot_2026-03-07_09-05-02.png").c_str(), &st), 0);
}

}  // namespace
}  // namespace viewer
