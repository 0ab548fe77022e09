#include "common/clipboard/clipboard_chunk_assembler.h"

#include "base/logger.h"

namespace clipboard {

void ClipboardChunkState::Reset() {
  item_ = {};
  announced_ = 0;
  expected_ = received_ = 0;
}

std::optional<CompressedItem> ClipboardChunkState::Take(const protocol::HostMessage& m) {
  if (m.clipboard_chunk) {
    if (!open()) return std::nullopt;
    if (m.clipboard_overrun || item_.compressed.size() + m.data.size() > announced_) {
      WriteLog(1, "CLIPBOARD : chunk passes the announced size %u, item dropped", announced_);
      Reset();
      return std::nullopt;
    }
    item_.compressed.insert(item_.compressed.end(), m.data.begin(), m.data.end());
    if (++received_ < expected_) return std::nullopt;
    CompressedItem done = std::move(item_);
    Reset();
    return done;
  }
  if (!m.clipboard) return std::nullopt;
  const protocol::ClipboardHeader& h = *m.clipboard;
  Reset();
  if (h.chunk_count > 0) {
    // The buffer grows as the chunks arrive; the announced size only bounds it.
    item_.format = h.format;
    item_.uncompressed = h.uncompressed_length;
    announced_ = h.compressed_length;
    expected_ = h.chunk_count;
    return std::nullopt;
  }
  return CompressedItem{h.format, h.uncompressed_length, m.data};
}

}  // namespace clipboard
