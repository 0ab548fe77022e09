#pragma once
// One monitor window (monitor 2 of a session stand-in) with a real key sender whose bytes are
// recorded, and a session frame whose posted commands a test can read.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/input/key_layout.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/viewer/input/recording_host.h"
#include "tests/unit/viewer/windows/recording_session.h"
#include "viewer/commands/tool_bar.h"
#include "viewer/windows/window_frame_handler.h"

namespace viewer {
namespace monitor_frame_test {

using namespace ui;

class MonitorFrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    layout_ = platform::input::CreateXkbKeyLayout("us");
    sender_ = std::make_unique<InputEventSender>(&link_.handler, layout_.get(), nullptr);
    SetHost(1);
    session_.connected = true;
    session_.sender = sender_.get();
    session_.key_facts.zav_shortcuts = true;
    session_.settings_path = dir_.path() + "/ZAVSettings.ini";
    WNDCLASS wc;
    wc.lpszClassName = "ZvMonitorKeysSessionFrame";
    wc.lpfnWndProc = &DefWindowProc;
    RegisterClass(wc);
    session_.frame = CreateWindowEx(0, wc.lpszClassName, "session", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(session_.frame, nullptr);
    session_bar_.EnsureViewMenu();
    session_.session_bar = &session_bar_;
    window_ = std::make_unique<WindowFrameHandler>(session_, "Host", 2, MonitorArea{640, 0, 640, 480, "B"}, 0, 0,
                                                   POINT{0, 0});
    ASSERT_TRUE(window_->CreateMonitorWindows());
    // The window's own set-up posts nothing the tests look for.
    MSG m;
    while (PeekMessage(&m, session_.frame, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {}
  }
  void TearDown() override {
    window_.reset();
    DestroyWindow(session_.frame);
  }
  void SetHost(int os) {
    session_.key_facts.host_os = os;
    protocol::HostIdentity id;
    id.os = static_cast<protocol::HostOs>(os);
    id.build = 7800;
    link_.handler.SetHostVersionInfo(id);
    sender_->SetHostInfo(7800, os);
    sender_->SetMacHostMode(os);
  }
  LRESULT Key(UINT msg, WPARAM vk) {
    const bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
    return SendMessage(window_->frame(), msg, vk, static_cast<LPARAM>(0x00000001u | (up ? 0xC0000000u : 0)));
  }
  // Commands the monitor window posted to the session frame.
  std::vector<WPARAM> Posted() {
    std::vector<WPARAM> out;
    MSG m;
    while (PeekMessage(&m, session_.frame, WM_COMMAND, WM_COMMAND, PM_REMOVE))
      if (m.message == WM_COMMAND) out.push_back(m.wParam);
    return out;
  }

  zvtest::TempDir dir_;
  zvtest::RecordingHostLink link_;
  std::unique_ptr<platform::input::KeyLayout> layout_;
  std::unique_ptr<InputEventSender> sender_;
  RecordingSession session_;
  ToolBar session_bar_;
  std::unique_ptr<WindowFrameHandler> window_;
};

}  // namespace monitor_frame_test

using monitor_frame_test::MonitorFrameFixture;

}  // namespace viewer
