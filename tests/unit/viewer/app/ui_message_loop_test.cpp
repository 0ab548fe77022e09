#include "viewer/app/ui_message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/system/session_end.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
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
  static inline int end_queries = 0;
  static inline std::vector<ui::WPARAM> session_changes;

 private:
  static ui::LRESULT Proc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
    switch (msg) {
      case ui::WM_COMMAND: commands.push_back(ui::LOWORD(wp)); return 0;
      case ui::WM_KEYDOWN: keys.push_back(wp); return 0;
      case ui::WM_CLOSE: ++closes; ui::DestroyWindow(h); return 0;
      case ui::WM_QUERYENDSESSION: ++end_queries; return 1;
      case ui::WM_WTSSESSION_CHANGE: session_changes.push_back(wp); return 0;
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
  // Escape in the frame is the remote computer's key, not a dialog's.
  for (ui::WPARAM key :
       {ui::WPARAM{ui::VK_ESCAPE}, ui::WPARAM{ui::VK_CONTROL}, ui::WPARAM{ui::VK_MENU}, ui::WPARAM{ui::VK_RIGHT}}) {
    ASSERT_TRUE(ui::PostMessage(session.FrameWindow(), ui::WM_KEYDOWN, key, 0));
  }
  // From another thread, as the close-signal watcher asks.
  std::thread closer([&] { loop.RequestClose(); });
  closer.join();

  loop.Run(&session);
  EXPECT_EQ(FrameSession::commands, std::vector<uint16_t>{141});
  EXPECT_EQ(FrameSession::keys, (std::vector<ui::WPARAM>{ui::VK_ESCAPE, ui::VK_CONTROL, ui::VK_MENU}));  // the arrow was taken
  EXPECT_EQ(FrameSession::closes, 1);
  EXPECT_FALSE(ui::IsWindow(session.FrameWindow()));
}

// The desktop session's end, from the source's own thread, is asked of the frame on the main thread
// and answered before the source goes on; its locks come before it as session changes.
TEST(UiMessageLoop, TheEndOfTheDesktopSessionIsAskedOfTheFrame) {
  UiMessageLoop loop;
  FrameSession session;
  FrameSession::end_queries = 0;
  FrameSession::closes = 0;
  loop.SetSession(&session);
  platform::system::FakeSessionEnd source;
  std::atomic<int> answer{-1};
  FrameSession::session_changes.clear();
  ASSERT_TRUE(source.Start([&] { answer.store(loop.QueryEndSession() ? 1 : 0); },
                           [&](bool locked) { loop.NotifySessionLock(locked); }));
  std::thread ender([&] {
    source.FireLock(true);
    source.FireLock(false);
    source.Fire();
    loop.RequestClose();
  });
  loop.Run(&session);
  ender.join();
  EXPECT_EQ(FrameSession::end_queries, 1);
  EXPECT_EQ(answer.load(), 1);
  // Locks and unlocks reach the frame as session changes, in order.
  EXPECT_EQ(FrameSession::session_changes, (std::vector<ui::WPARAM>{7, 8}));
  EXPECT_EQ(FrameSession::closes, 1);
  // Without a frame the session may end at once.
  loop.SetSession(nullptr);
  EXPECT_TRUE(loop.QueryEndSession());
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stop request must end the viewer whatever box is up: here one a picture thread shows (the
// screen-size failure, owner-less) and one on the main thread, each in its own modal loop. A box
// asked for after the request is not shown at all.
TEST(UiMessageLoop, ACloseRequestEndsTheBoxesOfEveryThread) {
  ui::ResumeModalDialogsForTesting();  // an earlier close request in this process stopped them
  UiMessageLoop loop;
  FrameSession session;
  FrameSession::closes = 0;
  loop.SetSession(&session);
  std::atomic<int> picture_answer{0};
  std::thread picture([&] {
    picture_answer = ui::MessageBox(nullptr, "The remote computer's screen is larger than this viewer can show.",
                                    "Picture thread box", ui::MB_OK | ui::MB_TOPMOST | ui::MB_ICONERROR);
  });
  ASSERT_TRUE(WaitFor([] { return ui::FindWindow("", "Picture thread box") != nullptr; }));

  std::thread closer;
  int main_answer = 0;
  // Once the main thread's own box is up, the stop arrives from another thread, as the signal watcher
  // sends it.
  std::thread starter([&] {
    if (WaitFor([] { return ui::FindWindow("", "Main thread box") != nullptr; }))
      closer = std::thread([&] { loop.RequestClose(); });
  });
  main_answer = ui::MessageBox(session.FrameWindow(), "Save the recording?", "Main thread box", ui::MB_YESNO);
  starter.join();
  ASSERT_TRUE(closer.joinable());
  closer.join();
  loop.Run(&session);

  // Before the request ended it, the picture thread's box kept its thread for ever: bounded here so a
  // failure does not hang the test.
  const bool picture_ended = WaitFor([&] { return picture_answer.load() != 0; });
  if (!picture_ended) {
    if (ui::HWND box = ui::FindWindow("", "Picture thread box")) ui::EndDialog(box, ui::IDOK);
  }
  picture.join();
  EXPECT_TRUE(picture_ended);
  EXPECT_EQ(picture_answer.load(), ui::IDOK);  // the only button of an OK box
  EXPECT_EQ(main_answer, ui::IDNO);            // Escape's answer, never "Yes"
  EXPECT_EQ(FrameSession::closes, 1);
  EXPECT_FALSE(ui::IsWindow(session.FrameWindow()));
  std::atomic<int> later_answer{0};
  std::atomic<bool> later_seen{false};
  std::thread later([&] { later_answer = ui::MessageBox(nullptr, "Later", "Later box", ui::MB_OKCANCEL); });
  const bool later_ended = WaitFor([&] {
    if (ui::FindWindow("", "Later box")) later_seen = true;
    return later_answer.load() != 0;
  });
  if (!later_ended) {
    if (ui::HWND box = ui::FindWindow("", "Later box")) ui::EndDialog(box, ui::IDOK);
  }
  later.join();
  EXPECT_TRUE(later_ended);
  EXPECT_FALSE(later_seen.load());
  EXPECT_EQ(later_answer.load(), ui::IDCANCEL);
  ui::ResumeModalDialogsForTesting();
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
