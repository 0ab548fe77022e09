#pragma once
// The "File Transfer Eventlog" window (dialog 103) the host shows while the viewer transfers files:
// one time-stamped line per event, and a button that stops the transfer until the viewer closes it,
// after which it closes the window. The window lives on a thread of its own; the receiver's calls are
// carried over to that thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "host/app/host_interfaces.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resource_table.h"

#include "common/filetransfer/file_transfer_message.h"

namespace host {

inline constexpr int kFileTransferLogDialog = 103;
inline constexpr int kFileTransferLogText = 1007;
inline constexpr int kFileTransferLogButton = 1006;
inline constexpr char kStopFileTransferText[] = "Stop File Transfer";
inline constexpr char kCloseText[] = "Close";
inline constexpr size_t kFileTransferLogCapacity = 16383;

ui::DialogTemplate FileTransferLogTemplate();

// The stop button's message to the viewer: content type 2, parameter 12, size 0, and a length of 1
// with no byte behind it (the viewer reads the announced length without a body).
filetransfer::Message FileTransferStopMessage();

class FTEventLogDialog final : public IFileTransferLog {
 public:
  // `send_stop` writes the stop message to the viewer (under the service link's send lock).
  explicit FTEventLogDialog(std::function<void()> send_stop);
  ~FTEventLogDialog() override;  // closes the window and joins its thread
  FTEventLogDialog(const FTEventLogDialog&) = delete;
  FTEventLogDialog& operator=(const FTEventLogDialog&) = delete;

  // The window's small icon: icon `id` of `module`, given before the window first opens.
  void SetSmallIcon(uint32_t id, const ui::ResourceTable* module) {
    icon_id_ = id;
    icon_module_ = module;
  }

  // ---- IFileTransferLog (the receiver's thread) ----
  bool IsShown() override { return running_; }
  // Opens the window (its thread) and returns once it exists.
  void Show() override { StartDialogThread(nullptr, nullptr); }
  void StartDialogThread(void* instance, ui::HWND parent);
  void SetStopState() override;
  void SetCloseState() override;
  void AppendLogLine(const std::string& text, uint32_t colour) override;

  // The window, for tests; null while it is not open.
  ui::HWND hwnd() const { return hwnd_; }
  std::string text() const;

  static ui::INT_PTR DialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  // The character format of the log's selection.
  static void SetCharFormat(ui::HWND log, bool bold, bool italic, int height, const char* face, ui::COLORREF colour);

 private:
  void DialogThread();
  // Runs `fn` on the window's thread and waits for it; nothing when the window is not open.
  void OnWindowThread(const std::function<void()>& fn);
  void Append(const std::string& text, ui::COLORREF colour);  // the window's thread
  void SetButton(bool stop);              // the window's thread
  void OnButton();                        // the window's thread

  std::function<void()> send_stop_;
  uint32_t icon_id_ = 0;
  const ui::ResourceTable* icon_module_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<ui::HWND> hwnd_{nullptr};
  bool close_enabled_ = false;  // the window's thread
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  // The lines shown, each with its stamp's colour, so a log cut to fit is drawn again as it was.
  struct Line {
    std::string stamp, body;
    ui::COLORREF colour = 0;
  };
  std::deque<Line> lines_;  // the window's thread writes, under mu_
  size_t log_size_ = 0;
  std::thread thread_;
};

}  // namespace host
