#pragma once
// The session frame window over a fake session host, as the frame's own tests drive it.
#include <gtest/gtest.h>

#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/windows/fake_session_window_host.h"
#include "viewer/windows/session_windows.h"

namespace zvtest {

class SessionFrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(viewer::RegisterSessionWindowClasses());
    frame_ = ui::CreateWindowEx(0, viewer::kFrameWindowClass, "frame", ui::WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    host_.state.frame = frame_;
    host_.state.settings_path = dir_.path() + "/ZAVSettings.ini";
    ui::SetWindowLongPtr(frame_, ui::GWLP_USERDATA,
                         reinterpret_cast<intptr_t>(static_cast<viewer::ISessionWindowHost*>(&host_)));
  }
  void TearDown() override { ui::DestroyWindow(frame_); }

  TempDir dir_;
  FakeSessionWindowHost host_;
  ui::HWND frame_ = nullptr;
};

}  // namespace zvtest
