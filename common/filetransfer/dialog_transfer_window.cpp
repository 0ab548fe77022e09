#include "common/filetransfer/dialog_transfer_window.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/message_box.h"
#include "platform/ui/ui.h"

namespace filetransfer {
namespace {

ui::UINT RunMessage() {
  static const ui::UINT m = ui::RegisterWindowMessage("RodoveVavero.Viewer.FileTransferSendPacketMessage");
  return m;
}

}  // namespace

void DialogTransferWindow::Attach(ui::HWND dialog, FileTransfer* engine) {
  engine_ = engine;
  hwnd_ = dialog;
}

void DialogTransferWindow::EndDialog() {
  if (ui::HWND h = hwnd_.load()) ui::EndDialog(h, 0);
}

void DialogTransferWindow::ShowMessageBox(const std::string& text) {
  ui::MessageBox(hwnd_.load(), text, "Ruvazi Reviva Vidari", ui::MB_OK | ui::MB_ICONINFORMATION | ui::MB_TOPMOST);
}

void DialogTransferWindow::SetRestored(bool restored) {
  ui::HWND h = hwnd_.load();
  if (!h) return;
  ui::ShowWindow(h, restored ? ui::SW_RESTORE : ui::SW_MINIMIZE);
  ui::SetForegroundWindow(h);
  // Put on top, over whatever came up while it was minimised.
  if (restored)
    ui::SetWindowPos(h, ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOMOVE);
}

bool DialogTransferWindow::PumpMessages() {
  ui::MSG m;
  bool open = true;
  while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
    if (m.message == ui::WM_CLOSE) open = false;
    if (m.message == ui::WM_QUIT) {
      // Put back for the loop that owns the thread, which ends on it.
      ui::PostQuitMessage(static_cast<int>(m.wParam));
      return false;
    }
    if (behaviour_.translate_keys) ui::TranslateMessage(&m);
    ui::DispatchMessage(&m);
  }
  return open;
}

void DialogTransferWindow::RunOnWindowThread(const std::function<void()>& fn) {
  ui::HWND h = hwnd_.load();
  // A window that has ended takes nothing more, as a message sent to a destroyed window.
  if (!h || !ui::IsWindow(h)) return;
  ui::SendMessage(h, RunMessage(), 0, reinterpret_cast<ui::LPARAM>(&fn));
}

bool RunHandedOverWork(ui::UINT msg, ui::LPARAM lp) {
  if (msg != RunMessage()) return false;
  if (lp) (*reinterpret_cast<const std::function<void()>*>(lp))();
  return true;
}

void FillProgressShare(ui::HDC dc, const ui::RECT& area, int pos, int range) {
  if (range <= 0) return;
  ui::RECT done = area;
  done.right = area.left + static_cast<int>(static_cast<int64_t>(area.right - area.left) * std::min(pos, range) / range);
  ui::FillRect(dc, done, ui::RGB(6, 176, 37));
}

}  // namespace filetransfer
