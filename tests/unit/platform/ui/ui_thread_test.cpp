#include "platform/ui/ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/event.h"
#include "platform/ui/ui.h"
#include "tests/unit/platform/ui/ui_test_support.h"

namespace {

using namespace ui;
using uitest::MakeWindow;

constexpr UINT kPing = WM_USER + 40;

void RunLoop() {
  MSG m;
  while (GetMessage(&m) > 0) DispatchMessage(&m);
}

TEST(UiThreadTest, QuitPostedRightAfterStartEndsTheThread) {
  // The queue exists before Start returns, so a quit posted at once is never lost.
  for (int i = 0; i < 50; ++i) {
    UiThread t;
    ASSERT_TRUE(t.Start(RunLoop));
    EXPECT_NE(t.id(), 0u);
    EXPECT_TRUE(t.PostQuit());
    t.Join();
    EXPECT_FALSE(t.joinable());
    EXPECT_EQ(t.id(), 0u);
  }
}

TEST(UiThreadTest, JoinerKeepsServingWhatTheEndingThreadSendsIt) {
  // The joiner owns a window; the thread, asked to end, sends to that window before it returns. A
  // plain join would wait for the thread while the thread waits for the joiner.
  std::atomic<int> served{0};
  HWND mine = MakeWindow([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == kPing) return served.fetch_add(1) + 100;
    return DefWindowProc(h, msg, wp, lp);
  });
  ASSERT_NE(mine, nullptr);
  for (int i = 0; i < 20; ++i) {
    std::atomic<LRESULT> answer{0};
    UiThread t;
    ASSERT_TRUE(t.Start([&] {
      RunLoop();
      answer = SendMessage(mine, kPing, 0, 0);
    }));
    t.PostQuit();
    t.Join();
    EXPECT_EQ(answer.load(), 100 + i);
  }
  EXPECT_EQ(served.load(), 20);
  DestroyWindow(mine);
}

TEST(WorkerThreadTest, AUiThreadJoiningAWorkerServesWhatTheWorkerSendsIt) {
  // The joiner owns the window; the worker, released once the join has begun, sets its text (which
  // runs on the window's thread) and sends to it. A plain join would wait for the worker while the
  // worker waits for the joiner.
  std::atomic<int> served{0};
  HWND mine = MakeWindow([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == kPing) return served.fetch_add(1) + 100;
    return DefWindowProc(h, msg, wp, lp);
  });
  ASSERT_NE(mine, nullptr);
  for (int i = 0; i < 20; ++i) {
    std::atomic<LRESULT> answer{0};
    base::Event joining;
    WorkerThread worker([&] {
      joining.Wait();
      SetWindowText(mine, "title " + std::to_string(i));
      answer = SendMessage(mine, kPing, 0, 0);
    });
    EXPECT_TRUE(worker.joinable());
    joining.Set();
    worker.join();
    EXPECT_FALSE(worker.joinable());
    EXPECT_EQ(answer.load(), 100 + i);
    EXPECT_EQ(GetWindowText(mine), "title " + std::to_string(i));
  }
  EXPECT_EQ(served.load(), 20);
  DestroyWindow(mine);
}

TEST(WorkerThreadTest, AJoinFromAThreadWithoutAQueueIsAPlainJoin) {
  std::atomic<bool> ran{false};
  std::atomic<bool> plain{false};
  std::thread outside([&] {
    WorkerThread worker([&] { ran = true; });
    worker.join();
    plain = !worker.joinable();
  });
  outside.join();
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(plain.load());
}

TEST(UiThreadTest, WindowsOfTheThreadGoWithIt) {
  std::atomic<HWND> made{nullptr};
  base::Event created;
  UiThread t;
  ASSERT_TRUE(t.Start([&] {
    made = MakeWindow([](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); });
    created.Set();
    RunLoop();
  }));
  created.Wait();
  ASSERT_TRUE(IsWindow(made.load()));
  EXPECT_FALSE(DestroyWindow(made.load()));  // not this thread's window
  t.PostQuit();
  t.Join();
  EXPECT_FALSE(IsWindow(made.load()));
  EXPECT_FALSE(t.PostQuit());
}

TEST(UiThreadTest, StartRefusesWhileAThreadIsHeld) {
  UiThread t;
  ASSERT_TRUE(t.Start(RunLoop));
  EXPECT_FALSE(t.Start(RunLoop));
  t.PostQuit();
  t.Join();
  EXPECT_TRUE(t.Start(RunLoop));
}  // the destructor asks the second thread to end and joins it

}  // namespace
