#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "tests/unit/platform/ui/ui_test_support.h"

namespace {

using namespace ui;
using uitest::MakeWindow;

constexpr UINT kAsk = WM_USER + 10;
constexpr UINT kAnswer = WM_USER + 11;
constexpr UINT kCrossAsk = WM_USER + 12;

// A UI thread that creates one window and runs its loop until WM_QUIT.
struct QueueUiThread {
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<DWORD> id{0};
  base::Event ready;
  std::thread thread;
  int exit_code = -1;

  void Start(uitest::Handler handler) {
    thread = std::thread([this, handler] {
      id = GetCurrentThreadId();
      hwnd = MakeWindow(handler, WS_OVERLAPPEDWINDOW);
      ready.Set();
      MSG m;
      while (GetMessage(&m) > 0) DispatchMessage(&m);
      exit_code = static_cast<int>(m.wParam);
    });
    ready.Wait();
  }
};

TEST(MessageQueueTest, TwoThreadsSendToEachOtherWhileEachWaits) {
  QueueUiThread a, b;
  std::atomic<HWND> other_of_a{nullptr}, other_of_b{nullptr};
  std::atomic<int> both_sending{0};
  auto handler = [](std::atomic<HWND>* other, std::atomic<int>* gate) {
    return [other, gate](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
      switch (msg) {
        case kAsk:  // answered by asking the other thread, which must call back into this one
          return SendMessage(other->load(), kAnswer, wp, 0) + 1;
        case kAnswer:
          return static_cast<LRESULT>(wp) * 10;
        case kCrossAsk: {
          // Both threads send at the same moment; each must serve the other's send while it waits.
          gate->fetch_add(1);
          while (gate->load() < 2) std::this_thread::yield();
          return SendMessage(other->load(), kAnswer, wp, 0);
        }
        default:
          return DefWindowProc(h, msg, wp, lp);
      }
    };
  };
  a.Start(handler(&other_of_a, &both_sending));
  b.Start(handler(&other_of_b, &both_sending));
  other_of_a = b.hwnd.load();
  other_of_b = a.hwnd.load();

  // From a third thread: A asks B, B's answer calls back into A while A is blocked in its send.
  EXPECT_EQ(SendMessage(a.hwnd, kAsk, 7, 0), 71);
  // A and B send to each other at once, each waiting on the other.
  std::atomic<LRESULT> ra{0}, rb{0};
  std::thread ta([&] { ra = SendMessage(a.hwnd, kCrossAsk, 3, 0); });
  std::thread tb([&] { rb = SendMessage(b.hwnd, kCrossAsk, 4, 0); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra.load(), 30);
  EXPECT_EQ(rb.load(), 40);

  // Quit ends each loop with its code.
  EXPECT_TRUE(PostThreadMessage(a.id, WM_QUIT, 9, 0));
  EXPECT_TRUE(PostMessage(b.hwnd, WM_CLOSE, 0, 0));
  a.thread.join();
  EXPECT_EQ(a.exit_code, 9);
  // B's window closes (DefWindowProc destroys it); B then quits through its thread queue.
  EXPECT_TRUE(PostThreadMessage(b.id, WM_QUIT, 5, 0));
  b.thread.join();
  EXPECT_EQ(b.exit_code, 5);
  // Both threads are gone: their windows went with them, and a send to one returns at once.
  EXPECT_FALSE(IsWindow(a.hwnd));
  EXPECT_EQ(SendMessage(a.hwnd, kAnswer, 1, 0), 0);
}

TEST(MessageQueueTest, PostThreadMessageFailsUntilTheThreadHasAQueue) {
  base::Event have_id, go_create, created;
  std::atomic<DWORD> id{0};
  std::atomic<UINT> got{0};
  std::thread t([&] {
    id = GetCurrentThreadId();
    have_id.Set();
    go_create.Wait();
    MSG m;
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue comes into being here
    created.Set();
    if (GetMessage(&m) > 0) got = m.message;
  });
  have_id.Wait();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessage(id, WM_USER + 1, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  go_create.Set();
  created.Wait();
  EXPECT_TRUE(PostThreadMessage(id, WM_USER + 1, 0, 0));
  t.join();
  EXPECT_EQ(got.load(), WM_USER + 1);
  // After the thread ended its queue is gone again.
  EXPECT_FALSE(PostThreadMessage(id, WM_USER + 1, 0, 0));
}

TEST(MessageQueueTest, TimersFireInDueOrderUnderTheFakeClock) {
  base::FakeClock clock;
  base::ScopedClockOverride use(clock);
  std::vector<UINT_PTR> fired;
  HWND h = MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_TIMER) fired.push_back(wp);
    return DefWindowProc(hwnd, msg, wp, lp);
  });
  ASSERT_TRUE(h);
  uitest::Pump();
  ASSERT_EQ(SetTimer(h, 5555, 9000, nullptr), 5555u);
  ASSERT_EQ(SetTimer(h, 6666, 60000, nullptr), 6666u);
  ASSERT_EQ(SetTimer(h, 8888, 6000, nullptr), 8888u);
  clock.Advance(5999);
  uitest::Pump();
  EXPECT_TRUE(fired.empty());
  clock.Advance(54001);  // now 60000: all three are due, each once
  uitest::Pump();
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{8888, 5555, 6666}));
  EXPECT_TRUE(KillTimer(h, 8888));
  EXPECT_FALSE(KillTimer(h, 8888));
  fired.clear();
  clock.Advance(9000);
  uitest::Pump();
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{5555}));
  // Resetting a timer restarts its period.
  SetTimer(h, 5555, 100, nullptr);
  fired.clear();
  clock.Advance(100);
  uitest::Pump();
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{5555}));
  DestroyWindow(h);
}

std::atomic<int> g_thread_timer_calls{0};
void CountTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_thread_timer_calls; }

TEST(MessageQueueTest, ThreadTimerCallsItsProcedure) {
  base::FakeClock clock;
  base::ScopedClockOverride use(clock);
  g_thread_timer_calls = 0;
  const UINT_PTR id = SetTimer(nullptr, 0, 1000, CountTimer);
  ASSERT_NE(id, 0u);
  clock.Advance(1000);
  uitest::Pump();
  EXPECT_EQ(g_thread_timer_calls.load(), 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST(MessageQueueTest, InvalidationsMergeIntoOnePaint) {
  std::vector<RECT> painted;
  HWND h = MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      painted.push_back(ps.rcPaint);
      EndPaint(hwnd, &ps);
      return 0;
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  });
  uitest::Pump();
  painted.clear();
  RECT a{10, 10, 20, 20}, b{50, 5, 60, 15}, c{30, 40, 35, 45};
  InvalidateRect(h, &a, false);
  InvalidateRect(h, &b, false);
  InvalidateRect(h, &c, true);
  uitest::Pump();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0], (RECT{10, 5, 60, 45}));
  EXPECT_EQ(uitest::Pump(), 0);  // validated: no further paint
  DestroyWindow(h);
}

// A window invalidated again by every paint (pictures arriving faster than it paints them) still
// lets its due timers through, one paint apart; a paint still goes before a timer due beside it.
TEST(MessageQueueTest, AWindowThatIsAlwaysInvalidDoesNotHoldItsTimersOff) {
  base::FakeClock clock;
  base::ScopedClockOverride use(clock);
  std::vector<UINT> order;
  bool again = false;
  HWND h = MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PAINT) {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      if (again) InvalidateRect(hwnd, nullptr, false);
    }
    if (msg == WM_PAINT || msg == WM_TIMER) order.push_back(msg);
    return msg == WM_PAINT ? 0 : DefWindowProc(hwnd, msg, wp, lp);
  });
  ASSERT_TRUE(h);
  uitest::Pump();
  ASSERT_EQ(SetTimer(h, 8888, 6000, nullptr), 8888u);
  again = true;
  InvalidateRect(h, nullptr, false);
  const auto take = [](int count) {
    MSG m;
    for (int i = 0; i < count && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessage(&m);
  };
  order.clear();
  take(5);
  ASSERT_EQ(order, (std::vector<UINT>(5, WM_PAINT)));
  order.clear();
  clock.Advance(6000);
  take(1);
  EXPECT_EQ(order, (std::vector<UINT>{WM_TIMER}));
  // Due again right after its own tick: the pending paint goes first, then the timer.
  order.clear();
  clock.Advance(6000);
  take(3);
  EXPECT_EQ(order, (std::vector<UINT>{WM_PAINT, WM_TIMER, WM_PAINT}));
  again = false;
  KillTimer(h, 8888);
  uitest::Pump();
  DestroyWindow(h);
}

TEST(MessageQueueTest, PostedMessagesComeBeforePaintAndQuitAfterPosted) {
  std::vector<UINT> order;
  HWND h = MakeWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PAINT || msg == WM_USER + 1) order.push_back(msg);
    return DefWindowProc(hwnd, msg, wp, lp);
  });
  uitest::Pump();
  order.clear();
  InvalidateRect(h, nullptr, false);
  PostMessage(h, WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  MSG m;
  std::vector<UINT> taken;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    taken.push_back(m.message);
    if (m.message == WM_QUIT) break;
    DispatchMessage(&m);
  }
  EXPECT_EQ(taken, (std::vector<UINT>{WM_USER + 1, WM_QUIT}));
  EXPECT_EQ(m.wParam, 3u);
  uitest::Pump();
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_PAINT}));
  DestroyWindow(h);
}

TEST(MessageQueueTest, RegisteredMessagesAreSharedByName) {
  const UINT a = RegisterWindowMessage("RodoveVavero.Viewer.FileTransferSendPacketMessage");
  const UINT b = RegisterWindowMessage("rodovevavero.viewer.filetransfersendpacketmessage");
  const UINT c = RegisterWindowMessage("Another");
  EXPECT_GE(a, kFirstRegisteredMessage);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  UINT from_thread = 0;
  std::thread([&] { from_thread = RegisterWindowMessage("RodoveVavero.Viewer.FileTransferSendPacketMessage"); }).join();
  EXPECT_EQ(from_thread, a);
}

TEST(MessageQueueTest, DestroyFromAnotherThreadFailsAndPostedDestroyEndsTheLoop) {
  // The monitor windows' owner deletes them from another thread: the destroy fails there, and the
  // WM_DESTROY it posts makes the window's procedure quit its loop.
  QueueUiThread t;
  t.Start([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(h, msg, wp, lp);
  });
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(t.hwnd));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(t.hwnd));
  EXPECT_TRUE(PostMessage(t.hwnd, WM_DESTROY, 0, 0));
  t.thread.join();
  EXPECT_EQ(t.exit_code, 0);
  EXPECT_FALSE(IsWindow(t.hwnd));
}

}  // namespace
