#include "common/clipboard/clipboard_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/text.h"
#include "common/protocol/protocol_limits.h"

namespace clipboard {

std::optional<Bytes> Compress(ByteView data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<Bytes> Uncompress(ByteView compressed, uint32_t uncompressed) {
  if (uncompressed > protocol::kMaxClipboardItem) return std::nullopt;
  // One spare byte: a stream longer than announced fails instead of fitting exactly.
  Bytes out(static_cast<size_t>(uncompressed) + 1);
  uLongf size = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
      size != uncompressed)
    return std::nullopt;
  out.resize(size);
  return out;
}

std::optional<Bytes> Inflate(ByteView compressed, uint32_t uncompressed) {
  if (uncompressed > protocol::kMaxClipboardItem) return std::nullopt;
  z_stream zs{};
  if (inflateInit2(&zs, 47) != Z_OK) return std::nullopt;
  Bytes out(static_cast<size_t>(uncompressed) + 1);
  zs.next_in = const_cast<Bytef*>(compressed.data());
  zs.avail_in = static_cast<uInt>(compressed.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int r = Z_OK;
  while (r == Z_OK) r = inflate(&zs, Z_NO_FLUSH);
  const size_t produced = zs.total_out;
  inflateEnd(&zs);
  if (r != Z_STREAM_END || produced != uncompressed) return std::nullopt;
  out.resize(produced);
  return out;
}

Bytes NewFormMessage(uint8_t type, uint16_t format, ByteView compressed, uint32_t uncompressed) {
  protocol::ClipboardHeader h;
  h.compressed_length = static_cast<uint32_t>(compressed.size());
  h.uncompressed_length = uncompressed;
  h.format = format;
  const auto header = h.Serialize();
  Bytes out{type, kClipboardVersion};
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), compressed.begin(), compressed.end());
  return out;
}

std::vector<Bytes> ChunkedMessages(uint8_t type, uint16_t format, ByteView compressed, uint32_t uncompressed,
                                   size_t chunk_size) {
  std::vector<Bytes> out;
  chunk_size = std::max<size_t>(chunk_size, (compressed.size() + 254) / 255);  // the count is one byte
  const size_t chunks = (compressed.size() + chunk_size - 1) / chunk_size;
  protocol::ClipboardHeader h;
  h.compressed_length = static_cast<uint32_t>(compressed.size());
  h.uncompressed_length = uncompressed;
  h.format = format;
  h.chunk_count = static_cast<uint8_t>(chunks);
  const auto header = h.Serialize();
  Bytes first{type, kClipboardVersion};
  first.insert(first.end(), header.begin(), header.end());
  out.push_back(std::move(first));
  for (size_t off = 0; off < compressed.size(); off += chunk_size) {
    const size_t n = std::min(chunk_size, compressed.size() - off);
    Bytes m(5);
    m[0] = type;
    base::WriteBE32(m.data() + 1, static_cast<uint32_t>(n));
    m.insert(m.end(), compressed.begin() + static_cast<ptrdiff_t>(off),
             compressed.begin() + static_cast<ptrdiff_t>(off + n));
    out.push_back(std::move(m));
  }
  return out;
}

Bytes Utf8ToUtf16Le(std::string_view utf8) {
  const std::u16string wide = base::Utf8ToWide(utf8);
  Bytes out(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(wide[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(wide[i] >> 8);
  }
  return out;
}

std::string Utf16LeToUtf8(ByteView utf16le) {
  std::u16string wide(utf16le.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(utf16le[2 * i] | (utf16le[2 * i + 1] << 8));
  // A terminator the sender included ends the text.
  if (const size_t zero = wide.find(u'\0'); zero != std::u16string::npos) wide.resize(zero);
  return base::WideToUtf8(wide);
}

namespace {

constexpr const char* kCfHtmlKeys[] = {"StartHTML:", "EndHTML:", "StartFragment:", "EndFragment:"};

}  // namespace

std::string CfHtmlWrap(std::string_view html) {
  auto header_for = [](size_t sh, size_t eh, size_t sf, size_t ef) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\n"
                  "EndFragment:%010zu\r\n", sh, eh, sf, ef);
    return std::string(buf);
  };
  const size_t header = header_for(0, 0, 0, 0).size();
  size_t frag_begin = 0, frag_end = html.size();
  if (const size_t m = html.find("<!--StartFragment-->"); m != std::string_view::npos) {
    frag_begin = m + 20;
    const size_t e = html.find("<!--EndFragment-->", frag_begin);
    frag_end = e == std::string_view::npos ? html.size() : e;
  } else if (const size_t b = html.find("<body"); b != std::string_view::npos && html.find('>', b) != std::string_view::npos) {
    frag_begin = html.find('>', b) + 1;
    const size_t e = html.find("</body", frag_begin);
    frag_end = e == std::string_view::npos ? html.size() : e;
  }
  std::string out = header_for(header, header + html.size(), header + frag_begin, header + frag_end);
  out.append(html);
  return out;
}

std::optional<std::string> CfHtmlUnwrap(std::string_view cf) {
  if (cf.rfind("Version:", 0) != 0) return std::nullopt;
  long long v[4] = {-1, -1, -1, -1};
  size_t pos = 0;
  while (pos < cf.size() && cf[pos] != '<') {
    const size_t eol = cf.find('\n', pos);
    const std::string_view line = cf.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    for (int k = 0; k < 4; ++k) {
      const std::string_view key = kCfHtmlKeys[k];
      if (line.rfind(key, 0) == 0) v[k] = std::strtoll(std::string(line.substr(key.size())).c_str(), nullptr, 10);
    }
    if (eol == std::string_view::npos) break;
    pos = eol + 1;
  }
  const auto size = static_cast<long long>(cf.size());
  auto span = [&](long long b, long long e) -> std::optional<std::string> {
    if (b < 0 || e < b || e > size) return std::nullopt;
    return std::string(cf.substr(static_cast<size_t>(b), static_cast<size_t>(e - b)));
  };
  if (auto whole = span(v[0], v[1])) return whole;
  return span(v[2], v[3]);
}

std::string_view UpToZero(ByteView bytes) {
  const auto* p = reinterpret_cast<const char*>(bytes.data());
  const size_t n = std::find(bytes.begin(), bytes.end(), uint8_t{0}) - bytes.begin();
  return {p, n};
}

}  // namespace clipboard
