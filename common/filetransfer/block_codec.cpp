#include "common/filetransfer/block_codec.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "base/byte_order.h"

namespace filetransfer {

uint32_t Adler32(ByteView block) {
  uLong a = adler32(0L, Z_NULL, 0);
  return static_cast<uint32_t>(adler32(a, block.data(), static_cast<uInt>(block.size())));
}

std::optional<Bytes> ComputeBlockChecksums(int fd, size_t block_size) {
  Bytes list;
  Bytes block(block_size);
  bool failed = false;
  for (;;) {
    size_t got = 0;
    // A block is what one read of the file returns; fill it whole so that block boundaries match the
    // sender's whatever the file system hands back per call.
    while (got < block_size) {
      const ssize_t n = ::read(fd, block.data() + got, block_size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == 0 || failed) break;
    uint8_t entry[4];
    base::WriteLE32(entry, Adler32(ByteView(block.data(), got)));
    list.insert(list.end(), entry, entry + 4);
    if (got < block_size) break;
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) failed = true;
  if (failed) return std::nullopt;
  return list;
}

uint32_t ChecksumListCapacity(uint64_t file_size, size_t block_size) {
  const uint64_t c = file_size / block_size * 4 + 1024;
  return c > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(c);
}

bool ChecksumCursor::Unchanged(ByteView block) {
  if (pos_ + 4 > list_.size()) return false;
  const uint32_t entry = base::ReadLE32(&list_[pos_]);
  if (entry == 0) return false;
  pos_ += 4;
  return entry == Adler32(block);
}

std::optional<EncodedPacket> EncodeBlock(ByteView block, ChecksumCursor* checksums, bool compress) {
  EncodedPacket p;
  if (checksums && checksums->Unchanged(block)) {
    p.mode = kUnchanged;
    p.length = static_cast<uint32_t>(block.size());
    return p;
  }
  if (compress) {
    // One deflate state per thread, reset for every block: setting one up costs more than
    // compressing a block.
    struct Deflater {
      z_stream z{};
      bool ok = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK;
      ~Deflater() {
        if (ok) deflateEnd(&z);
      }
    };
    thread_local Deflater d;
    if (!d.ok || deflateReset(&d.z) != Z_OK) return std::nullopt;
    Bytes out(block.size() + 1024);
    d.z.next_in = const_cast<Bytef*>(block.data());
    d.z.avail_in = static_cast<uInt>(block.size());
    d.z.next_out = out.data();
    d.z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&d.z, Z_FINISH) != Z_STREAM_END) return std::nullopt;
    const size_t n = d.z.total_out;
    if (block.size() >= n) {
      out.resize(n);
      p.mode = kZlib;
      p.data = std::move(out);
      p.length = static_cast<uint32_t>(n);
      return p;
    }
  }
  p.mode = kRaw;
  p.data.assign(block.begin(), block.end());
  p.length = static_cast<uint32_t>(block.size());
  return p;
}

std::optional<Bytes> InflatePacket(ByteView data, size_t capacity) {
  z_stream z{};
  // 15 + 32: zlib or gzip header, detected.
  if (inflateInit2(&z, 15 + 32) != Z_OK) return std::nullopt;
  Bytes out(capacity);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  const size_t produced = z.total_out;
  inflateEnd(&z);
  if (r != Z_STREAM_END) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace filetransfer
