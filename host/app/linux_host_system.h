#pragma once
// The host computer's system facilities the receiver uses, on Linux: the host display's clipboard, the
// session lock through logind, helper programs started from absolute paths. X has no secure attention
// sequence and one desktop per display.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/app/host_interfaces.h"
#include "platform/ui/clipboard.h"

namespace host {

class LinuxHostSystem final : public IHostSystem {
 public:
  // `open_clipboard` opens the host display's clipboard, at the first text placed: most sessions never
  // place one, and an open clipboard holds a display connection and a thread. Opened once; null: the
  // viewer's text is not placed.
  explicit LinuxHostSystem(std::function<std::unique_ptr<ui::Clipboard>()> open_clipboard);

  // An empty text empties the clipboard.
  bool SetClipboardText(const std::string& text) override;
  void LockWorkStation() override;
  void SendSecureAttention() override;
  // `arguments` are split at blanks into the argument vector; nothing goes through a shell.
  bool LaunchHelper(const std::string& program, const std::string& arguments) override;
  std::string InputDesktopName() override;
  int DesktopWindowHeight() override;

 private:
  std::mutex mu_;  // the receiver and the shutdown set the clipboard from their own threads
  std::function<std::unique_ptr<ui::Clipboard>()> open_clipboard_;
  std::unique_ptr<ui::Clipboard> clipboard_;
};

}  // namespace host
