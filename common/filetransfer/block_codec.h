#pragma once
// The blocks of a transferred file: adler32 checksum lists for resuming, and the packet forms (raw,
// zlib, unchanged) both senders choose and both receivers undo.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/filetransfer/file_transfer_message.h"

namespace filetransfer {

// The checksum list of an open file, one little-endian adler32 per block from the current position
// to the end (the last, shorter block included); the file position is moved back to the start.
// Nothing when a read fails.
std::optional<Bytes> ComputeBlockChecksums(int fd, size_t block_size);

// The capacity a receiver announces for a list: (file size / block size) x 4 + 1024.
uint32_t ChecksumListCapacity(uint64_t file_size, size_t block_size);

// A sender's view of a received checksum list: each block read is compared with the next entry.
class ChecksumCursor {
 public:
  ChecksumCursor() = default;
  explicit ChecksumCursor(Bytes list) : list_(std::move(list)) {}
  // True when the next entry is nonzero and equals the block's adler32. An entry of 0 never matches;
  // a list shorter than the file stops matching where it ends.
  bool Unchanged(ByteView block);
  bool empty() const { return list_.empty(); }
  void Clear() { list_.clear(); pos_ = 0; }

 private:
  Bytes list_;
  size_t pos_ = 0;
};

uint32_t Adler32(ByteView block);

// What a sender puts on the wire for one block.
struct EncodedPacket {
  uint32_t mode = kRaw;  // kRaw, kZlib or kUnchanged
  Bytes data;            // empty for kUnchanged
  uint32_t length = 0;   // header `length`: the data size, or the skipped count
};

// Chooses the packet form: unchanged when the cursor matches, zlib when `compress` and the compressed
// form is not longer than the block, raw otherwise. Nothing when compression fails.
std::optional<EncodedPacket> EncodeBlock(ByteView block, ChecksumCursor* checksums, bool compress);

// Inflates a zlib (or gzip) packet into at most `capacity` bytes; nothing on error or overflow.
std::optional<Bytes> InflatePacket(ByteView data, size_t capacity = kInflateCapacity);

}  // namespace filetransfer
