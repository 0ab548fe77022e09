#include "viewer/commands/zav_admin_pop_up.h"

#include "base/clock.h"
#include "base/logger.h"
#include "platform/ui/dialog_template_parser.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "viewer/commands/about_box.h"

namespace viewer {

constexpr int64_t kConnectionLostTimeoutMs = 120'000;

ui::INT_PTR ConnectionLostDlgProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  using namespace ui;
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtr(hwnd, GWLP_USERDATA, lParam);
      CenterInParent(hwnd);
      if (auto* popup = reinterpret_cast<ZAVAdminPopUp*>(lParam)) popup->window_.store(hwnd);
      SetProgramSmallIcon(hwnd);
      base::WriteLog(1, "ZAVAdminPopUp::WM_INITDIALOG is called");
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(dc, client, RGB(255, 255, 255));
      SetBkMode(dc, TRANSPARENT);
      EndPaint(hwnd, &ps);
      return 1;
    }
    case WM_CLOSE:
      PostMessage(GetParent(hwnd), WM_COMMAND, kCmdEndSessionFromPopup, 0);
      base::WriteLog(1, "ZAVAdminPopUp::WM_CLOSE is called");
      return 1;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        PostMessage(GetParent(hwnd), WM_COMMAND, kCmdEndSessionFromPopup, 0);
        return 1;
      }
      return 0;
    case WM_USER:  // the session's close, handed to the dialog's own thread
      EndDialog(hwnd, 0);
      return 1;
  }
  return 0;
}

ui::DialogTemplate ConnectionLostTemplate(const std::optional<std::vector<uint8_t>>& library_template) {
  using namespace ui;
  if (library_template) {
    if (auto parsed = ParseDialogTemplate(*library_template)) return *parsed;
    base::WriteLog(0, "ZAVAdminPopUp : dialog %d of the language library is not a dialog template; the English one is used",
                   kConnectionLostDialogId);
  }
  DialogTemplate t;
  t.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.cx = 171, t.cy = 88;
  t.title = "Zovizuvo Remote";
  auto item = [](uint16_t cls, DWORD style, int16_t x, int16_t y, int16_t cx, int16_t cy, uint32_t id, const char* s) {
    DialogItemTemplate i;
    i.class_ordinal = cls;
    i.style = WS_CHILD | WS_VISIBLE | style;
    i.x = x, i.y = y, i.cx = cx, i.cy = cy, i.id = id, i.text = s;
    return i;
  };
  t.items = {item(0x80, BS_DEFPUSHBUTTON, 60, 64, 50, 14, IDOK, "OK"),
             item(0x82, SS_CENTER, 10, 16, 151, 10, 0xFFFF, "Connection Lost"),
             item(0x82, SS_CENTER, 10, 34, 151, 10, 0xFFFF, "Please try again")};
  return t;
}

ui::INT_PTR ShowConnectionLostDialog(ZAVAdminPopUp& popup, void* instance, ui::HWND owner) {
  const ui::INT_PTR r = ui::DialogBoxIndirectParam(instance, ConnectionLostTemplate(LanguageDialogTemplate(kConnectionLostDialogId)),
                                                   owner, ConnectionLostDlgProc,
                                                   reinterpret_cast<ui::LPARAM>(&popup));
  ui::HWND expected = popup.window();
  popup.window_.compare_exchange_strong(expected, nullptr);
  return r;
}

ZAVAdminPopUp::~ZAVAdminPopUp() { StopTimeout(); }

void ZAVAdminPopUp::CloseConnectionLostDialog() {
  ui::HWND w = window_.load();
  if (!w) return;
  base::WriteLog(1, "ZAVAdminPopUp::CloseConnectionLostDialog is called");
  // Only the dialog's thread may end it; other threads (the time-out, the session) post the request.
  ui::PostMessage(w, ui::WM_USER, 0, 0);
}

bool ZAVAdminPopUp::StartTimeoutThread(std::function<void()> end_session) {
  std::lock_guard<std::mutex> lock(mu_);
  if (timeout_.joinable()) {
    base::WriteLog(1, "ConnectionLostDialogAfterTwoMinTimeoutThread already running");
    return false;
  }
  stop_ = false;
  timeout_ = std::thread([this, end_session = std::move(end_session)] {
    base::WriteLog(1, "2 min timeout thread running");
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (base::GetClock().WaitFor(cv_, lock, kConnectionLostTimeoutMs, [this] { return stop_; })) return;
    }
    base::WriteLog(1, "2 min timeout so closing viewer");
    CloseConnectionLostDialog();
    if (end_session) end_session();
  });
  return true;
}

void ZAVAdminPopUp::StopTimeout() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    t = std::move(timeout_);
  }
  cv_.notify_all();
  if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  else if (t.joinable()) t.detach();
}

}  // namespace viewer
