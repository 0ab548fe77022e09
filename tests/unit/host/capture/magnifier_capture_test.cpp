// The magnifier's frame slot and the GDI capture's wait for it, on a scripted exclusion capture.
#include "host/capture/magnifier_capture.h"

#include <gtest/gtest.h>

namespace {

using host::MagnifierCapture;

// A desktop of a fixed colour whose size the test may change between captures.
class ScriptedExclusion final : public platform::IExclusionCapture {
 public:
  ScriptedExclusion(int* width, int* height, std::string* asked_class)
      : width_(width), height_(height), asked_class_(asked_class) {}
  bool GetVirtualScreen(platform::CaptureRect& rect) override {
    rect = {0, 0, *width_, *height_};
    return true;
  }
  bool Capture(const std::string& window_class, platform::BgraFrame& frame, int* excluded) override {
    *asked_class_ = window_class;
    frame.Resize(*width_, *height_);
    frame.pixels.assign(static_cast<size_t>(*width_) * *height_ * 4, 0x5A);
    *excluded = 0;
    return true;
  }

 private:
  int* width_;
  int* height_;
  std::string* asked_class_;
};

class MagnifierCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MagnifierCapture::GetInstance().SetBackendFactory(
        [this] { return std::make_unique<ScriptedExclusion>(&width_, &height_, &asked_class_); });
  }
  void TearDown() override {
    MagnifierCapture::GetInstance().Uninitialize();
    MagnifierCapture::GetInstance().SetBackendFactory(nullptr);
  }
  int width_ = 64, height_ = 32;
  std::string asked_class_;
};

TEST_F(MagnifierCaptureTest, WaitForFrameSleepsOnlyBetweenItsTries) {
  auto& mag = MagnifierCapture::GetInstance();
  ASSERT_TRUE(mag.Initialize());
  base::FakeClock clock(0, true);
  int w = 7, h = 7;
  EXPECT_EQ(mag.WaitForFrame(clock, &w, &h), nullptr);  // nothing captured
  // 50 takes, 1 ms apart.
  EXPECT_EQ(clock.Sleeps(), std::vector<int64_t>(49, 1));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  base::FakeClock quick(0, true);
  mag.Capture();
  auto frame = mag.WaitForFrame(quick, &w, &h);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(quick.Sleeps().empty());
  EXPECT_EQ(asked_class_, "__zavBlankWindow__");
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(frame->pixels.size(), 64u * 32 * 4);
}

// The picture follows the desktop as it is at each capture: a frame kept at the size of the
// initialisation would be refused by the capture's size check at every request after a mode change.
TEST_F(MagnifierCaptureTest, AFrameHasTheDesktopSizeOfItsCapture) {
  auto& mag = MagnifierCapture::GetInstance();
  ASSERT_TRUE(mag.Initialize());
  width_ = 80;
  height_ = 48;
  mag.Capture();
  int w = 0, h = 0;
  ASSERT_NE(mag.TakeFrame(&w, &h), nullptr);
  EXPECT_EQ(w, 80);
  EXPECT_EQ(h, 48);
}

TEST_F(MagnifierCaptureTest, TheCallbackKeepsOnlyRealImagesAndUninitializeFreesTheSlot) {
  auto& mag = MagnifierCapture::GetInstance();
  const std::vector<uint8_t> image(4 * 2 * 4, 1);
  EXPECT_TRUE(host::MagnifierScalingCallback(nullptr, {4, 2}));
  EXPECT_TRUE(host::MagnifierScalingCallback(image.data(), {0, 2}));
  int w = 0, h = 0;
  EXPECT_EQ(mag.TakeFrame(&w, &h), nullptr);
  EXPECT_TRUE(host::MagnifierScalingCallback(image.data(), {4, 2}));
  mag.Uninitialize();
  EXPECT_EQ(mag.TakeFrame(&w, &h), nullptr);
}

TEST_F(MagnifierCaptureTest, AnEmptyVirtualScreenFailsInitialisation) {
  width_ = 0;
  EXPECT_FALSE(MagnifierCapture::GetInstance().Initialize());
  EXPECT_FALSE(MagnifierCapture::GetInstance().IsInitialized());
  MagnifierCapture::GetInstance().Capture();  // no capture is left behind to deliver a frame
  int w = 0, h = 0;
  EXPECT_EQ(MagnifierCapture::GetInstance().TakeFrame(&w, &h), nullptr);
}

}  // namespace
