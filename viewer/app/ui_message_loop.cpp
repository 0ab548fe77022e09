#include "viewer/app/ui_message_loop.h"

#include "base/logger.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui.h"

namespace viewer {

std::vector<ui::ACCEL> ViewerAcceleratorTable(int id) {
  if (id != kViewerAcceleratorTableId) return {};
  const uint8_t ctrl_alt = ui::FVIRTKEY | ui::FCONTROL | ui::FALT;
  return {{ctrl_alt, static_cast<uint16_t>(ui::VK_RIGHT), 141}, {ctrl_alt, static_cast<uint16_t>(ui::VK_LEFT), 140}};
}

namespace {

// The top-level dialog whose window or control `h` is; none for any other window (the frame's keys
// belong to the remote computer).
ui::HWND ModelessDialogOf(ui::HWND h) {
  while (h && (ui::GetWindowLongPtr(h, ui::GWL_STYLE) & ui::WS_CHILD)) h = ui::GetParent(h);
  return h && ui::GetClassName(h) == ui::kDialogClass ? h : nullptr;
}

// Escape cancels a modeless dialog from whichever of its controls has the focus: without a window
// manager there is no close box, and this is the user's way out.
bool OfferEscapeToDialog(const ui::MSG& msg) {
  if (msg.message != ui::WM_KEYDOWN || msg.wParam != ui::VK_ESCAPE) return false;
  const ui::HWND dialog = ModelessDialogOf(msg.hwnd);
  if (!dialog) return false;
  ui::MSG to_dialog = msg;
  to_dialog.hwnd = dialog;
  return ui::IsDialogMessage(dialog, &to_dialog);
}

}  // namespace

UiMessageLoop::UiMessageLoop() : main_thread_(ui::GetCurrentThreadId()) {
  ui::MSG msg;
  ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_NOREMOVE);
}

UiMessageLoop::~UiMessageLoop() {
  if (accelerators_) ui::DestroyAcceleratorTable(accelerators_);
}

bool UiMessageLoop::LoadAccelerators() {
  const std::vector<ui::ACCEL> entries = ViewerAcceleratorTable(kViewerAcceleratorTableId);
  if (entries.empty()) return false;
  accelerators_ = ui::CreateAcceleratorTable(entries);
  return accelerators_ != nullptr;
}

void UiMessageLoop::PostQuit() { ui::PostQuitMessage(0); }

void UiMessageLoop::RequestClose() {
  // Whatever box is up, on this thread or another, would otherwise keep the close from running.
  ui::EndModalDialogsForStop();
  IViewerSession* session = session_.load();
  const ui::HWND frame = session ? session->FrameWindow() : nullptr;
  if (frame && ui::PostMessage(frame, ui::WM_CLOSE, 0, 0)) return;
  if (!ui::PostThreadMessage(main_thread_, ui::WM_QUIT, 0, 0)) WriteLog(0, "MAIN : cannot post quit to the main thread");
}

bool UiMessageLoop::QueryEndSession() {
  IViewerSession* session = session_.load();
  const ui::HWND frame = session ? session->FrameWindow() : nullptr;
  if (!frame || !ui::IsWindow(frame)) return true;
  return ui::SendMessage(frame, ui::WM_QUERYENDSESSION, 0, 0) != 0;
}

void UiMessageLoop::NotifySessionLock(bool locked) {
  IViewerSession* session = session_.load();
  const ui::HWND frame = session ? session->FrameWindow() : nullptr;
  if (frame) ui::PostMessage(frame, ui::WM_WTSSESSION_CHANGE, locked ? 7 : 8, 0);
}

void UiMessageLoop::Run(IViewerSession* session) {
  ui::MSG msg;
  for (;;) {
    const int got = ui::GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) break;
    if (got < 0) continue;
    if (session && accelerators_ && ui::TranslateAccelerator(session->FrameWindow(), accelerators_, &msg)) continue;
    if (OfferEscapeToDialog(msg)) continue;
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

}  // namespace viewer
