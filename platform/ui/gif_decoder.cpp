// GIF through giflib, record by record, so every size is checked before anything is allocated for it.
// Frames are composed as GIF89a says and browsers do: a frame's transparent pixels (and indices its
// palette does not have) leave what is below; "restore to background" clears the frame's area to
// transparent; "restore to previous" brings back the screen as it was before the frame.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "base/logger.h"
#include "platform/ui/image.h"

namespace ui {
namespace {

constexpr int kDisposeBackground = 2;
constexpr int kDisposePrevious = 3;

struct GifReader {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int want) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(std::max(want, 0)), r->data.size() - r->pos);
  std::memcpy(out, r->data.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

struct FrameControl {
  int disposal = 0;
  int transparent = -1;
  uint32_t delay = 0;  // hundredths of a second
};

FrameControl ReadGraphicsControl(const GifByteType* block) {
  FrameControl c;
  if (block[0] < 4) return c;  // block[0] is the length of the data that follows
  c.disposal = (block[1] >> 2) & 7;
  c.delay = static_cast<uint32_t>(block[2]) | (static_cast<uint32_t>(block[3]) << 8);
  if (block[1] & 1) c.transparent = block[4];
  return c;
}

void ClearRect(Surface& s, int x, int y, int w, int h) {
  for (int row = y; row < y + h; ++row) std::memset(s.Row(row) + static_cast<size_t>(x) * 4, 0, static_cast<size_t>(w) * 4);
}

// Row `i` of the file's order is this row of an interlaced frame.
int InterlacedRow(int i, int height) {
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows = kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (i < rows) return kStart[pass] + i * kStep[pass];
    i -= rows;
  }
  return -1;
}

}  // namespace

std::unique_ptr<Image> DecodeGif(std::span<const uint8_t> data) {
  GifReader reader{data};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, ReadFromMemory, &error));
  if (!gif) return nullptr;
  const int screen_w = gif->SWidth;
  const int screen_h = gif->SHeight;
  if (screen_w <= 0 || screen_h <= 0 || screen_w > Surface::kMaxSide || screen_h > Surface::kMaxSide) {
    WriteLog(1, "GIF: refused screen size %dx%d", screen_w, screen_h);
    return nullptr;
  }
  const size_t frame_bytes = static_cast<size_t>(screen_w) * screen_h * 4;
  // Two working screens besides the frames kept.
  const size_t max_frames = Image::kMaxTotalBytes / frame_bytes;
  if (max_frames < 3) return nullptr;

  Surface screen(screen_w, screen_h);
  Surface before;  // the screen before the last frame, for "restore to previous"
  std::vector<Surface> frames;
  std::vector<uint32_t> delays;
  std::vector<GifPixelType> line;
  FrameControl control;
  // What the last frame asks to be done with its area before the next is drawn.
  int pending_disposal = 0;
  int last_x = 0, last_y = 0, last_w = 0, last_h = 0;

  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return nullptr;
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return nullptr;
      if (code == GRAPHICS_EXT_FUNC_CODE && block) control = ReadGraphicsControl(block);
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return nullptr;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return nullptr;
    if (frames.size() + 3 > max_frames) {
      WriteLog(1, "GIF: refused more than %zu frames of %dx%d", frames.size(), screen_w, screen_h);
      return nullptr;
    }
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* palette = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const int colors = palette ? palette->ColorCount : 0;

    if (pending_disposal == kDisposeBackground) {
      ClearRect(screen, last_x, last_y, last_w, last_h);
    } else if (pending_disposal == kDisposePrevious && !before.empty()) {
      screen = before;
    }
    if (control.disposal == kDisposePrevious) before = screen;

    // The frame's rows are read whole (the decoder must consume them); only the part on the screen is drawn.
    const int fw = desc.Width, fh = desc.Height;
    if (fw <= 0 || fh <= 0) return nullptr;
    const int x0 = std::clamp(desc.Left, 0, screen_w), y0 = std::clamp(desc.Top, 0, screen_h);
    const int x1 = std::clamp(desc.Left + fw, 0, screen_w), y1 = std::clamp(desc.Top + fh, 0, screen_h);
    line.resize(static_cast<size_t>(fw));
    for (int i = 0; i < fh; ++i) {
      if (DGifGetLine(gif.get(), line.data(), fw) == GIF_ERROR) return nullptr;
      const int row = desc.Interlace ? InterlacedRow(i, fh) : i;
      const int y = desc.Top + row;
      if (y < y0 || y >= y1) continue;
      uint8_t* out = screen.Row(y);
      for (int x = x0; x < x1; ++x) {
        const int index = line[static_cast<size_t>(x - desc.Left)];
        if (index == control.transparent || index >= colors) continue;
        const GifColorType& c = palette->Colors[index];
        uint8_t* px = out + static_cast<size_t>(x) * 4;
        px[0] = c.Blue;
        px[1] = c.Green;
        px[2] = c.Red;
        px[3] = 255;
      }
    }
    frames.push_back(screen);
    delays.push_back(control.delay);
    pending_disposal = control.disposal;
    last_x = x0;
    last_y = y0;
    last_w = x1 - x0;
    last_h = y1 - y0;
    control = FrameControl{};
  }
  if (frames.empty()) return nullptr;
  // A still picture has no delays to play by.
  if (frames.size() == 1) delays.clear();
  return std::make_unique<Image>(std::move(frames), std::move(delays));
}

}  // namespace ui
