#include "common/clipboard/clipboard_picture.h"

#include <png.h>
// jpeglib.h needs FILE and size_t first.
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <jpeglib.h>

#include "base/byte_order.h"
#include "common/protocol/protocol_limits.h"

namespace clipboard {
namespace {

// Pixels a picture may have: its RGB form stays within the item cap.
bool SizeAllowed(long long w, long long h) {
  return w > 0 && h > 0 && w <= 32768 && h <= 32768 && w * h * 3 <= static_cast<long long>(protocol::kMaxClipboardItem);
}

std::optional<RgbPicture> DecodePng(protocol::ByteView data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  if (!SizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return std::nullopt;
  }
  RgbPicture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return p;
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

std::optional<RgbPicture> DecodeJpeg(protocol::ByteView data) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  RgbPicture p;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !SizeAllowed(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  p.width = static_cast<int>(cinfo.output_width);
  p.height = static_cast<int>(cinfo.output_height);
  p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = p.rgb.data() + static_cast<size_t>(cinfo.output_scanline) * p.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return p;
}

// A BMP file: 14-byte file header, a BITMAPINFOHEADER, bottom-up (or top-down) BGR rows padded to
// four bytes; every size is checked against the data.
std::optional<RgbPicture> DecodeBmp(protocol::ByteView data) {
  if (data.size() < 54) return std::nullopt;
  const uint32_t pixels_at = base::ReadLE32(&data[10]);
  const uint32_t header = base::ReadLE32(&data[14]);
  const auto w = static_cast<int32_t>(base::ReadLE32(&data[18]));
  const auto h = static_cast<int32_t>(base::ReadLE32(&data[22]));
  const uint16_t bits = base::ReadLE16(&data[28]);
  const uint32_t compression = base::ReadLE32(&data[30]);
  const long long height = h < 0 ? -static_cast<long long>(h) : h;
  if (header < 40 || (bits != 24 && bits != 32) || (compression != 0 && compression != 3) || !SizeAllowed(w, height))
    return std::nullopt;
  const size_t stride = ((static_cast<size_t>(w) * bits / 8) + 3) & ~size_t{3};
  if (pixels_at > data.size() || stride * static_cast<size_t>(height) > data.size() - pixels_at) return std::nullopt;
  RgbPicture p;
  p.width = w;
  p.height = static_cast<int>(height);
  p.rgb.resize(static_cast<size_t>(w) * p.height * 3);
  for (int y = 0; y < p.height; ++y) {
    const int src_row = h < 0 ? y : p.height - 1 - y;
    const uint8_t* s = data.data() + pixels_at + stride * static_cast<size_t>(src_row);
    uint8_t* d = p.rgb.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x, s += bits / 8, d += 3) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return p;
}

}  // namespace

std::optional<RgbPicture> DecodePicture(protocol::ByteView data) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  if (data.size() >= 4 && std::memcmp(data.data(), kPng, 4) == 0) return DecodePng(data);
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return DecodeJpeg(data);
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data);
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> EncodeJpeg(const RgbPicture& picture, int quality) {
  if (!SizeAllowed(picture.width, picture.height) ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
    return std::nullopt;
  jpeg_compress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(out);
    return std::nullopt;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Copied pictures are mostly screens with text and sharp colour edges: full-resolution colour.
  for (int i = 0; i < cinfo.num_components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(picture.rgb.data()) + static_cast<size_t>(cinfo.next_scanline) * picture.width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

std::optional<std::vector<uint8_t>> EncodePng(const RgbPicture& picture) {
  if (!SizeAllowed(picture.width, picture.height) ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3)
    return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.rgb.data(), 0, nullptr)) return std::nullopt;
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgb.data(), 0, nullptr)) return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace clipboard
