#pragma once
// The software encoder: libx264 through FFmpeg, tuned for latency (Baseline profile, zerolatency,
// veryfast, one key frame per 5,000 pictures), fed with BGRA screen images converted to YUV 4:2:0.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ffmpeg/ffmpeg_handles.h"
#include "common/video/changed_picture.h"
#include "common/video/repeat_picture.h"

namespace host {

// The log texts of one codec set-up (the current host's, or the older release's of its InitCodec and
// ResetCodec); null: that line is not written.
struct CodecSetupTexts {
  const char* not_found;    // %s: the codec's name
  const char* found;        // %s: the codec's name
  const char* no_context;
  const char* context_ok;
  const char* open_failed;  // %s: FFmpeg's error text, or %d: its code with open_failed_code
  bool open_failed_code = false;
  bool size_lines = true;   // width and height, bitrate and GOP, and the converter's line
  const char* opened = nullptr;  // %d * %d: width and height, after a successful open
};
// The current host's first set-up (InitFfmpegEncoder) and its set-up again (ResetFfmpegEncoder).
extern const CodecSetupTexts kCurrentCodecTexts;
extern const CodecSetupTexts kCurrentResetCodecTexts;
extern const CodecSetupTexts kOlderInitCodecTexts;
extern const CodecSetupTexts kOlderResetCodecTexts;

class SoftwareEncoder {
 public:
  static constexpr const char* kCodecName = "libx264";
  static constexpr int kBitRate = 4'000'000;
  static constexpr int kGopSize = 5000;
  static constexpr const char* kInitialCrf = "27";
  static constexpr const char* kResetCrf = "18";

  enum class OpenResult { kOk, kCodecMissing, kContextFailed, kOpenFailed, kSkipped };

  // `threads` 0 takes two slice threads for each core this process may run on (the product's
  // setting); benchmarks pin it.
  explicit SoftwareEncoder(int threads = 0) : threads_(threads) {}

  // Opens a codec context of `width` x `height` with `crf` and a converter from `screen_width` x
  // `screen_height` BGRA to it. The previous context and converter are freed first.
  OpenResult Open(int width, int height, int screen_width, int screen_height, const char* crf,
                  const CodecSetupTexts& texts = kCurrentCodecTexts);
  // The encoder's input picture; false when it cannot be allocated. `failure`, when given, tells which
  // step failed, each having its own log line.
  enum class PictureFailure { kNone, kFrame, kData };
  bool AllocatePicture(PictureFailure* failure = nullptr);
  // Frees the picture, and the context when `free_context`; the converter stays for the next Open.
  void Cleanup(bool free_context);

  // BGRA image of the screen size into the encoder's picture.
  bool Convert(const uint8_t* pixels, int stride, int height);
  // Encodes the picture; every packet of non-zero size goes to `on_packet`. False on an FFmpeg error
  // (logged); the caller then asks for a key frame.
  bool EncodeFrame(bool key_frame, int64_t pts, const std::function<void(const AVPacket&)>& on_packet);
  // Encodes a YUV 4:2:0 picture of the context's size that stays the caller's (the capture's converted
  // surface), so that it is not kept twice. It is read only during this call: the encoder copies its
  // input before it returns, and a picture the encoder would still hold afterwards fails the call.
  // `version` names the picture's content (0: unknown). Once the same content has been encoded
  // kSettleEncodes times more, x264 has refined it as far as it will, and later encodes of it are
  // coded as a repeat of the last picture instead (zvvideo::RepeatPicture): the same picture decoded,
  // without the encode. Once x264 has refined its last picture so, a later picture of known content
  // that differs from it in few macroblocks is coded without x264 as that picture with those blocks
  // changed (zvvideo::BuildChangedPicture); a change too large for that goes to x264, which refines
  // it again before the next such picture.
  // `change`, when known, says where the planes changed since the picture of an earlier version: the
  // changed blocks are then found by reading only there.
  struct PictureChange {
    uint64_t since = 0;                      // the version the planes held before; 0: unknown
    std::vector<zvvideo::SampleRect> rects;  // outside them the planes hold what they held then
  };
  bool EncodeLentPicture(const uint8_t* const planes[3], const int linesizes[3], bool key_frame, int64_t pts,
                         const std::function<void(const AVPacket&)>& on_packet, uint64_t version = 0,
                         const PictureChange* change = nullptr);
  // After a change, x264 at these settings settles a still picture within 8 to 12 pictures (the
  // quality measured against the source stops moving); more encodes of it only re-code the same few
  // blocks.
  static constexpr int kSettleEncodes = 15;
  // Pictures coded as a repeat since the context was opened.
  int64_t repeats() const { return repeats_; }
  // Pictures coded as the last one with changed blocks, since the context was opened.
  int64_t changed_pictures() const { return changed_pictures_; }
  // A change is coded without x264 while at most one macroblock in kChangedShare differs from
  // x264's last picture, and its picture takes at most two pictures' share of the bit rate at 60
  // pictures a second. Each changed picture codes every block changed since x264's last picture, so
  // a change that grows (typing) reaches that size; x264 then codes the change against its own last
  // picture, far smaller, and refines it kRefineSmallChange times before the next changed picture (a
  // change larger in area gets kSettleEncodes).
  static constexpr int kChangedShare = 16;
  static constexpr size_t kMaxChangedBytes = kBitRate / 8 / 30;
  static constexpr int kRefineSmallChange = 2;
  // The changed blocks' QP. A block an object left codes the whole object as its residual, and its
  // edge showed as an outline where the object had been: up to 6 levels at QP 16 (13 in RGB on the
  // demo's ball), 2 at QP 6. Typing costs a quarter more bytes for it (0.20 to 0.25 MB/s).
  static constexpr int kChangedQp = 6;
  // A changed picture shown this many times in a row is a screen that stopped changing: x264 takes
  // it over and refines it, as it does any still picture. Longer than a second, so that a clock that
  // ticks each second is coded without x264.
  static constexpr int kChangedSettle = 90;
  // After this many changed pictures of new content, x264 codes the next picture: its picture then
  // refines where it moved last (a faint trace of its own, which no changed block covers, would
  // otherwise stay for as long as the screen keeps changing a little), for one encode in kChangedRun.
  static constexpr int kChangedRun = 30;
  // x264 pictures without a small change after which the encoder stops decoding x264's pictures
  // (see FollowShown).
  static constexpr int kBusyEncodes = 60;

  // Changes the "crf" option of the open context; the encoder takes it at its next frame. False when
  // no context is open or the option is refused.
  bool SetCrf(const char* crf);

  bool has_context() const { return context_ != nullptr; }
  bool has_picture() const { return picture_ != nullptr; }
  bool has_scaler() const { return scaler_ != nullptr; }
  AVCodecContext* context() const { return context_.get(); }
  AVFrame* picture() const { return picture_.get(); }

 private:
  // `follow`: x264's packets are decoded here as well (FollowShown).
  bool Send(AVFrame* frame, bool key_frame, int64_t pts, const std::function<void(const AVPacket&)>& on_packet,
            bool follow = false);
  // 1: the picture went out as x264's last one with changed blocks (or as a repeat of it); 0: x264
  // is to code it; -1: an FFmpeg error.
  int SendChanged(const uint8_t* const planes[3], const int linesizes[3], int64_t pts,
                  const std::function<void(const AVPacket&)>& on_packet, uint64_t version,
                  const PictureChange* change);
  bool SendRepeat(int64_t pts, const std::function<void(const AVPacket&)>& on_packet);
  bool Emit(const std::vector<uint8_t>& bytes, int64_t pts, const std::function<void(const AVPacket&)>& on_packet);
  zvvideo::YuvView View(const uint8_t* const planes[3], const int linesizes[3]) const;
  // now_hashes_ brought to the picture of `version`: only where `change` says it changed, when that
  // is a change from the picture they were last taken of, and whole otherwise.
  void HashNow(const uint8_t* const planes[3], const int linesizes[3], uint64_t version, const PictureChange* change);
  // The digests of the picture x264 was given last, which changes are found against.
  void KeepCoded(const uint8_t* const planes[3], const int linesizes[3], uint64_t version,
                 const PictureChange* change);
  // What the viewer shows of x264's last picture: x264's packets decoded again here, so that a changed
  // block's residual takes the viewer's picture to the screen, and not to the screen plus x264's own
  // error there (an outline where a moving object stood). The decoder (two pictures and their
  // tables, 9.5 MiB at 1080p) starts only once a small change needs it: that change goes to x264 as a
  // key frame, which the decoder starts from. A screen that keeps x264 busy for kBusyEncodes pictures
  // without a small change drops it again; so a screen that is never calm never holds one.
  void FollowShown(const AVPacket& packet);
  void DropShown();

  int threads_;
  zvff::CodecContextPtr context_;
  zvff::FramePtr picture_;
  zvff::SwsPtr scaler_;
  bool scaler_ready_ = false;  // the scaler's tables are made at its first use
  zvff::PacketPtr packet_;
  zvff::FramePtr lent_;  // no buffer of its own: it points at the caller's planes during one encode
  zvvideo::RepeatPicture repeat_;
  std::vector<uint8_t> repeat_bytes_;
  uint64_t coded_version_ = 0;  // the content last encoded, and how many times again since
  int same_encodes_ = 0;
  int64_t repeats_ = 0;
  std::vector<uint64_t> coded_hashes_, now_hashes_;
  uint64_t hashed_version_ = 0;  // the content now_hashes_ are of
  bool has_coded_ = false;
  int refine_left_ = kSettleEncodes;  // x264 encodes owed before a change is coded without it
  bool showing_changed_ = false;      // the last picture sent was a changed one, of changed_version_
  int changed_sends_ = 0;             // times in a row it was sent
  int changed_run_ = 0;               // changed pictures of new content since x264's last picture
  uint64_t changed_version_ = 0;
  std::vector<uint8_t> changed_bytes_;
  std::vector<int> changed_blocks_;
  int64_t changed_pictures_ = 0;
  zvff::CodecContextPtr shown_decoder_;
  zvff::FramePtr shown_, decoded_;
  bool shown_ok_ = false;      // shown_ is x264's last picture as the viewer decodes it
  bool shown_failed_ = false;  // no decoder for this context: x264 codes every change
  int busy_encodes_ = 0;       // x264 pictures since the last small change
  bool start_shown_ = false;   // a small change waits for the decoder
  bool force_key_ = false;     // x264's next picture is a key frame, for the decoder to start from
  int screen_width_ = 0;
  int screen_height_ = 0;
};

}  // namespace host
