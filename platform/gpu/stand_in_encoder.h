#pragma once
// What stands behind the fakes of the vendor encode runtimes: a real H.264 (libx264) or H.265
// (libx265) encoder reached through libavcodec, configured with what the vendor session was given
// (profile, GOP, rate) and honouring IDR requests, so tests see real bitstreams.
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace gpu {

struct StandInConfig {
  int codec = 0;      // 0 H.264, 1 H.265
  int width = 0, height = 0;
  int profile = 66;   // H.264: 66 baseline (sent as constrained baseline), 77 main, 100 high
  int gop = 250;
  int kbps = 4000;
  int fps = 60;
};

class StandInEncoder {
 public:
  StandInEncoder() = default;
  ~StandInEncoder();
  StandInEncoder(const StandInEncoder&) = delete;
  StandInEncoder& operator=(const StandInEncoder&) = delete;

  // False when the codec is missing or refuses the configuration.
  bool Open(const StandInConfig& config);
  bool is_open() const { return ctx_ != nullptr; }
  const StandInConfig& config() const { return config_; }
  // The new rate applies from the next frame.
  void SetBitrate(int kbps);
  // One NV12 picture (rows `pitch` apart, chroma after `height` rows at `uv`); appends the frame's
  // bitstream to `out`. False on an encoder failure.
  bool EncodeNv12(const uint8_t* y, const uint8_t* uv, int pitch, bool force_idr, std::vector<uint8_t>& out,
                  bool* key);

 private:
  void Close();
  StandInConfig config_;
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t pts_ = 0;
};

}  // namespace gpu
