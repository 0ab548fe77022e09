#include "host/encoders/vpp_frame_pipeline.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "base/logger.h"
#include "platform/gpu/shader_table.h"
#include "platform/gpu/vpp_kernels.h"

namespace host {
namespace {

uint32_t Groups(uint32_t n) { return (n + 15) / 16; }

}  // namespace

// Where the shaders read what the passes set.
static_assert(offsetof(gpu::CB_PS_PixelshaderEncode, g_idx2quant) == 1344);
static_assert(offsetof(gpu::CB_PS_PixelshaderEncode, frameType) == 1600);
static_assert(offsetof(gpu::CB_PS_PixelshaderEncode, targetFrameSize) == 1904);
static_assert(offsetof(gpu::CB_PS_PixelshaderEncode, untraModeEn) == 1936);

gpu::CB_PS_PixelshaderEncode VppFramePipeline::Constants(const std::array<float, 4>& screen,
                                                         const std::array<float, 4>& target,
                                                         const std::array<float, 4>& modes) {
  gpu::CB_PS_PixelshaderEncode cb;
  static constexpr float kIdx2Quant[16] = {0, 2, 0, 2, 2, 4, 2, 4, 0, 2, 0, 2, 2, 4, 2, 4};
  for (int i = 0; i < 16; ++i) cb.g_idx2quant[i].x = kIdx2Quant[i];
  cb.screenSize = {screen[0], screen[1], screen[2], screen[3]};
  cb.targetFrameSize = {target[0], target[1], target[2], target[3]};
  cb.untraModeEn = {modes[0], modes[1], modes[2], modes[3]};
  return cb;
}

bool VppFramePipeline::UpdateViewerSize(int capture_w, int capture_h, int viewer_w, int viewer_h) {
  const EncoderDisplayParams before = params_;
  EncoderDisplayParams next;
  if (capture_w <= 0 || capture_h <= 0 ||
      !ChooseEncodeSize(next, static_cast<uint32_t>(capture_w), static_cast<uint32_t>(capture_h),
                        static_cast<uint32_t>(viewer_w > 0 ? viewer_w : 0),
                        static_cast<uint32_t>(viewer_h > 0 ? viewer_h : 0))) {
    WriteLog(0, "INTEL_VPP no standard frame holds the capture %dx%d", capture_w, capture_h);
    return false;
  }
  params_ = next;
  const bool frame_changed = before.frameWidth != next.frameWidth || before.frameHeight != next.frameHeight;
  const bool content_changed = before.contentWidth != next.contentWidth || before.contentHeight != next.contentHeight;
  WriteLog(0,
           "INTEL_VPP capture width: %d,  capture HEight: %d, viewer_width:  %d  viewer height: %d, CW: %d, CH: %d, "
           "FW: %d, FH: %d",
           capture_w, capture_h, viewer_w, viewer_h, next.contentWidth, next.contentHeight, next.frameWidth,
           next.frameHeight);
  WriteLog(0, "INTEL_VPP contentSizeUpdated = %d  frameSizeUpdated = %d", content_changed ? 1 : 0,
           frame_changed ? 1 : 0);
  if (frame_changed || content_changed) ReallocateFrameBuffers(frame_changed, content_changed);
  WriteLog(0, "INTEL_VPP Updating viewer size: Completed!!");
  return true;
}

void VppFramePipeline::ReallocateFrameBuffers(bool frame_changed, bool content_changed) {
  const size_t area = static_cast<size_t>(params_.frameWidth) * params_.frameHeight;
  if (frame_changed) {
    ring_.clear();
    for (int i = 0; i < kRingSize; ++i) {
      PlaneSet set;
      set.y = std::make_shared<std::vector<uint8_t>>(area);
      set.u = std::make_shared<std::vector<uint8_t>>(area / 4);
      set.v = std::make_shared<std::vector<uint8_t>>(area / 4);
      ring_.push_back(std::move(set));
    }
    ring_index_ = 0;
    frame_.assign(area, 0);
    if (device_ && !CreateComputeBuffers()) WriteLog(0, "INTEL_VPP Error in createOutputBuffer_CS");
  }
  if (content_changed) {
    content_w_ = static_cast<float>(params_.contentWidth);
    content_h_ = static_cast<float>(params_.contentHeight);
    // The padding stays black whatever an earlier content left there.
    std::fill(frame_.begin(), frame_.end(), 0u);
    if (device_ && resized_.Get()) device_->WriteBuffer(*resized_.Get(), frame_.data(), frame_.size() * 4);
  }
}

void VppFramePipeline::ReleaseComputeObjects() {
  resized_view_.Release();
  yuv_view_.Release();
  resized_.Release();
  yuv_.Release();
  constantBufferEncode.Release();
  m_computeShader_resize.Release();
  m_computeShader_rgb_to_yuv.Release();
  output_texture_.reset();
}

void VppFramePipeline::SetComputeDevice(std::unique_ptr<gpu::Device> device) {
  // What was made on the old device goes with it.
  ReleaseComputeObjects();
  device_ = std::move(device);
  if (!device_) return;
  bool ok = m_computeShader_resize.Create(device_.get(), gpu::kShaderResize);
  if (!ok) WriteLog(0, "INTEL_VPP Error in m_computeShader_resize.Initialize");
  if (ok && !(ok = m_computeShader_rgb_to_yuv.Create(device_.get(), gpu::kShaderRgbToYuv)))
    WriteLog(0, "INTEL_VPP Error in m_computeShader_rgb_to_yuv.Initialize");
  if (ok && constantBufferEncode.Create(device_.get()) != 0) {
    WriteLog(0, "INTEL_VPP Failed to initialize constant buffer for Pass1.");
    ok = false;
  }
  if (!ok || (params_.frameWidth && !CreateComputeBuffers())) {
    // Without both passes the CPU kernels do the work.
    ReleaseComputeObjects();
    device_.reset();
  }
}

bool VppFramePipeline::CreateComputeBuffers() {
  const uint32_t fw = params_.frameWidth, fh = params_.frameHeight;
  gpu::BufferDesc storage{fw * fh * 4, gpu::Usage::kDefault, gpu::kBindUnorderedAccess, false, false, 4};
  const std::vector<uint32_t> black(static_cast<size_t>(fw) * fh, 0);
  bool ok = resized_.Create(device_.get(), &storage, black.data());
  storage.byte_width = fw / 4 * fh * 12;
  ok = yuv_.Create(device_.get(), &storage, nullptr) && ok;
  if (!ok) return false;
  const gpu::UavDesc resized_desc{0, fw * fh}, yuv_desc{0, fw / 4 * fh * 3};
  ok = resized_view_.Create(device_.get(), *resized_.GetAddressOf(), &resized_desc);
  ok = yuv_view_.Create(device_.get(), *yuv_.GetAddressOf(), &yuv_desc) && ok;
  // The resize pass's second output: this encoder binds it but never asks for it (untraModeEn.w 0).
  output_texture_ = device_->CreateOutputTexture(static_cast<int>(fw), static_cast<int>(fh));
  if (!output_texture_) WriteLog(0, "INTEL_VPP CreateTexture2D failed in CreateOutputTexture_HW_Encoders");
  staging_.assign(static_cast<size_t>(fw) * fh * 3 / 2, 0);
  return ok;
}

void VppFramePipeline::assignThreadedBuffers() {
  if (ring_index_ >= static_cast<int>(ring_.size())) {
    WriteLog(0, "INTEL_VPP assignThreadedBuffers error in luma buffer allocation, index:%s  size: %s",
             std::to_string(ring_index_).c_str(), std::to_string(ring_.size()).c_str());
    return;
  }
  current_ = ring_[static_cast<size_t>(ring_index_)];
}

bool VppFramePipeline::Process(const platform::BgraFrame& desktop, PlaneSet* out,
                               const std::function<void()>& after_resize) {
  if (ring_.empty() || desktop.width <= 0 || desktop.height <= 0) return false;
  assignThreadedBuffers();
  const int cw = static_cast<int>(params_.contentWidth), ch = static_cast<int>(params_.contentHeight);
  const int fw = frame_width(), fh = frame_height();
  resize_flag_ = !(cw == fw && ch == fh && cw == desktop.width && ch == desktop.height);
  if (cw >= desktop.width && ch >= desktop.height) resize_flag_ = false;
  strong_downscale_ = content_w_ / static_cast<float>(desktop.width) < 0.6f ||
                      content_h_ / static_cast<float>(desktop.height) < 0.6f;
  bool ok;
  if (device_) {
    ok = runResizeComputeShader(desktop);
    if (ok && after_resize) after_resize();
    ok = ok && runRgbToYuvComputeShader() && ReadBackYuv(fw, fh);
  } else {
    gpu::ResizeParams p;
    p.source_width = desktop.width;
    p.source_height = desktop.height;
    p.content_width = cw;
    p.content_height = ch;
    p.frame_width = fw;
    p.resize = resize_flag_;
    p.strong_downscale = strong_downscale_;
    gpu::ResizeToFrameReference(desktop.data(), desktop.stride, p, frame_.data());
    if (after_resize) after_resize();
    gpu::RgbFrameToI420Reference(frame_.data(), fw, fh, current_.y->data(), current_.u->data(), current_.v->data());
    ok = true;
  }
  if (!ok) return false;
  if (out) *out = current_;
  if (++ring_index_ >= kRingSize) ring_index_ = 0;
  return true;
}

bool VppFramePipeline::runResizeComputeShader(const platform::BgraFrame& desktop) {
  auto texture = device_->CreateTexture(desktop.data(), desktop.width, desktop.height, desktop.stride);
  if (!texture) return false;
  constantBufferEncode.data = Constants({float(desktop.width), float(desktop.height), float(params_.contentWidth),
                                         float(params_.contentHeight)},
                                        {float(params_.frameWidth), float(params_.frameHeight), 0, 0},
                                        {resize_flag_ ? 1.0f : 0.0f, strong_downscale_ ? 1.0f : 0.0f, 0, 0});
  if (!constantBufferEncode.Update()) return false;
  return device_->DispatchWithImage(*m_computeShader_resize.Get(), {resized_view_.Get()}, constantBufferEncode.Get(),
                                    texture.get(), output_texture_.get(), Groups(params_.contentWidth),
                                    Groups(params_.contentHeight));
}

bool VppFramePipeline::runRgbToYuvComputeShader() {
  const float fw = float(params_.frameWidth), fh = float(params_.frameHeight);
  constantBufferEncode.data = Constants({fw, fh, fw, fh}, {fw, fh, 0, 0}, {1.0f, resize_flag_ ? 1.0f : 0.0f, 0, 0});
  if (!constantBufferEncode.Update()) return false;
  // The whole frame, so the padding is converted too (black: 0/128/128).
  return device_->Dispatch(*m_computeShader_rgb_to_yuv.Get(), {yuv_view_.Get(), resized_view_.Get()},
                           constantBufferEncode.Get(), nullptr, Groups(params_.frameWidth), Groups(params_.frameHeight));
}

bool VppFramePipeline::ReadBackYuv(int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
  if (!device_->ReadBuffer(*yuv_.Get(), staging_.data(), luma + 2 * chroma)) return false;
  std::memcpy(current_.y->data(), staging_.data(), luma);
  std::memcpy(current_.u->data(), staging_.data() + luma, chroma);
  std::memcpy(current_.v->data(), staging_.data() + luma + chroma, chroma);
  return true;
}

}  // namespace host
