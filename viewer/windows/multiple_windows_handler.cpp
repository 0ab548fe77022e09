#include "viewer/windows/multiple_windows_handler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "base/logger.h"
#include "platform/ui/ui.h"

namespace viewer {

MultipleWindowsHandler::MultipleWindowsHandler(IMonitorWindowHost& host) : host_(host) {}

MultipleWindowsHandler::~MultipleWindowsHandler() { Stop(); }

void MultipleWindowsHandler::LockServing() {
  // A UI thread waiting here keeps serving what the monitor thread sends it, or a Stop running on the
  // listener thread could wait for the monitor thread while that waits for this one.
  while (!control_mu_.try_lock()) {
    ui::ServeSentMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void MultipleWindowsHandler::Stop(bool log_deletes) {
  if (thread_.IsCurrent()) {
    stop_requested_ = true;
    free_on_exit_ = log_deletes ? 1 : 0;
    ui::PostQuitMessage(0);
    return;
  }
  LockServing();
  std::lock_guard control(control_mu_, std::adopt_lock);
  stop_requested_ = true;
  if (thread_.joinable()) {
    const ui::DWORD id = thread_.id();
    if (thread_.PostQuit())
      base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : sent PostThreadMessage : ThreadID : %d.", static_cast<int>(id));
    else
      base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : PostThreadMessage failed, err=%lu : ThreadID : %d.", static_cast<unsigned long>(ui::ERROR_INVALID_THREAD_ID),
                     static_cast<int>(id));
    thread_.Join();
  }
  FreeSets(log_deletes);
}

void MultipleWindowsHandler::FreeSets(bool log_deletes) {
  std::vector<std::unique_ptr<WindowFrameHandler>> old;
  {
    std::lock_guard lock(WindowFrameList::Instance().mutex());
    old.swap(WindowFrameList::Instance().frames());
  }
  for (size_t i = 0; i < old.size(); ++i) {
    old[i].reset();
    if (log_deletes) base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Deleted monitor %d object.", static_cast<int>(i + 2));
  }
}

void MultipleWindowsHandler::Rebuild(MultiWindowLayout layout, std::function<bool()> on_start) {
  Stop();
  LockServing();
  std::lock_guard control(control_mu_, std::adopt_lock);
  stop_requested_ = false;
  shown_ = layout;
  free_on_exit_ = -1;
  thread_.Start([this, layout = std::move(layout), on_start = std::move(on_start)]() mutable {
    ThreadBody(std::move(layout), std::move(on_start));
  });
}

void MultipleWindowsHandler::ThreadBody(MultiWindowLayout layout, std::function<bool()> on_start) {
  base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Started MultipleWindowsHandlerThread : ThreadId : %d",
                 static_cast<int>(ui::GetCurrentThreadId()));
  const bool frame_placed = on_start ? on_start() : false;
  const int n = std::min<int>(static_cast<int>(layout.monitors.size()), kMaxMultiWindowMonitors);
  base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Total no of monitors : %d", static_cast<int>(layout.monitors.size()));
  const ui::POINT offsets = VirtualScreenOffsets(layout.monitors);
  {
    std::lock_guard lock(WindowFrameList::Instance().mutex());
    offsets_ = offsets;
  }
  base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Offset of X : %d,  Offset of Y : %d", offsets.x, offsets.y);
  for (int m = 2; m <= n && !stop_requested_.load(); ++m) {
    base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Initialize object for monitor : %d : Start.", m);
    auto set = std::make_unique<WindowFrameHandler>(host_, layout.host_desc, m, layout.monitors[m - 1],
                                                    layout.shift_left, layout.shift_top, offsets);
    set->SetSiblings([this] { return Views(); });
    set->SetStopping([this] { return stop_requested_.load(); });
    set->CreateMonitorWindows();
    {
      std::lock_guard lock(WindowFrameList::Instance().mutex());
      WindowFrameList::Instance().frames().push_back(std::move(set));
    }
    base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Initialized Monitor : %d : Done", m);
  }
  if (!stop_requested_.load()) ArrangeUnplaced(frame_placed);
  if (!stop_requested_.load()) {
    const MonitorWindowPolicy policy = host_.WindowPolicy();
    const MonitorMenuPlan plan = PlanMonitorPolicies(policy);
    if (policy.session_recording == "0") host_.DisallowRecording();
    if (!plan.changes.empty()) ForEach([&](WindowFrameHandler& w) { w.ApplyMenuPlan(plan); });
  }
  ui::MSG msg;
  while (ui::GetMessage(&msg) > 0) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
  base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Loop Exit.");
  // Asked to stop by one of its own windows: the sets go here, with their windows on their own thread.
  if (const int log = free_on_exit_.exchange(-1); log >= 0) FreeSets(log == 1);
}

void MultipleWindowsHandler::ArrangeUnplaced(bool frame_placed) {
  ui::HWND session = host_.SessionFrame();
  if (!session) return;
  ui::RECT first{};
  ui::GetWindowRect(session, &first);
  ui::MONITORINFO mi;
  if (!ui::GetMonitorInfo(ui::MonitorFromWindow(session, ui::MONITOR_DEFAULTTONEAREST), &mi)) return;
  std::vector<ui::HWND> frames;
  std::vector<ui::POINT> sizes;
  bool all_free = true;
  {
    std::lock_guard lock(WindowFrameList::Instance().mutex());
    for (auto& set : WindowFrameList::Instance().frames()) {
      if (!set || !set->frame()) continue;
      if (set->placement_restored()) {
        all_free = false;
        continue;
      }
      ui::RECT r{};
      ui::GetWindowRect(set->frame(), &r);
      frames.push_back(set->frame());
      sizes.push_back({r.right - r.left, r.bottom - r.top});
    }
  }
  if (frames.empty() || ui::IsZoomed(session)) return;
  const std::vector<ui::POINT> at = ArrangeMonitorWindows(first, !frame_placed && all_free, sizes, mi.rcWork);
  if (at[0].x != first.left || at[0].y != first.top)
    ui::SetWindowPos(session, nullptr, at[0].x, at[0].y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
  for (size_t i = 0; i < frames.size(); ++i)
    ui::SetWindowPos(frames[i], nullptr, at[i + 1].x, at[i + 1].y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
  base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : %d window(s) placed beside the session window.",
                 static_cast<int>(frames.size()));
}

int MultipleWindowsHandler::Distribute(const AVFrame& picture, int host_monitor_count, bool release_pictures) {
  try {
    std::lock_guard lock(WindowFrameList::Instance().mutex());
    const int taking_part = std::min(host_monitor_count, kMaxMultiWindowMonitors);
    if (!MonitorCountMatches(WindowFrameList::Instance().frames().size(), taking_part)) {
      base::WriteLog(1,
                     "ALL_MONITOR_MULTIPLE_WINDOW : Missmatch in monitor count, Monitor objects : %d and total monitor "
                     "count : %d",
                     static_cast<int>(WindowFrameList::Instance().frames().size()), host_monitor_count);
      return 0;
    }
    for (auto& set : WindowFrameList::Instance().frames()) {
      if (set && set->HasCodec()) {
        set->AllMonitorMultipleWindow(picture);
        if (release_pictures) set->ReleaseFrame();
      } else
        base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Invalid monitor Object.");
    }
    return static_cast<int>(WindowFrameList::Instance().frames().size());
  } catch (const std::exception& e) {
    base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Exception : error: %s", e.what());
  }
  return 0;
}

bool MultipleWindowsHandler::Shows(const MultiWindowLayout& layout) {
  LockServing();
  std::lock_guard control(control_mu_, std::adopt_lock);
  return thread_.joinable() && !stop_requested_.load() && shown_ == layout;
}

bool MultipleWindowsHandler::running() const { return thread_.joinable(); }

size_t MultipleWindowsHandler::count() const {
  std::lock_guard lock(WindowFrameList::Instance().mutex());
  return WindowFrameList::Instance().frames().size();
}

ui::POINT MultipleWindowsHandler::offsets() const {
  std::lock_guard lock(WindowFrameList::Instance().mutex());
  return offsets_;
}

std::vector<ui::HWND> MultipleWindowsHandler::Views() const {
  std::lock_guard lock(WindowFrameList::Instance().mutex());
  std::vector<ui::HWND> views;
  for (const auto& set : WindowFrameList::Instance().frames())
    if (set && set->view()) views.push_back(set->view());
  return views;
}

void MultipleWindowsHandler::ForEach(const std::function<void(WindowFrameHandler&)>& fn) const {
  std::lock_guard lock(WindowFrameList::Instance().mutex());
  for (const auto& set : WindowFrameList::Instance().frames())
    if (set) fn(*set);
}

}  // namespace viewer
