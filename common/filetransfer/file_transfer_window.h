#pragma once
// What the file-transfer engine asks of the window it works in (dialog 122 for print jobs; the
// two-pane window where one exists), and of the session's connection. Everything runs on the window
// thread except RunOnWindowThread, which other threads use to hand work there.
#include <functional>
#include <string>

#include "common/filetransfer/file_transfer_message.h"

namespace filetransfer {

class FileTransferWindow {
 public:
  virtual ~FileTransferWindow() = default;
  virtual void EndDialog() = 0;
  // Caption "Ruvazi Reviva Vidari", topmost, information icon.
  virtual void ShowMessageBox(const std::string& text) = 0;
  // Restored (topmost, in place) or minimised, brought to the foreground.
  virtual void SetRestored(bool restored) = 0;
  // Lets pending window messages run; false when a close was among them.
  virtual bool PumpMessages() = 0;
  virtual void Refresh() = 0;
  // Runs fn on the window thread and returns when it is done.
  virtual void RunOnWindowThread(const std::function<void()>& fn) = 0;
};

// The engine's writes to the host: one whole message 7 per call, under the session's send lock.
class FileTransferLink {
 public:
  virtual ~FileTransferLink() = default;
  // The bytes written (more than 0), or 0 or less when the connection is gone.
  virtual int Send(const Message& message) = 0;
  // Tells the reader of host messages that file headers now come without their trailer.
  virtual void SetOldProtocol(bool old) = 0;
  // True when the session runs over the direct LAN route (a pause between packet header and data).
  virtual bool LanMode() const { return false; }
};

}  // namespace filetransfer
