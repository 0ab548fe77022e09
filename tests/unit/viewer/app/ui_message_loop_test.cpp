#include "viewer/app/ui_message_loop.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/ui.h"

namespace viewer {
namespace {

TEST(ViewerAcceleratorTable, CtrlAltArrowsGiveTheMonitorCommands) {
  const auto table = ViewerAcceleratorTable(kViewerAcceleratorTableId);
  struct Case {
    ui::UINT key;
    bool shift, ctrl, alt;
    std::optional<uint16_t> command;
  };
  const Case cases[] = {
      {ui::VK_RIGHT, false, true, true, 141}, {ui::VK_LEFT, false, true, true, 140},
      {ui::VK_RIGHT, false, true, false, std::nullopt}, {ui::VK_LEFT, false, false, true, std::nullopt},
      {ui::VK_RIGHT, true, true, true, std::nullopt}, {ui::VK_UP, false, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::MatchAccelerator(table, ui::WM_KEYDOWN, c.key, c.shift, c.ctrl, c.alt), c.command) << c.key;
  }
  EXPECT_TRUE(ViewerAcceleratorTable(109).empty());
}

// A session whose frame records what reaches it and closes as a frame does.
class FrameSession final : public IViewerSession {
 public:
  FrameSession() {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "ViewerLoopTestFrame";
    ui::RegisterClass(wc);
    frame_ = ui::CreateWindowEx(0, wc.lpszClassName, "frame", ui::WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr);
  }
  void StartSession() override {}
  void StartP2PConnection(int) override {}
  bool RecordingStoppedOnClose() const override { return false; }
  ui::HWND FrameWindow() const override { return frame_; }

  static inline std::vector<uint16_t> commands;
  static inline std::vector<ui::WPARAM> keys;
  static inline int closes = 0;

 private:
  static ui::LRESULT Proc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
    switch (msg) {
      case ui::WM_COMMAND: commands.push_back(ui::LOWORD(wp)); return 0;
      case ui::WM_KEYDOWN: keys.push_back(wp); return 0;
      case ui::WM_CLOSE: ++closes; ui::DestroyWindow(h); return 0;
      case ui::WM_DESTROY: ui::PostQuitMessage(0); return 0;
      default: return ui::DefWindowProc(h, msg, wp, lp);
    }
  }
  ui::HWND frame_;
};

TEST(UiMessageLoop, AcceleratorsReachTheFrameAndACloseRequestEndsTheLoop) {
  UiMessageLoop loop;
  ASSERT_TRUE(loop.LoadAccelerators());
  FrameSession session;
  ASSERT_TRUE(session.FrameWindow());
  FrameSession::commands.clear();
  FrameSession::keys.clear();
  FrameSession::closes = 0;
  loop.SetSession(&session);
  for (ui::WPARAM key : {ui::WPARAM{ui::VK_CONTROL}, ui::WPARAM{ui::VK_MENU}, ui::WPARAM{ui::VK_RIGHT}}) {
    ASSERT_TRUE(ui::PostMessage(session.FrameWindow(), ui::WM_KEYDOWN, key, 0));
  }
  // From another thread, as the close-signal watcher asks.
  std::thread closer([&] { loop.RequestClose(); });
  closer.join();

  loop.Run(&session);
  EXPECT_EQ(FrameSession::commands, std::vector<uint16_t>{141});
  EXPECT_EQ(FrameSession::keys, (std::vector<ui::WPARAM>{ui::VK_CONTROL, ui::VK_MENU}));  // the arrow was taken
  EXPECT_EQ(FrameSession::closes, 1);
  EXPECT_FALSE(ui::IsWindow(session.FrameWindow()));
}

TEST(UiMessageLoop, WithoutAFrameACloseRequestQuits) {
  UiMessageLoop loop;
  std::thread closer([&] { loop.RequestClose(); });
  closer.join();
  loop.Run(nullptr);  // returns: the quit message arrived
  SUCCEED();
}

TEST(UiMessageLoop, StartUpsOwnQuitEndsTheLoop) {
  UiMessageLoop loop;
  loop.PostQuit();
  loop.Run(nullptr);
  SUCCEED();
}

}  // namespace
}  // namespace viewer
