#pragma once
// A few changed blocks of a still screen, coded without the encoder. The picture is the stream's last
// reference picture again (as a repeat is, zvvideo::RepeatPicture), except that the macroblocks that
// changed are coded as P blocks at motion zero whose residual is the screen now less `before`: the
// reference picture as a decoder shows it (then the decoder shows the screen, within the quantiser's
// error), or what the encoder was given for it (then the decoder shows the encoder's picture with
// the change added, the encoder's own error included).
//
// The picture is not a reference, so each one is coded against the encoder's last picture, and the
// encoder's next picture follows as if there had been none. It is not deblocked: the reference it adds
// to was filtered already.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/video/repeat_picture.h"

namespace zvvideo {

// A planar YUV 4:2:0 picture of `width` x `height`, read only.
struct YuvView {
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int linesizes[3] = {0, 0, 0};
  int width = 0, height = 0;
};

// A 64-bit digest of each 16x16 macroblock's samples in all three planes, in raster order over a grid
// of ceil(width / 16) x ceil(height / 16): what a picture is compared against without keeping it
// (8 bytes a block in place of 384). Processors with AES instructions fold with them; `portable`
// takes the fold every processor has, which gives other digests.
void HashMacroblocks(const YuvView& picture, std::vector<uint64_t>* out, bool portable = false);

// A rectangle of a picture, in luma samples.
struct SampleRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// HashMacroblocks for the blocks that `changed` touches only: `out` holds the digests of the picture as
// it was before, outside `changed` the same as it is now (then only those blocks are read).
void RehashMacroblocks(const YuvView& picture, const std::vector<SampleRect>& changed, std::vector<uint64_t>* out,
                       bool portable = false);

// The macroblocks (raster addresses, ascending) whose digests differ between `now` and `before`;
// false when more than `limit` differ (then `out` holds what was found so far) or the two are not of
// one grid.
bool FindChangedMacroblocks(const std::vector<uint64_t>& now, const std::vector<uint64_t>& before, int limit,
                            std::vector<int>* out);

enum class ChangedPictureResult {
  kBuilt,
  kTooLarge,  // it would take more than the bytes allowed; coding stopped there
  kRefused,   // see BuildChangedPicture
};

// The picture described above, at QP `qp` (0 to 51), as one Annex B access unit of at most
// `max_bytes`. Refused when `stream` cannot be followed so (see RepeatPicture::Follows; also:
// deblocking that a slice cannot turn off, or samples other than 8-bit 4:2:0), when the pictures' size
// is not the stream's, or when a block address lies outside it or out of order.
ChangedPictureResult BuildChangedPicture(const RepeatPicture& stream, const std::vector<int>& blocks,
                                         const YuvView& now, const YuvView& before, int qp,
                                         std::vector<uint8_t>* out, size_t max_bytes = SIZE_MAX);

}  // namespace zvvideo
