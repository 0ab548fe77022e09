#include "common/cursor/cursor_scaler.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "base/logger.h"

namespace cursor {

namespace {

bool ScalableSide(int side, bool with_32) {
  return (with_32 && side == 32) || side == 48 || side == 64 || side == 80 || side == 96 || side == 112;
}

// The share of a coordinate that the change of size adds or takes, as the two sides compute it.
float Share(int size, float x) {
  switch (size) {
    case 48: return std::floor(x / 3.0f);
    case 64: return std::floor(x / 4.0f * 2.0f);
    case 80: return std::floor(x / 5.0f * 3.0f);
    case 96: return std::floor(x / 6.0f * 4.0f);
    default: return std::floor(x / 7.0f * 5.0f);
  }
}

}  // namespace

bool NeedsCursorScaling(bool wide, bool tall, int system_width, int system_height, int width, int height) {
  return (wide || tall || system_width > 32 || system_height > 32) && width == height && ScalableSide(width, false);
}

int ScaleHotspot(int size, int x) {
  if (size != 48 && size != 64 && size != 80 && size != 96 && size < 112) return x;
  const float fx = static_cast<float>(x);
  return static_cast<int>(std::floor(fx - Share(size, fx)));
}

bool IsCursorScalingRequired(bool wide, bool tall, int system_width, int system_height, int width, int height) {
  return (wide || tall || system_width > 32 || system_height > 32) && width == height && ScalableSide(width, true);
}

int ScaleCursorHotspot(int size, int x) {
  if (size != 48 && size != 64 && size != 80 && size != 96 && size <= 112) return x;
  const float fx = static_cast<float>(x);
  return static_cast<int>(std::floor(fx + Share(size, fx)));
}

CursorScaler::~CursorScaler() { Free(); }

bool CursorScaler::Prepare(int sw, int sh, int dw, int dh) {
  if (ctx_ && sw == sw_ && sh == sh_ && dw == dw_ && dh == dh_) return true;
  Free();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  ctx_ = sws_getContext(sw, sh, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!ctx_) return false;
  sw_ = sw;
  sh_ = sh;
  dw_ = dw;
  dh_ = dh;
  base::WriteLog(1, "RemoteCursor : Changing cursor size W : %d H : %d to W : %d H : %d", sw, sh, dw, dh);
  return true;
}

bool CursorScaler::Scale(std::span<const uint8_t> src, std::vector<uint8_t>& dst) {
  if (!ctx_) return false;
  const size_t need = static_cast<size_t>(sw_) * sh_ * 4;
  src_.assign(need, 0);
  std::memcpy(src_.data(), src.data(), std::min(need, src.size()));
  dst.assign(static_cast<size_t>(dw_) * dh_ * 4, 0);
  const uint8_t* in[4] = {src_.data(), nullptr, nullptr, nullptr};
  const int in_stride[4] = {sw_ * 4, 0, 0, 0};
  uint8_t* out[4] = {dst.data(), nullptr, nullptr, nullptr};
  const int out_stride[4] = {dw_ * 4, 0, 0, 0};
  return sws_scale(ctx_, in, in_stride, 0, sh_, out, out_stride) == dh_;
}

void CursorScaler::Free() {
  if (ctx_) sws_freeContext(ctx_);
  ctx_ = nullptr;
  sw_ = sh_ = dw_ = dh_ = 0;
}

}  // namespace cursor
