#pragma once
// Where the message handler's listeners hand the host's clipboard: the clipboard monitor, which
// owns the local clipboard. The route set-ups copy the session's receiver into each handler.
#include <string>

#include "common/clipboard/clipboard_chunk_assembler.h"
#include "common/protocol/peer_identity.h"

namespace viewer {

class IHostClipboardReceiver {
 public:
  virtual ~IHostClipboardReceiver() = default;
  // One complete new-form item (message 111, chunks put together).
  virtual void SetClipboardFromHost(const clipboard::CompressedItem& item, const protocol::HostIdentity& host) = 0;
  // The older form: text for CF_TEXT.
  virtual void OnHostClipboardText(const std::string& text) = 0;
  // Message 203.
  virtual void EmptyLocalClipboard() = 0;
  // Message 36: files copied on the host, waiting to be pasted here.
  virtual void OnHostFilesCopied(const std::string& paths) = 0;
};

}  // namespace viewer
