#pragma once
// The scaling encoder's picture path: each captured desktop is resized into the top left of a
// standard frame (strong downscale below 0.6, Catmull-Rom otherwise, nearest texel when the sizes
// agree) and converted to I420 (full-range BT.601, truncated, 3x3 chroma) into the next of five
// rotating plane sets. The two passes run as compute shaders on a GL device when the capture has
// one, else as the CPU kernels that state them; either way only the I420 picture comes back.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/encoders/encoder_display_params.h"
#include "host/encoders/mpeg4_frame_data.h"
#include "platform/capture/capture.h"
#include "platform/gpu/directx_object.h"
#include "platform/gpu/gpu_device.h"

namespace host {

class VppFramePipeline {
 public:
  static constexpr int kRingSize = 5;

  struct PlaneSet {
    Mpeg4FrameData::Plane y, u, v;
  };

  // Content and frame size for a capture of capture_w x capture_h shown in viewer_w x viewer_h (0:
  // no limit); on a change the ring and the GPU buffers are made again. False when no standard size
  // holds the content.
  bool UpdateViewerSize(int capture_w, int capture_h, int viewer_w, int viewer_h);
  // Runs the passes on `device` from now on (created on the thread that calls Process); null: CPU.
  void SetComputeDevice(std::unique_ptr<gpu::Device> device);
  bool has_compute_device() const { return device_ != nullptr; }

  // Resizes and converts one desktop picture into the current plane set (`out`), then advances the
  // ring. False (logged) when the sizes are not set or a GPU pass failed.
  // `after_resize` runs once the picture is in the frame, before the colour pass.
  bool Process(const platform::BgraFrame& desktop, PlaneSet* out, const std::function<void()>& after_resize = {});

  const EncoderDisplayParams& params() const { return params_; }
  int frame_width() const { return static_cast<int>(params_.frameWidth); }
  int frame_height() const { return static_cast<int>(params_.frameHeight); }
  // What the last Process chose.
  bool resize_flag() const { return resize_flag_; }
  bool strong_downscale() const { return strong_downscale_; }
  // The constants of a pass, as the shaders read them (screenSize, targetFrameSize, untraModeEn).
  static gpu::CB_PS_PixelshaderEncode Constants(const std::array<float, 4>& screen, const std::array<float, 4>& target,
                                                const std::array<float, 4>& modes);

 private:
  void ReallocateFrameBuffers(bool frame_changed, bool content_changed);
  bool CreateComputeBuffers();
  void assignThreadedBuffers();
  bool runResizeComputeShader(const platform::BgraFrame& desktop);
  bool runRgbToYuvComputeShader();
  bool ReadBackYuv(int width, int height);

  EncoderDisplayParams params_;
  float content_w_ = 0, content_h_ = 0;  // recorded at the last content change
  bool resize_flag_ = false;
  bool strong_downscale_ = false;
  std::vector<PlaneSet> ring_;
  int ring_index_ = 0;
  PlaneSet current_;

  // CPU kernels: the packed frame, its padding black.
  std::vector<uint32_t> frame_;
  // GPU passes. The objects are made on device_ and go before it.
  void ReleaseComputeObjects();
  std::unique_ptr<gpu::Device> device_;
  gpu::ComputeShader m_computeShader_resize{"m_computeShader_resize"};
  gpu::ComputeShader m_computeShader_rgb_to_yuv{"m_computeShader_rgb_to_yuv"};
  // One constant block for both passes: each pass uploads its values before it runs.
  gpu::ConstantBuffer<gpu::CB_PS_PixelshaderEncode> constantBufferEncode{"constantBufferEncode"};
  gpu::Buffer resized_{"m_resizedPixelBuffer"}, yuv_{"m_yuvBuffer"};
  gpu::UnorderedAccessView resized_view_{"m_resizedPixelView"}, yuv_view_{"m_yuvView"};
  std::shared_ptr<gpu::DeviceTexture> output_texture_;  // u1 of the resize pass
  std::vector<uint8_t> staging_;
};

}  // namespace host
