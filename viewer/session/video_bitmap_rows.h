#pragma once
// The session's video bitmap fed band by band, beside its slot that takes a whole picture; and the
// whole picture made of the bands for those that take only whole pictures.
#include "common/ffmpeg/ffmpeg_handles.h"
#include "viewer/render/bgra_row_source.h"
#include "viewer/video/ffmpeg_decoder.h"

namespace viewer {

class IVideoBitmapRows {
 public:
  virtual ~IVideoBitmapRows() = default;
  // As the session's UpdateVideoBitmap slot with redraw, for the picture `rows` gives.
  virtual void UpdateVideoBitmapRows(BgraRowSource& rows) = 0;
};

// The decoder's picture (its frame_copy(), which must hold one), converted a band at a time as it is
// taken.
class DecodedBgraRows final : public BgraRowSource {
 public:
  explicit DecodedBgraRows(FFmpegDecoder& decoder) : decoder_(decoder) {}
  int width() const override { return decoder_.frame_copy()->width; }
  int height() const override { return decoder_.frame_copy()->height; }
  int band_rows() const override { return kBgraBandRows; }
  const uint8_t* Rows(int first, int count, int* pitch) override {
    if (decoder_.ScaleCopyRowsToBgra(first, count) != count) return nullptr;
    *pitch = decoder_.bgra_band()->linesize[0];
    return decoder_.bgra_band()->data[0];
  }
  bool RowsInto(int first, int count, uint8_t* dst, int pitch) override {
    return decoder_.ScaleRowsToBgraAt(first, count, dst, pitch) == count;
  }
  uint64_t picture_id() const override { return decoder_.picture_serial(); }
  bool RowsSameAs(uint64_t held, int first, int count) override {
    return ComparesWith(held) && decoder_.RowsSameAsPrevious(first, count);
  }
  bool ComparesWith(uint64_t held) const override { return held != 0 && held == decoder_.previous_serial(); }

 private:
  FFmpegDecoder& decoder_;
};

// The picture as one BGRA frame (rows aligned as the decoder aligns them); null when a band or the
// memory cannot be had.
zvff::FramePtr WholeBgraPicture(BgraRowSource& rows);

}  // namespace viewer
