#pragma once
// The clipboard's wire forms, shared by the viewer and the service stand-in: zlib packing of one
// item, the new form of messages 111 and 112 (version byte, header, data), the Windows text and HTML
// forms, and the chunks a large item travels in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/protocol/records.h"

namespace clipboard {

using Bytes = std::vector<uint8_t>;
using ByteView = protocol::ByteView;

inline constexpr uint8_t kClipboardVersion = 1;

// compress2 at `level` (-1 the default, 9 the best).
std::optional<Bytes> Compress(ByteView data, int level);
// zlib's uncompress into exactly `uncompressed` bytes (the Windows host's form). Empty optional when
// the data is broken or gives another length.
std::optional<Bytes> Uncompress(ByteView compressed, uint32_t uncompressed);
// inflate with windowBits 47 (zlib or gzip header) into exactly `uncompressed` bytes; a short or
// failed inflation gives nothing, so a broken item is never set.
std::optional<Bytes> Inflate(ByteView compressed, uint32_t uncompressed);

// type, version 1, the 12-byte header, the data: one whole message 112 (or 111 without chunks).
Bytes NewFormMessage(uint8_t type, uint16_t format, ByteView compressed, uint32_t uncompressed);
// A message 111 announcing `chunks` chunks, then each chunk message (111, BE32 length, bytes).
std::vector<Bytes> ChunkedMessages(uint8_t type, uint16_t format, ByteView compressed, uint32_t uncompressed,
                                   size_t chunk_size);

// Windows text: UTF-16LE code units without terminator.
Bytes Utf8ToUtf16Le(std::string_view utf8);
std::string Utf16LeToUtf8(ByteView utf16le);

// "HTML Format" on Windows: a header of byte offsets in front of the document.
std::string CfHtmlWrap(std::string_view html);
// The document between StartHTML and EndHTML (or the fragment when those are absent or broken);
// nothing when the text is not of that form.
std::optional<std::string> CfHtmlUnwrap(std::string_view cf_html);

// Bytes up to the first zero (the registered formats' rule).
std::string_view UpToZero(ByteView bytes);

}  // namespace clipboard
