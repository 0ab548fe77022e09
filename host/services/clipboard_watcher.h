#pragma once
// Notices text copied on the host and hands it to the sender for the viewer's clipboard (message 111).
// The text the receiver itself put on the clipboard for the viewer is not sent back: the receiver
// raises a flag just before it sets the clipboard, and the watcher swallows the one change that follows.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/clipboard.h"

namespace host {

// Process-wide: while set, the watcher lets the next clipboard change pass unsent and clears it (a paste
// of files copied on the viewer is pending). A copied file's arrival (message 35) clears it.
inline std::atomic<bool> g_clipboardWatcherSkip{false};

struct ClipboardWatcherDeps {
  // Clears the receiver's set-by-viewer flag; true when it was set.
  std::function<bool()> take_set_by_viewer;
  // The host's own text replaced the viewer's on the clipboard.
  std::function<void()> clear_viewer_text_on_clipboard;
  // Stores the text for the sender's next pass.
  std::function<void(std::string)> store_outgoing_text;
};

class ClipboardWatcher {
 public:
  // Watches `clipboard` for the rest of the watcher's life. From copy-paste mode 3 on the session
  // service owns the host clipboard, so a clipboard that tells of owner changes is not listened to;
  // one found only by polling always is (the older way watched every change whatever the mode).
  static std::unique_ptr<ClipboardWatcher> Start(std::unique_ptr<ui::Clipboard> clipboard, int copy_paste_mode,
                                                 ClipboardWatcherDeps deps);
  ~ClipboardWatcher();
  ClipboardWatcher(const ClipboardWatcher&) = delete;
  ClipboardWatcher& operator=(const ClipboardWatcher&) = delete;

  bool new_approach() const { return new_approach_; }
  bool listening() const { return listening_; }

 private:
  ClipboardWatcher(std::unique_ptr<ui::Clipboard> clipboard, bool new_approach, ClipboardWatcherDeps deps);
  void OnChange(bool log_update);

  const bool new_approach_;
  bool listening_ = false;
  ClipboardWatcherDeps deps_;
  // Last, so it goes first: its thread, which runs OnChange, ends before the rest.
  std::unique_ptr<ui::Clipboard> clipboard_;
};

}  // namespace host
