#pragma once
// Puts together one clipboard item from the host's messages 111: a whole item in one message, or a
// header announcing N chunks and the N chunk messages after it. The reader has checked every length
// against its cap; this keeps the item's state between messages.
#include <cstdint>
#include <optional>

#include "common/clipboard/clipboard_codec.h"
#include "common/protocol/host_message_reader.h"

namespace clipboard {

struct CompressedItem {
  uint16_t format = 0;
  uint32_t uncompressed = 0;
  Bytes compressed;
};

class ClipboardChunkState {
 public:
  // The complete item this message finishes, if any.
  std::optional<CompressedItem> Take(const protocol::HostMessage& m);
  bool open() const { return expected_ > 0; }
  void Reset();

 private:
  CompressedItem item_;
  uint32_t announced_ = 0;
  uint8_t expected_ = 0, received_ = 0;
};

}  // namespace clipboard
