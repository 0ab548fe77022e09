#include "host/services/ft_event_log_dialog.h"

#include "platform/ui/image_resources.h"

#include <algorithm>
#include <ctime>

#include "base/logger.h"
#include "platform/ui/gdi.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/ui.h"

namespace host {
namespace {

constexpr ui::COLORREF kBackground = 16380649;  // red 233, green 242, blue 249
constexpr ui::COLORREF kAbortedColour = 16711680;  // blue
constexpr ui::COLORREF kTextColour = 0;            // black
constexpr int kLineHeightTwips = 117;

void Insert(ui::HWND log, const std::string& text, ui::COLORREF colour) {
  ui::SendMessage(log, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
  FTEventLogDialog::SetCharFormat(log, false, false, kLineHeightTwips, "MS Sans Serif", colour);
  ui::SendMessage(log, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(text.c_str()));
}


ui::UINT RunMessage() {
  static const ui::UINT m = ui::RegisterWindowMessage("Zovizuvo.Host.FileTransferLogRun");
  return m;
}

}  // namespace

ui::DialogTemplate FileTransferLogTemplate() {
  ui::DialogTemplate t;
  t.style = ui::DS_SETFONT | ui::DS_MODALFRAME | ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_MINIMIZEBOX;
  t.cx = 221;
  t.cy = 193;
  t.title = "File Transfer Eventlog";
  t.point_size = 8;
  t.font_face = "MS Shell Dlg";
  ui::DialogItemTemplate log;
  log.window_class = ui::kRichEditClass;
  log.style = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_READONLY;
  log.x = 7, log.y = 7, log.cx = 207, log.cy = 158;
  log.id = kFileTransferLogText;
  ui::DialogItemTemplate button;
  button.class_ordinal = 0x80;  // button
  button.style = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::BS_PUSHBUTTON;
  button.x = 76, button.y = 172, button.cx = 73, button.cy = 14;
  button.id = kFileTransferLogButton;
  button.text = kStopFileTransferText;
  t.items = {log, button};
  return t;
}

filetransfer::Message FileTransferStopMessage() {
  filetransfer::Message m = filetransfer::MakeMessage(2, 12, 0);
  m.header.length = 1;
  return m;
}

void FTEventLogDialog::SetCharFormat(ui::HWND log, bool bold, bool italic, int height, const char* face,
                                     ui::COLORREF colour) {
  ui::SetSelectionCharFormat(log, bold, italic, height, face, colour);
}

FTEventLogDialog::FTEventLogDialog(std::function<void()> send_stop) : send_stop_(std::move(send_stop)) {}

FTEventLogDialog::~FTEventLogDialog() {
  if (ui::HWND h = hwnd_) ui::PostMessage(h, RunMessage(), 1, 0);  // 1: end the dialog
  if (thread_.joinable()) thread_.join();
}

void FTEventLogDialog::StartDialogThread(void*, ui::HWND) {
  if (running_.exchange(true)) return;
  if (thread_.joinable()) thread_.join();  // a window closed before
  {
    std::lock_guard<std::mutex> lock(mu_);
    started_ = false;
    lines_.clear();
    log_size_ = 0;
  }
  thread_ = std::thread([this] { DialogThread(); });
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return started_; });
}

void FTEventLogDialog::DialogThread() {
  ui::RegisterDialogClasses();
  ui::RegisterRichEditClass();
  const ui::INT_PTR r =
      ui::DialogBoxIndirectParam(nullptr, FileTransferLogTemplate(), nullptr, DialogProc, reinterpret_cast<ui::LPARAM>(this));
  if (r < 0) WriteLog(0, "ZAV : FT : the file-transfer log window could not be opened");
  hwnd_ = nullptr;
  running_ = false;
  std::lock_guard<std::mutex> lock(mu_);
  started_ = true;  // also when the window could not be made: Show must not wait for ever
  cv_.notify_all();
}

void FTEventLogDialog::OnWindowThread(const std::function<void()>& fn) {
  if (ui::HWND h = hwnd_) ui::SendMessage(h, RunMessage(), 0, reinterpret_cast<ui::LPARAM>(&fn));
}

void FTEventLogDialog::SetStopState() { OnWindowThread([this] { SetButton(true); }); }
void FTEventLogDialog::SetCloseState() { OnWindowThread([this] { SetButton(false); }); }
void FTEventLogDialog::AppendLogLine(const std::string& text, uint32_t colour) {
  OnWindowThread([this, &text, colour] { Append(text, colour); });
}

std::string FTEventLogDialog::text() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::string all;
  all.reserve(log_size_);
  for (const Line& l : lines_) all += l.stamp + l.body;
  return all;
}

void FTEventLogDialog::SetButton(bool stop) {
  close_enabled_ = !stop;
  ui::SetDlgItemText(hwnd_, kFileTransferLogButton, stop ? kStopFileTransferText : kCloseText);
}

void FTEventLogDialog::Append(const std::string& text, ui::COLORREF colour) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "<%02d:%02d>: ", local.tm_hour, local.tm_min);
  Line line{stamp, text.empty() ? std::string() : text.substr(0, kFileTransferLogCapacity) + "\n", colour};
  std::deque<Line> kept;
  {
    std::lock_guard<std::mutex> lock(mu_);
    log_size_ += line.stamp.size() + line.body.size();
    lines_.push_back(line);
    // The oldest lines go first when the log outgrows the control's buffer: a quarter of it at a time,
    // as the window then lays out what is kept again.
    if (log_size_ > kFileTransferLogCapacity) {
      const size_t keep = kFileTransferLogCapacity * 3 / 4;
      while (lines_.size() > 1 && log_size_ > keep) {
        log_size_ -= lines_.front().stamp.size() + lines_.front().body.size();
        lines_.pop_front();
      }
      kept = lines_;
    }
  }
  const ui::HWND log = ui::GetDlgItem(hwnd_, kFileTransferLogText);
  auto draw = [&](const Line& l) {
    Insert(log, l.stamp, l.colour);
    if (!l.body.empty()) Insert(log, l.body, kTextColour);
  };
  if (kept.empty()) {
    draw(line);
  } else {
    ui::SendMessage(log, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(""));
    for (const Line& l : kept) draw(l);
  }
  ui::SendMessage(log, ui::WM_VSCROLL, ui::SB_BOTTOM, 0);
}

void FTEventLogDialog::OnButton() {
  const std::string label = ui::GetDlgItemText(hwnd_, kFileTransferLogButton).substr(0, 25);
  if (label == kStopFileTransferText) {
    WriteLog(0, "ZAV : FT : stopped by the host's user");
    if (send_stop_) send_stop_();
    Append("File Transfer has been aborted.", kAbortedColour);
    return;
  }
  running_ = false;
  ui::EndDialog(hwnd_, 0);
}

ui::INT_PTR FTEventLogDialog::DialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp) {
  auto* self = reinterpret_cast<FTEventLogDialog*>(ui::GetWindowLongPtr(h, ui::GWLP_USERDATA));
  if (msg == RunMessage()) {
    if (wp == 1) {
      ui::EndDialog(h, 0);
    } else if (lp) {
      (*reinterpret_cast<const std::function<void()>*>(lp))();
    }
    return 1;
  }
  switch (msg) {
    case ui::WM_INITDIALOG: {
      self = reinterpret_cast<FTEventLogDialog*>(lp);
      ui::SetWindowLongPtr(h, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(self));
      ui::RECT r;
      ui::GetWindowRect(h, &r);
      const int x = ui::GetSystemMetrics(ui::SM_CXSCREEN) / 2 - r.Width() / 2;
      const int y = ui::GetSystemMetrics(ui::SM_CYSCREEN) / 2 - r.Height() / 2 - 30;
      ui::SetWindowPos(h, nullptr, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
      if (self->icon_module_)
        if (ui::HICON icon = ui::LoadIconResource(self->icon_id_, *self->icon_module_))
          ui::SendMessage(h, ui::WM_SETICON, ui::ICON_SMALL, reinterpret_cast<ui::LPARAM>(icon));
      self->close_enabled_ = false;
      self->hwnd_ = h;
      {
        std::lock_guard<std::mutex> lock(self->mu_);
        self->started_ = true;
      }
      self->cv_.notify_all();
      return 1;
    }
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      ui::HDC dc = ui::BeginPaint(h, &ps);
      ui::FillRect(dc, ui::RECT{0, 0, 1024, 1024}, kBackground);
      ui::EndPaint(h, &ps);
      return 1;
    }
    case ui::WM_COMMAND:
      if (self && ui::LOWORD(wp) == kFileTransferLogButton) self->OnButton();
      return 1;
    case ui::WM_CLOSE:
      // Only once the viewer has closed its side.
      if (self && self->close_enabled_) {
        self->running_ = false;
        ui::EndDialog(h, 0);
      }
      return 1;
    default:
      return 0;
  }
}

}  // namespace host
