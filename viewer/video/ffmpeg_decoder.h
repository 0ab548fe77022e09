#pragma once
// The viewer's software decoder: one H.264 or HEVC decoder context opened for the picture size the
// host encodes, its output picture, a reference to that picture for rendering, and the band of BGRA
// rows the GDI path takes the picture through.
#include <cstdint>
#include <span>

#include "common/ffmpeg/ffmpeg_handles.h"

namespace viewer {

// Every received picture goes to BGRA through libswscale's SIMD converter: under a millisecond and a
// half a 1080p frame, where the accurate-rounding one takes 4 to 12 ms on the reader's core. It takes
// each chroma sample for its 2x2 pixels instead of blending neighbours, so colour edges are up to a
// pixel coarser. It writes rows in steps of 8 pixels and leaves the last width % 8 pixels unwritten
// when the row pitch cannot hold the rounded-up width: the BGRA pictures it writes are allocated with
// kBgraRowAlign. That converter takes rows in pairs, each pair from its own chroma row, so a picture
// converted band by band is the same as one converted whole.
inline constexpr int kBgraScaleFlags = SWS_BILINEAR;
// Rows of one band: 120 kB at 1920 pixels a row, 240 kB at 3840, where a whole picture was 8 and
// 33 MB. A multiple of every chroma subsampling's rows.
inline constexpr int kBgraBandRows = 16;
// 64 bytes = 16 pixels: the pitch always holds the width rounded up to 8 pixels.
inline constexpr int kBgraRowAlign = 64;
// The CPU crop of very large screens blends chroma as the GPU crop does, so both roads show the same
// picture; it runs only where the GPU crop is not had.
inline constexpr int kAccurateBgraScaleFlags = SWS_BILINEAR | SWS_ACCURATE_RND;

enum class DecoderInitResult {
  kOk,
  kFrameAllocFailed,  // the decoder is open but a picture could not be allocated
  // The program cannot decode at all: the caller ends the process, after a shorter pause when this
  // build has no such decoder than when one could not be made or opened.
  kNoDecoder,
  kCannotOpen,
};

enum class SendResult { kSent, kInvalidData, kBusy, kOtherError };
enum class ReceiveResult { kFrame, kNeedInput, kEndOfStream, kInvalidData, kCritical };

class FFmpegDecoder {
 public:
  FFmpegDecoder() = default;
  FFmpegDecoder(const FFmpegDecoder&) = delete;
  FFmpegDecoder& operator=(const FFmpegDecoder&) = delete;

  // Opens a decoder for width x height pictures and allocates the pictures and the GDI scaler. The
  // caller has logged the start of the set-up.
  DecoderInitResult Init(int width, int height, bool hevc);
  // Whether pictures of that size can be decoded and held at all (FFmpeg's own picture-size rule;
  // 0 x 0 leaves the size to the stream).
  static bool CanHoldSize(int width, int height);
  // Silent: the caller tells the end of the decoder once.
  void Close();
  bool is_open() const { return context_ != nullptr; }

  SendResult SendPacket(std::span<const uint8_t> data, int* error = nullptr);
  // The next decoded picture into decoded_frame(); on kFrame frame_copy() holds a new reference to it.
  ReceiveResult ReceiveFrame(int* error = nullptr);

  const AVFrame* decoded_frame() const { return decoded_.get(); }
  AVFrame* frame_copy() const { return copy_.get(); }
  bool copy_has_picture() const { return copy_ && copy_->data[0] != nullptr; }
  // frame_copy() lets go of its picture, which stays only as the previous one (below).
  void ReleaseCopy();
  // frame_copy() becomes a new reference to `picture` (a picture decoded elsewhere).
  bool AdoptPicture(const AVFrame& picture);
  // Names the picture frame_copy() holds, unique in the process (across decoders too); 0 for none.
  // The picture it held before (or released last) is kept, so that RowsSameAsPrevious can compare the
  // two; previous_serial() names it, 0 when none is kept. It is the decoder's reference picture until
  // the next one is decoded, so it costs memory only while that next one is rendered.
  uint64_t picture_serial() const { return serial_; }
  uint64_t previous_serial() const { return previous_serial_; }
  // Whether rows [first, first + count) of frame_copy(), in every plane, are the same as in the
  // previous picture. False when none is kept or it differs in size or format.
  bool RowsSameAsPrevious(int first, int count) const;

  // Scales rows [first, first + count) of the picture in frame_copy() into the BGRA band: `first` a
  // multiple of kBgraBandRows, `count` at most kBgraBandRows and within the picture. Returns the rows
  // written, 0 on failure. The scaler writes exactly the picture's width per row, so no row runs into
  // the next.
  int ScaleCopyRowsToBgra(int first, int count);
  // The same rows into `dst`, `dst_pitch` bytes apart, instead of the band: a bitmap's own rows, so
  // that they are not copied once more. The pitch must hold the width rounded up to 8 pixels (the
  // converter's step), else nothing is written and 0 returned.
  int ScaleRowsToBgraAt(int first, int count, uint8_t* dst, int dst_pitch);
  // kBgraBandRows rows of the picture's width; row 0 is the band's first row.
  const AVFrame* bgra_band() const { return bgra_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  // The open decoder context (null when closed) and its codec; tests tell re-creation by them.
  const AVCodecContext* context() const { return context_.get(); }
  AVCodecID codec_id() const { return context_ ? context_->codec_id : AV_CODEC_ID_NONE; }

 private:
  zvff::CodecContextPtr context_;
  zvff::PacketPtr packet_;
  zvff::FramePtr decoded_;
  zvff::FramePtr copy_;
  // frame_copy()'s picture, if any, becomes the previous one and frame_copy() empty.
  void KeepAsPrevious();

  zvff::FramePtr previous_;  // the picture frame_copy() held before, or none
  uint64_t serial_ = 0, previous_serial_ = 0;
  zvff::FramePtr bgra_;
  // Converters for whole bands and for the shorter last band of a picture.
  zvff::SwsPtr scaler_;
  zvff::SwsPtr tail_scaler_;
  int tail_rows_ = 0;
  int scaler_src_w_ = 0, scaler_src_h_ = 0;
  AVPixelFormat scaler_src_format_ = AV_PIX_FMT_YUV420P;
  int width_ = 0, height_ = 0;
};

}  // namespace viewer
