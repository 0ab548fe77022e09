#include "viewer/windows/multiple_windows_handler.h"

#include <chrono>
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

void MultipleWindowsHandler::Stop() {
  if (thread_.IsCurrent()) {
    stop_requested_ = true;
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
  std::vector<std::unique_ptr<WindowFrameHandler>> old;
  {
    std::lock_guard lock(list_mu_);
    old.swap(list_);
  }
  for (size_t i = 0; i < old.size(); ++i) {
    old[i].reset();
    base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Deleted monitor %d object.", static_cast<int>(i + 2));
  }
}

void MultipleWindowsHandler::Rebuild(MultiWindowLayout layout, std::function<void()> on_start) {
  Stop();
  LockServing();
  std::lock_guard control(control_mu_, std::adopt_lock);
  stop_requested_ = false;
  shown_ = layout;
  thread_.Start([this, layout = std::move(layout), on_start = std::move(on_start)]() mutable {
    ThreadBody(std::move(layout), std::move(on_start));
  });
}

void MultipleWindowsHandler::ThreadBody(MultiWindowLayout layout, std::function<void()> on_start) {
  base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Started MultipleWindowsHandlerThread : ThreadId : %d",
                 static_cast<int>(ui::GetCurrentThreadId()));
  if (on_start) on_start();
  const int n = std::min<int>(static_cast<int>(layout.monitors.size()), kMaxMultiWindowMonitors);
  base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Total no of monitors : %d", static_cast<int>(layout.monitors.size()));
  const ui::POINT offsets = VirtualScreenOffsets(layout.monitors);
  {
    std::lock_guard lock(list_mu_);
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
      std::lock_guard lock(list_mu_);
      list_.push_back(std::move(set));
    }
    base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Initialized Monitor : %d : Done", m);
  }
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
}

int MultipleWindowsHandler::Distribute(const AVFrame& picture, int host_monitor_count) {
  std::lock_guard lock(list_mu_);
  const int taking_part = std::min(host_monitor_count, kMaxMultiWindowMonitors);
  if (!MonitorCountMatches(list_.size(), taking_part)) {
    base::WriteLog(1,
                   "ALL_MONITOR_MULTIPLE_WINDOW : Missmatch in monitor count, Monitor objects : %d and total monitor "
                   "count : %d",
                   static_cast<int>(list_.size()), host_monitor_count);
    return 0;
  }
  for (auto& set : list_) {
    if (set && set->HasCodec())
      set->AllMonitorMultipleWindow(picture);
    else
      base::WriteLog(1, "ALL_MONITOR_MULTIPLE_WINDOW : Invalid monitor Object.");
  }
  return static_cast<int>(list_.size());
}

bool MultipleWindowsHandler::Shows(const MultiWindowLayout& layout) {
  LockServing();
  std::lock_guard control(control_mu_, std::adopt_lock);
  return thread_.joinable() && !stop_requested_.load() && shown_ == layout;
}

bool MultipleWindowsHandler::running() const { return thread_.joinable(); }

size_t MultipleWindowsHandler::count() const {
  std::lock_guard lock(list_mu_);
  return list_.size();
}

ui::POINT MultipleWindowsHandler::offsets() const {
  std::lock_guard lock(list_mu_);
  return offsets_;
}

std::vector<ui::HWND> MultipleWindowsHandler::Views() const {
  std::lock_guard lock(list_mu_);
  std::vector<ui::HWND> views;
  for (const auto& set : list_)
    if (set && set->view()) views.push_back(set->view());
  return views;
}

void MultipleWindowsHandler::ForEach(const std::function<void(WindowFrameHandler&)>& fn) const {
  std::lock_guard lock(list_mu_);
  for (const auto& set : list_)
    if (set) fn(*set);
}

}  // namespace viewer
