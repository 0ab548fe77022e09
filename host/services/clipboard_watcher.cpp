#include "host/services/clipboard_watcher.h"

#include <algorithm>

#include "base/logger.h"

namespace host {

std::unique_ptr<ClipboardWatcher> ClipboardWatcher::Start(std::unique_ptr<ui::Clipboard> clipboard,
                                                          int copy_paste_mode, ClipboardWatcherDeps deps) {
  if (!clipboard) return nullptr;
  return std::unique_ptr<ClipboardWatcher>(
      new ClipboardWatcher(std::move(clipboard), copy_paste_mode >= 3, std::move(deps)));
}

ClipboardWatcher::ClipboardWatcher(std::unique_ptr<ui::Clipboard> clipboard, bool new_approach,
                                   ClipboardWatcherDeps deps)
    : new_approach_(new_approach), deps_(std::move(deps)), clipboard_(std::move(clipboard)) {
  const bool notified = clipboard_->HearsOwnerChanges();
  WriteLog(0, notified ? "ZAV : Clipboard : Handling clipboard using AddClipboardFormatListener"
                       : "ZAV : Clipboard : Handling clipboard in XP Style");
  if (new_approach_ || !notified) {
    WriteLog(0, "CLIPBOARD_COPYPASTE : CopyPaste working with new approach : %d", new_approach_ ? 1 : 0);
    // Polling stands for the viewer chain, which is joined whatever the mode.
    if (!notified) {
      clipboard_->SetChangeHandler([this] { OnChange(false); });
      listening_ = true;
    }
    return;
  }
  clipboard_->SetChangeHandler([this] { OnChange(true); });
  listening_ = true;
  WriteLog(0, "CLIPBOARD_COPYPASTE : CopyPaste working with old approach : %d", new_approach_ ? 1 : 0);
}

ClipboardWatcher::~ClipboardWatcher() {
  if (clipboard_) clipboard_->SetChangeHandler(nullptr);
}

void ClipboardWatcher::OnChange(bool log_update) {
  if (log_update) WriteLog(0, "DEBUG_LOG : WM_CLIPBOARDUPDATE called");
  if (g_clipboardWatcherSkip.exchange(false)) return;
  const std::vector<ui::ClipFormat> formats = clipboard_->Formats();
  if (std::find(formats.begin(), formats.end(), ui::ClipFormat::kText) == formats.end()) return;
  if (deps_.take_set_by_viewer && deps_.take_set_by_viewer()) return;
  std::vector<uint8_t> bytes;
  if (!clipboard_->Read(ui::ClipFormat::kText, bytes)) return;
  if (deps_.store_outgoing_text) deps_.store_outgoing_text(std::string(bytes.begin(), bytes.end()));
  if (deps_.clear_viewer_text_on_clipboard) deps_.clear_viewer_text_on_clipboard();
}

}  // namespace host
