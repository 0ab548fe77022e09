// The NVIDIA path's duplication on scripted outputs: monitor 0 over two monitors hands out the
// composite with each output at its place, a rotated output its upright picture, outputs and the
// device are chosen by index, and the monitor's record.
#include "host/capture/dda_impl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/capture/fake_desktop_duplication.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

platform::BgraFrame DdaPattern(int w, int h) {
  platform::BgraFrame f;
  f.Resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &f.pixels[static_cast<size_t>(y) * f.stride + x * 4];
      p[0] = static_cast<uint8_t>(x * 3 + 20), p[1] = static_cast<uint8_t>(y * 5 + 30), p[2] = static_cast<uint8_t>(x ^ y);
      p[3] = 255;
    }
  return f;
}

struct DdaRig {
  DdaRig() : clock(1'000'000, true), dup({{"A", {0, 0, 40, 32}, 0}, {"B", {40, 8, 24, 24}, 0}}, &clock) {
    desktop = DdaPattern(64, 32);
    dup.SetDesktop(desktop);
  }
  host::DuplicationDeps deps() { return {&dup, nullptr, &clock}; }
  base::FakeClock clock;
  platform::FakeDesktopDuplication dup;
  platform::BgraFrame desktop;
};

TEST(DDAImplTest, MonitorZeroHandsOutTheCompositeOfBothOutputs) {
  DdaRig rig;
  host::DDAImpl dda(rig.deps());
  int adapters = 0;
  host::AttachedMonitorRecord record{1, 1, 1, 1};
  ASSERT_EQ(dda.InitializeDevice(0, 1, &adapters, false, &record), 0);
  EXPECT_EQ(record.width, 0);  // monitor 0 has no row of its own
  ASSERT_EQ(dda.Initialize(0, "", false, 0, 0, 0), 0);
  host::CapturedFrame frame;
  bool no_new = false;
  int elapsed = 0;
  ASSERT_EQ(dda.AcquireFrame(&frame, nullptr, &no_new, false, &elapsed), host::kCaptureFrameReady);
  const platform::BgraFrame* temp = dda.GetSharedTexture();
  ASSERT_EQ(frame.texture, temp);  // the composite, not the last output's image
  ASSERT_EQ(temp->width, 64);
  ASSERT_EQ(temp->height, 32);
  auto same = [&](int x, int y) {
    return std::memcmp(&temp->pixels[static_cast<size_t>(y) * temp->stride + x * 4],
                       &rig.desktop.pixels[static_cast<size_t>(y) * rig.desktop.stride + x * 4], 3) == 0;
  };
  // Output A at 0,0 and output B at 40,8, each where it is on the desktop.
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {39, 31}, {20, 10}, {40, 8}, {63, 31}, {50, 20}})
    EXPECT_TRUE(same(x, y)) << x << "," << y;
  // Above output B nothing was captured: that part of the rectangle stays black.
  EXPECT_EQ(temp->pixels[static_cast<size_t>(2) * temp->stride + 50 * 4 + 1], 0);
}

TEST(DDAImplTest, OutputsAreChosenByIndex) {
  DdaRig rig;
  host::DDAImpl dda(rig.deps());
  int adapters = 0;
  host::AttachedMonitorRecord record;
  ASSERT_EQ(dda.InitializeDevice(2, 1, &adapters, false, &record), 0);
  EXPECT_EQ(record.width, 24);
  EXPECT_EQ(record.height, 24);
  EXPECT_EQ(record.left, 40);
  struct Case {
    int monitor;
    size_t outputs;
  };
  for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{2, 1}, Case{3, 0}, Case{-1, 0}})
    EXPECT_EQ(dda.GetOutputs(c.monitor).size(), c.outputs) << c.monitor;
  EXPECT_EQ(dda.GetOutputs(2)[0].monitor_name, "B");
  EXPECT_NE(dda.Initialize(3, "", false, 0, 0, 0), 0);
  ASSERT_EQ(dda.Initialize(2, "B", false, 0, 0, 0), 0);
  EXPECT_EQ(dda.GetOutputsRect().width, 24);
  dda.Cleanup();
  EXPECT_EQ(dda.GetSharedTexture(), nullptr);
}

TEST(DDAImplTest, TenBlackFramesGiveCode7WithOnlyTheSummaryLine) {
  zvtest::LogCapture log;
  base::FakeClock clock(1'000'000, true);
  platform::FakeDesktopDuplication dup({{"A", {0, 0, 32, 32}, 0}}, &clock);
  platform::BgraFrame black;
  black.Resize(32, 32);
  dup.SetDesktop(black);
  host::DDAImpl dda({&dup, nullptr, &clock});
  int adapters = 0;
  ASSERT_EQ(dda.InitializeDevice(1, 1, &adapters, false, nullptr), 0);
  ASSERT_EQ(dda.Initialize(1, "A", false, 1, 0, 0), 0);
  std::vector<int> codes;
  for (int i = 0; i < 10; ++i) {
    host::CapturedFrame frame;
    bool no_new = false;
    int elapsed = 0;
    codes.push_back(dda.AcquireFrame(&frame, nullptr, &no_new, false, &elapsed));
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
  EXPECT_EQ(log.Count("DIRECTX : AcquireNextFrame giving All 10 frames ar BlackScreen."), 1u);
  EXPECT_FALSE(log.Contains("Frame count ["));
}

TEST(DDAImplTest, TheDeviceIsChosenForListedMonitorsOnly) {
  DdaRig rig;
  host::DDAImpl dda(rig.deps());
  int adapters = 0;
  ASSERT_EQ(dda.InitializeDevice(1, 1, &adapters, false, nullptr), 0);
  struct Case {
    int monitor;
    bool device;
  };
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{-1, false}}) {
    zvtest::LogCapture log;
    dda.SetDeviceAndContext(c.monitor);
    EXPECT_EQ(dda.GetDevice() != nullptr, c.device) << c.monitor;
    EXPECT_EQ(log.Contains("DIRECTX : SetDeviceAndContext : Exception while reading list, Monitor no : " +
                           std::to_string(c.monitor) + ", Monitor list size : 2"),
              !c.device)
        << c.monitor;
  }
  // Initialize makes the choice itself: an unlisted monitor leaves no device and fails; a listed one
  // after it brings the device back.
  EXPECT_NE(dda.Initialize(3, "", false, 0, 0, 0), 0);
  EXPECT_EQ(dda.GetDevice(), nullptr);
  ASSERT_EQ(dda.Initialize(2, "B", false, 0, 0, 0), 0);
  EXPECT_NE(dda.GetDevice(), nullptr);
  dda.Cleanup();
  EXPECT_EQ(dda.GetDevice(), nullptr);
}

// The X server keeps the root window in desktop orientation whatever a monitor's rotation, so a
// rotated output's picture is read upright at its desktop size: no rotation surface, and never an
// empty one.
TEST(DDAImplTest, RotatedOutputsHandOutTheirUprightPicture) {
  for (int rotation : {1, 2, 3}) {
    base::FakeClock clock(1'000'000, true);
    platform::FakeDesktopDuplication dup({{"L", {0, 0, 32, 32}, 0}, {"R", {32, 0, 24, 40}, rotation}}, &clock);
    const platform::BgraFrame desktop = DdaPattern(56, 40);
    dup.SetDesktop(desktop);
    host::DDAImpl dda({&dup, nullptr, &clock});
    int adapters = 0;
    host::AttachedMonitorRecord record;
    ASSERT_EQ(dda.InitializeDevice(2, 1, &adapters, false, &record), 0);
    EXPECT_EQ(record.width, 24);
    EXPECT_EQ(record.height, 40);
    ASSERT_EQ(dda.Initialize(2, "R", false, 0, 32, 0), 0);
    host::CapturedFrame frame;
    bool no_new = false;
    int elapsed = 0;
    ASSERT_EQ(dda.AcquireFrame(&frame, nullptr, &no_new, false, &elapsed), host::kCaptureFrameReady) << rotation;
    const platform::BgraFrame* temp = dda.GetSharedTexture();
    ASSERT_EQ(frame.texture, temp);
    ASSERT_EQ(temp->width, 24);
    ASSERT_EQ(temp->height, 40);
    int differing = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 24; ++x)
        differing += std::memcmp(&temp->pixels[static_cast<size_t>(y) * temp->stride + x * 4],
                                 &desktop.pixels[static_cast<size_t>(y) * desktop.stride + (32 + x) * 4], 3) != 0;
    EXPECT_EQ(differing, 0) << rotation;
  }
}

}  // namespace

// Positions of `lines` in the log, in their order; npos for a line missing or out of order.
std::vector<size_t> InOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::vector<size_t> at;
  size_t from = 0;
  for (const std::string& l : lines) {
    const size_t p = text.find(l, from);
    at.push_back(p);
    if (p == std::string::npos) break;
    from = p + l.size();
  }
  return at;
}

TEST(DDAImplTest, ItsSetUpAndCleanupLogTheirOwnLinesInOrder) {
  DdaRig rig;
  zvtest::LogCapture log;
  {
    host::DDAImpl dda(rig.deps());
    int adapters = 0;
    ASSERT_EQ(dda.InitializeDevice(0, 1, &adapters, false, nullptr), 0);
    ASSERT_EQ(dda.Initialize(0, "", false, 0, 0, 0), 0);
    dda.Cleanup();
  }
  const std::vector<std::string> lines = {
      "DIRECTX :  driver : 0",
      "DIRECTX : InitializeDevice : Device : ",
      "DIRECTX : No of Attached Outputs : 2",
      "DIRECTX : FindClosestMatchingMode Success",
      "DIRECTX : Index : 1,",
      "DIRECTX : FindClosestMatchingMode Success",
      "DIRECTX : Index : 2,",
      "DIRECTX : ShowRemoteCursor : Create cursor shared texture SUCCEEDED",
      "DIRECTX : TempFrame : Create frame with 64 Height : 32 shared texture SUCCEEDED",
      "DIRECTX : Created InitializeBlackFrameIdentifier Successfully.",
      "DIRECTX : Initialising : ",
      "NVIDIA : DDAImpl : Cleanup : clear D3D.",
      "NVIDIA : DDAImpl : ReleaseDirectXDevice : clear D3D.",
      "NVIDIA : release device at DDAImpl 2.",
      "NVIDIA : release device at DDAImpl 2.",
      "NVIDIA : release device at DDAImpl 1.",
      // The destructor cleans up once more, with nothing left to release.
      "NVIDIA : DDAImpl : Cleanup : clear D3D.",
      "NVIDIA : DDAImpl : ReleaseDirectXDevice : clear D3D.",
  };
  const std::string text = log.Text();
  const std::vector<size_t> at = InOrder(text, lines);
  ASSERT_EQ(at.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(at[i], std::string::npos) << lines[i];
  for (const char* other : {"SUCCEEDED to Create Device", "Successfully released YUV surface", "Reset Capture",
                            "releasing all directx objects", "Adapter No :  1, Monitor No"})
    EXPECT_EQ(text.find(other), std::string::npos) << other;
  EXPECT_EQ(log.Count("NVIDIA : release device at DDAImpl 1."), 1u);
}

TEST(DDAImplTest, ADesktopThatCannotBeReadFailsWithTheFactoryLineAndItsDetail) {
  base::FakeClock clock;
  zvtest::LogCapture log;
  host::DDAImpl dda({nullptr, nullptr, &clock});
  int adapters = 0;
  EXPECT_LT(dda.InitializeDevice(1, 1, &adapters, false, nullptr), 0);
  const std::vector<size_t> at =
      InOrder(log.Text(), {"DIRECTX : Failed to CreateDXGIFactory1 : Error : -1", "DIRECTX : Exception : "});
  ASSERT_EQ(at.size(), 2u);
  EXPECT_NE(at[1], std::string::npos);
  EXPECT_FALSE(log.Contains("D3D11CreateDevice"));
}

TEST(DDAImplTest, ACursorThatCannotBeDrawnIsNamedAsTheSingleMonitorOverlays) {
  struct Case {
    int monitor;
    size_t tagged;  // lines with the single-monitor overlay's tag
  };
  for (const Case& c : {Case{1, 1}, Case{0, 0}}) {
    DdaRig rig;
    zvtest::LogCapture log;
    host::DDAImpl dda(rig.deps());
    int adapters = 0;
    ASSERT_EQ(dda.InitializeDevice(c.monitor, 1, &adapters, false, nullptr), 0);
    ASSERT_EQ(dda.Initialize(c.monitor, "", true, 0, 0, 0), 0);
    host::CursorRecord showing_without_image;
    showing_without_image.showing = true;
    host::CapturedFrame frame;
    bool no_new = false;
    int elapsed = 0;
    EXPECT_EQ(dda.AcquireFrame(&frame, &showing_without_image, &no_new, false, &elapsed), 0);
    EXPECT_EQ(log.Count("Exception : ShowRemoteCursor : CURSOR_SHOWING : Failed DrowIconEx"), 1u) << c.monitor;
    EXPECT_EQ(log.Count("DIRECTX : Exception : ShowRemoteCursor"), c.tagged) << c.monitor;
  }
}
