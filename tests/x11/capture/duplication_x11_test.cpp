// Duplication on a real X screen with two XRandR monitors: the picture of each monitor and of all
// monitors equals an xwd grab, a drawing by a client is a change, a quiet screen is not, and a mode
// change loses access and capture goes on at the new size.
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "host/capture/duplication_capture.h"
#include "platform/capture/desktop_duplication.h"
#include "tests/support/run_command.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/xwd_image.h"
#include "tests/x11/capture/test_screen.h"

namespace {

constexpr int kDuplicationW = 640, kDuplicationH = 480;

zvtest::CommandResult Xrandr(const zvtest::XvfbServer& server, std::vector<std::string> args) {
  args.insert(args.begin(), {"xrandr", "-display", server.display()});
  return zvtest::RunCommand(args);
}

class DuplicationX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty());
    dpy_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(dpy_, nullptr);
    ASSERT_TRUE(zvtest::PaintTestScreen(dpy_, kDuplicationW, kDuplicationH));
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
  }
  void TwoMonitors() {
    ASSERT_EQ(Xrandr(xvfb_, {"--setmonitor", "LEFT", "400/100x480/100+0+0", "screen"}).exit_code, 0);
    ASSERT_EQ(Xrandr(xvfb_, {"--setmonitor", "RIGHT", "240/60x480/100+400+0", "none"}).exit_code, 0);
  }
  std::unique_ptr<host::DuplicationCapture> Ready(int monitor) {
    dup_ = platform::CreateX11DesktopDuplication(xvfb_.display());
    EXPECT_NE(dup_, nullptr);
    if (!dup_) return nullptr;
    auto c = std::make_unique<host::DuplicationCapture>(host::DuplicationDeps{dup_.get(), nullptr, nullptr});
    int adapters = 0;
    EXPECT_EQ(c->InitializeDx(0, &adapters, false), 0);
    EXPECT_EQ(c->Initialize(monitor, "", false, 0, 0, 0), 0);
    return c;
  }
  int Capture(host::DuplicationCapture& c) {
    bool nn = false, presented = false;
    int elapsed = 0;
    return c.CaptureFrame(nullptr, nullptr, &nn, false, &elapsed, &presented);
  }
  zvtest::XwdImage Xwd() {
    auto r = zvtest::RunCommand({"xwd", "-display", xvfb_.display(), "-root", "-silent"});
    auto img = zvtest::ParseXwd(r.out);
    EXPECT_TRUE(img.has_value());
    return img ? *img : zvtest::XwdImage{};
  }
  // Rows of the picture against the grab's area at (x, y).
  static void ExpectSame(const platform::BgraFrame& pic, const zvtest::XwdImage& grab, int x, int y, int w, int h) {
    int differing = 0;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        if (std::memcmp(pic.data() + static_cast<size_t>(r) * pic.stride + c * 4, grab.at(x + c, y + r), 3) != 0)
          ++differing;
    EXPECT_EQ(differing, 0) << "area " << x << "," << y << " " << w << "x" << h;
  }

  zvtest::XvfbServer xvfb_{kDuplicationW, kDuplicationH};
  Display* dpy_ = nullptr;
  std::unique_ptr<platform::IDesktopDuplication> dup_;
};

TEST_F(DuplicationX11Test, EachMonitorAndAllMonitorsEqualAnXwdGrab) {
  TwoMonitors();
  const zvtest::XwdImage grab = Xwd();
  ASSERT_EQ(grab.width, kDuplicationW);
  struct Case {
    int monitor, x, w;
  };
  for (const Case& c : {Case{1, 0, 400}, Case{2, 400, 240}, Case{0, 0, kDuplicationW}}) {
    auto cap = Ready(c.monitor);
    ASSERT_NE(cap, nullptr);
    ASSERT_EQ(Capture(*cap), 0) << c.monitor;
    const platform::BgraFrame& pic = *cap->GetCapturedTexture();
    EXPECT_EQ(pic.width, c.w) << c.monitor;
    EXPECT_EQ(pic.height, kDuplicationH);
    ExpectSame(pic, grab, c.x, 0, c.w, kDuplicationH);
  }
}

TEST_F(DuplicationX11Test, AClientsDrawingIsAChangeAndAQuietScreenIsNot) {
  TwoMonitors();
  auto cap = Ready(2);
  ASSERT_NE(cap, nullptr);
  ASSERT_EQ(Capture(*cap), 0);
  cap->m_firstFrame = false;
  EXPECT_EQ(Capture(*cap), 5);
  Window root = DefaultRootWindow(dpy_);
  GC gc = XCreateGC(dpy_, root, 0, nullptr);
  XSetSubwindowMode(dpy_, gc, IncludeInferiors);
  XSetForeground(dpy_, gc, 0x00FF00);
  XFillRectangle(dpy_, root, gc, 450, 100, 30, 20);
  XFreeGC(dpy_, gc);
  XSync(dpy_, False);
  // The drawing reaches the capture's own connection in its own time: wait for the change.
  int code = 5;
  for (int i = 0; i < 500 && code == 5; ++i) code = Capture(*cap);
  EXPECT_EQ(code, 0);
  const platform::BgraFrame& pic = *cap->GetCapturedTexture();
  const uint8_t* p = pic.data() + static_cast<size_t>(110) * pic.stride + 60 * 4;
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 0);
  ExpectSame(pic, Xwd(), 400, 0, 240, kDuplicationH);
  EXPECT_EQ(Capture(*cap), 5);
}

TEST_F(DuplicationX11Test, AModeChangeLosesAccessThenCaptureGoesOnAtTheNewSize) {
  ASSERT_EQ(Xrandr(xvfb_, {"--newmode", "320x240", "6.00", "320", "336", "360", "400", "240", "243", "247", "250"})
                .exit_code, 0);
  ASSERT_EQ(Xrandr(xvfb_, {"--addmode", "screen", "320x240"}).exit_code, 0);
  auto cap = Ready(1);
  ASSERT_NE(cap, nullptr);
  ASSERT_EQ(Capture(*cap), 0);
  ASSERT_EQ(Xrandr(xvfb_, {"--output", "screen", "--mode", "320x240"}).exit_code, 0);
  int code = 0;
  for (int i = 0; i < 500 && (code == 0 || code == 5); ++i) code = Capture(*cap);
  EXPECT_EQ(code, 6);
  ASSERT_EQ(cap->Initialize(1, "", false, 0, 0, 0), 0);
  ASSERT_EQ(Capture(*cap), 0);
  EXPECT_EQ(cap->GetCapturedTexture()->width, 320);
  EXPECT_EQ(cap->GetCapturedTexture()->height, 240);
  const zvtest::XwdImage grab = Xwd();
  ASSERT_EQ(grab.width, 320);
  ExpectSame(*cap->GetCapturedTexture(), grab, 0, 0, 320, 240);
}

TEST_F(DuplicationX11Test, AnAllBlackScreenIsReportedOnTheTenthCheck) {
  Window root = DefaultRootWindow(dpy_);
  XSetWindowBackground(dpy_, root, 0);
  XClearWindow(dpy_, root);
  XSync(dpy_, False);
  auto cap = Ready(1);
  ASSERT_NE(cap, nullptr);
  cap->m_alwaysDeliver = true;
  int code = 0, captures = 0;
  while (code == 0 && captures < 20) {
    code = Capture(*cap);
    ++captures;
  }
  EXPECT_EQ(code, 7);
  EXPECT_EQ(captures, 10);
}

// An Xvfb screen of `w` x `h` with the test picture painted on it, and a display connection to it.
struct PaintedScreen {
  PaintedScreen(int w, int h) : xvfb(w, h) {
    if (!xvfb.display().empty()) dpy = XOpenDisplay(xvfb.display().c_str());
    painted = dpy && zvtest::PaintTestScreen(dpy, w, h);
  }
  ~PaintedScreen() {
    if (dpy) XCloseDisplay(dpy);
  }
  // The screen as xwd sees it now.
  std::optional<zvtest::XwdImage> Grab() const {
    return zvtest::ParseXwd(zvtest::RunCommand({"xwd", "-display", xvfb.display(), "-root", "-silent"}).out);
  }
  zvtest::XvfbServer xvfb;
  Display* dpy = nullptr;
  bool painted = false;
};

// A picture of several megabytes is read through a smaller shared segment, band by band; each band
// must land on its own rows, also when the bands do not divide the height evenly.
TEST(DuplicationX11LargeTest, ARectangleLargerThanTheReadSegmentEqualsAnXwdGrab) {
  constexpr int kW = 2560, kH = 1000;
  PaintedScreen screen(kW, kH);
  ASSERT_TRUE(screen.painted);
  auto grab = screen.Grab();
  ASSERT_TRUE(grab.has_value());
  auto dup = platform::CreateX11DesktopDuplication(screen.xvfb.display());
  ASSERT_NE(dup, nullptr);
  for (const platform::CaptureRect& rect :
       {platform::CaptureRect{0, 0, kW, kH}, platform::CaptureRect{100, 3, 2400, 997}, platform::CaptureRect{7, 0, 2, kH}}) {
    const int stride = rect.width * 4 + 64;  // the caller's rows may be longer than the rectangle's
    std::vector<uint8_t> pic(static_cast<size_t>(stride) * rect.height, 0x5a);
    ASSERT_EQ(dup->Read(rect, pic.data(), stride), platform::CaptureResult::kOk) << rect.width << "x" << rect.height;
    int differing = 0;
    for (int y = 0; y < rect.height; ++y)
      for (int x = 0; x < rect.width; ++x)
        if (std::memcmp(&pic[static_cast<size_t>(y) * stride + x * 4], grab->at(rect.x + x, rect.y + y), 3) != 0)
          ++differing;
    EXPECT_EQ(differing, 0) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
  }
}

// The server writes straight into the capture's picture: each rectangle lands at its own place in
// the picture (not at the rectangle's place on the screen), with a window on the root included, and
// the pixels around it stay as they were.
TEST(DuplicationX11SharedPictureTest, RectanglesReadIntoThePictureEqualAnXwdGrab) {
  constexpr int kW = 800, kH = 600;
  PaintedScreen screen(kW, kH);
  ASSERT_TRUE(screen.painted);
  Display* dpy = screen.dpy;
  XSetWindowAttributes a{};
  a.background_pixel = 0x00c03070;
  a.override_redirect = True;
  const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 200, 150, 120, 90, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XMapWindow(dpy, w);
  XSync(dpy, False);
  auto grab = screen.Grab();
  ASSERT_TRUE(grab.has_value());
  ASSERT_EQ(grab->at(250, 200)[2], 0xc0);  // the window is on the grab
  auto dup = platform::CreateX11DesktopDuplication(screen.xvfb.display());
  ASSERT_NE(dup, nullptr);
  // Its memory made beforehand (of its size or another) or with the picture: the same picture.
  struct Made {
    const char* name;
    int prepared_w, prepared_h;
  };
  for (const Made& m :
       {Made{"made with the picture", 0, 0}, Made{"prepared", kW, kH}, Made{"prepared, other size", kW, kH + 2}}) {
    SCOPED_TRACE(m.name);
    if (m.prepared_w > 0) dup->PrepareSharedPicture(m.prepared_w, m.prepared_h);
    auto picture = dup->CreateSharedPicture(kW, kH);
    ASSERT_NE(picture, nullptr) << "Xvfb offers shared pixmaps";
    ASSERT_EQ(picture->stride(), kW * 4);
    for (int i = 0; i < kW * kH; ++i) ASSERT_EQ(picture->data()[i * 4], 0) << i;  // starts zero-filled
    struct Case {
      platform::CaptureRect src;
      int dest_x, dest_y;
    };
    for (const Case& c : {Case{{0, 0, kW, kH}, 0, 0}, Case{{190, 140, 140, 110}, 3, 401}, Case{{5, 0, 1, kH}, 799, 0},
                          Case{{640, 580, 160, 20}, 640, 580}}) {
      std::memset(picture->data(), 0x5a, static_cast<size_t>(picture->stride()) * kH);
      ASSERT_EQ(picture->Read(c.src, c.dest_x, c.dest_y), platform::CaptureResult::kOk);
      int differing = 0, touched_outside = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const uint8_t* p = picture->data() + static_cast<size_t>(y) * picture->stride() + x * 4;
          const int sx = x - c.dest_x + c.src.x, sy = y - c.dest_y + c.src.y;
          const bool inside = x >= c.dest_x && x < c.dest_x + c.src.width && y >= c.dest_y && y < c.dest_y + c.src.height;
          if (inside && std::memcmp(p, grab->at(sx, sy), 3) != 0) ++differing;
          if (!inside && (p[0] != 0x5a || p[1] != 0x5a || p[2] != 0x5a)) ++touched_outside;
        }
      EXPECT_EQ(differing, 0) << c.src.x << "," << c.src.y << " to " << c.dest_x << "," << c.dest_y;
      EXPECT_EQ(touched_outside, 0) << c.src.x << "," << c.src.y << " to " << c.dest_x << "," << c.dest_y;
    }
    picture.reset();  // before the duplication, whose display it uses
  }
}

// The shared segments this process created that still exist (/proc/sysvipc/shm: key shmid perms size cpid ...).
int SegmentsOfThisProcess() {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);  // the header
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long key, id, perms, size, cpid;
    if (fields >> key >> id >> perms >> size >> cpid && cpid == getpid()) ++n;
  }
  return n;
}

// Prepared memory nobody took, a picture and the duplication's own read segment all go with it.
TEST(DuplicationX11SharedPictureTest, NoSegmentOutlivesTheDuplication) {
  constexpr int kW = 320, kH = 240;
  PaintedScreen screen(kW, kH);
  ASSERT_TRUE(screen.painted);
  const int before = SegmentsOfThisProcess();
  {
    auto dup = platform::CreateX11DesktopDuplication(screen.xvfb.display());
    ASSERT_NE(dup, nullptr);
    dup->PrepareSharedPicture(kW, kH);
    auto picture = dup->CreateSharedPicture(kW, kH);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Read({0, 0, kW, kH}, 0, 0), platform::CaptureResult::kOk);
    std::vector<uint8_t> rows(static_cast<size_t>(kW) * kH * 4);
    EXPECT_EQ(dup->Read({0, 0, kW, kH}, rows.data(), kW * 4), platform::CaptureResult::kOk);
    dup->PrepareSharedPicture(kW * 2, kH);  // never taken
    EXPECT_GT(SegmentsOfThisProcess(), before);
    picture.reset();
  }
  EXPECT_EQ(SegmentsOfThisProcess(), before);
}

}  // namespace
