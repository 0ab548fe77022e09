#pragma once
// The host clipboard's owner in copy-paste mode 3, as the product's session service is: it takes the
// viewer's clipboard messages (204 and the compressed 112) and puts their items on the host display's
// clipboard, each copy (the items after one 204) in place of the one before; and it sends what is
// copied on the host to the viewer as a Windows host does (the change, message 203, then message 111:
// UTF-16LE text, "HTML Format", RTF, JPEG pictures; large items in chunks). What it set itself is
// never sent back.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/protocol/records.h"
#include "peers/session-service/viewer_message_reader.h"
#include "platform/ui/clipboard.h"

namespace session_service {

class HostClipboardAgent {
 public:
  // Writes the messages of one item to the viewer, in order, without other messages among them.
  using ViewerWriter = std::function<bool(const std::vector<protocol::Bytes>&)>;
  static constexpr size_t kChunkSize = 64 * 1024;
  // The host clipboard changed: the viewer empties its clipboard before the new copy's items.
  static constexpr uint8_t kHostClipboardChanged = 203;

  HostClipboardAgent(std::unique_ptr<ui::Clipboard> clipboard, ViewerWriter to_viewer);
  ~HostClipboardAgent();
  // True when the message was the agent's (it is then not passed to the host).
  bool TakeViewerMessage(const ViewerMessage& message);
  // Reads the host clipboard and sends its items (the change handler runs this).
  void SendHostClipboard();

 private:
  // The messages of one item, none when it does not fit its cap.
  static std::vector<protocol::Bytes> ItemMessages(uint16_t format, const std::vector<uint8_t>& bytes, size_t cap);

  std::unique_ptr<ui::Clipboard> clipboard_;
  ViewerWriter to_viewer_;
  std::mutex mu_;
  ui::ClipboardContent received_;
  bool new_copy_ = false;  // announced (204), its first item not yet taken
};

}  // namespace session_service
