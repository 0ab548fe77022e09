#pragma once
// A BGRA picture handed over a band of rows at a time: the decoded picture is converted band by band
// straight into the video bitmap, so no whole converted copy of it exists beside the bitmap.
#include <cstdint>

namespace viewer {

class BgraRowSource {
 public:
  virtual ~BgraRowSource() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Most rows one Rows() call gives.
  virtual int band_rows() const = 0;
  // Rows [first, first + count) of the picture, `*pitch` bytes apart, width * 4 bytes each; valid
  // until the next call. Bands are asked for top to bottom, `first` a multiple of band_rows() and
  // `count` at most band_rows(). Null when they cannot be had.
  virtual const uint8_t* Rows(int first, int count, int* pitch) = 0;
  // The same rows written straight into `dst`, `pitch` bytes apart (at least width * 4), where the
  // source can; false when it cannot, and the caller takes Rows() instead.
  virtual bool RowsInto(int /*first*/, int /*count*/, uint8_t* /*dst*/, int /*pitch*/) { return false; }
  // Names this picture among those the source gives (0: no name). With it a caller that still holds
  // picture `held` as it was given can ask whether rows [first, first + count) are the same in this
  // one, and so need not be taken: a still screen's picture is mostly the last one again.
  virtual uint64_t picture_id() const { return 0; }
  virtual bool RowsSameAs(uint64_t /*held*/, int /*first*/, int /*count*/) { return false; }
  // Whether RowsSameAs answers for picture `held`, so that rows it calls not the same did change;
  // false when it cannot tell.
  virtual bool ComparesWith(uint64_t /*held*/) const { return false; }
};

}  // namespace viewer
