#include "viewer/render/direct_x11_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "base/logger.h"
#include "platform/gpu/surface_frame_allocator.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {

gpu::VideoColour ColourSettingsFor(bool nvidia) {
  gpu::VideoColour c;
  c.brightness = 0.96f;
  c.contrast = nvidia ? 1.25f : 1.1f;
  c.gamma = nvidia ? 1.1f : 1.15f;
  c.saturation = nvidia ? 1.05f : 1.15f;
  return c;
}

bool IsRemote4K(int width, int height) { return width > 1920 && height > 1080; }

gpu::VideoFilter SamplerFilterFor(int remote_width, int remote_height) {
  return IsRemote4K(remote_width, remote_height) ? gpu::VideoFilter::kLinear : gpu::VideoFilter::kAnisotropic;
}

std::string HresultText(const char* what, long code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(code));
  return std::string(what) + " HRESULT: 0x" + hex;
}

gpu::VideoViewport ComputeTargetViewport(int client_width, int client_height, int remote_width, int remote_height,
                                         int view_state, float* min_factor) {
  if (client_width < 1 || client_height < 1) throw std::invalid_argument("Viewport dimensions must be greater than zero.");
  if (remote_width == 0 || remote_height == 0) throw std::invalid_argument("Image dimensions cannot be zero.");
  const float scale = view_state == kViewOriginalSize
                          ? 1.0f
                          : std::min(static_cast<float>(client_width) / static_cast<float>(remote_width),
                                     static_cast<float>(client_height) / static_cast<float>(remote_height));
  if (scale <= 0) throw std::invalid_argument("Invalid scaling factor.");
  if (min_factor) *min_factor = scale;
  float width = std::round(scale * static_cast<float>(remote_width));
  float height = std::round(scale * static_cast<float>(remote_height));
  if (width <= 0 || height <= 0) throw std::invalid_argument("Invalid target dimensions.");
  gpu::VideoViewport v;
  v.top = std::floor((static_cast<float>(client_height) - height) / 2.0f) + 1.0f;
  v.left = std::floor((static_cast<float>(client_width) - width) / 2.0f);
  if (width > static_cast<float>(remote_width) || height > static_cast<float>(remote_height)) {
    if (static_cast<int64_t>(width) % 2) width -= 1;
    if (static_cast<int64_t>(height) % 2) height -= 1;
  }
  v.width = width;
  v.height = height;
  return v;
}

DirectX11Renderer::DirectX11Renderer(DirectX11RendererEnv env)
    : env_(std::move(env)), render_lock_(env_.clock), colour_(ColourSettingsFor(env_.nvidia)) {
  ReadScreenSize();
}

void DirectX11Renderer::ReadScreenSize() {
  int w = 0, h = 0;
  if (env_.screen_size) env_.screen_size(&w, &h);
  screen_width_ = w;
  screen_height_ = h;
}

DirectX11Renderer::~DirectX11Renderer() {
  if (output_) output_->ReleaseTextures();
  output_.reset();
  base::WriteLog(0, "DIRECTX11 : Releases all DirectX references.");
}

bool DirectX11Renderer::IsAvailable() { return env_.available ? env_.available() : true; }

void DirectX11Renderer::SetRemoteSize(int width, int height) {
  remote_width_ = width;
  remote_height_ = height;
  remote_4k_ = IsRemote4K(width, height);
  base::WriteLog(0, "DIRECTX11 : Remote screen Width : %d Height : %d, Remote Machine is %s Monitor.", width, height,
                 remote_4k_ ? "4k" : "2k");
}

void DirectX11Renderer::SetClientSize(int width, int height) {
  if (!render_lock_.TryLockFor(kLockTimeoutMs)) {
    base::WriteLog(0, "DIRECTX11 : Render lock not had in %lld ms, client size not changed.",
                   static_cast<long long>(kLockTimeoutMs));
    return;
  }
  std::lock_guard lock(render_lock_, std::adopt_lock);
  client_width_ = width;
  client_height_ = height;
  // The monitor, not the window, decides: a small window on a 4K monitor still has 4K pixels behind it.
  ReadScreenSize();
  if (screen_width_ > 1920 && screen_height_ > 1080) client_4k_ = true;
  if (env_.verbose)
    base::WriteLog(0, "DIRECTX11 : Client window Width : %d and Height : %d, Client Machine is %s Monitor.", width,
                   height, client_4k_ ? "4k" : "2k");
}

gpu::VideoViewport DirectX11Renderer::viewport() {
  std::lock_guard lock(render_lock_);
  return viewport_;
}

void DirectX11Renderer::UpdateTargetViewePorts(int client_width, int client_height) {
  try {
    const int view_state = env_.view_state ? env_.view_state() : kViewScaleToFit;
    float factor = 0;
    const gpu::VideoViewport v = ComputeTargetViewport(client_width, client_height, remote_width_.load(),
                                                       remote_height_.load(), view_state, &factor);
    if (env_.verbose)
      base::WriteLog(0, "DIRECTX11 : ViewPorts: Width: %f, Height: %f, Top: %f, Left: %f, MinFactor: %f", v.width,
                     v.height, v.top, v.left, factor);
    viewport_ = v;
  } catch (const std::exception& e) {
    base::WriteLog(0, "DIRECTX11 : Exception in UpdateTargetViewePorts: %s", e.what());
    throw;
  }
}

long DirectX11Renderer::CreateSizedResources(bool remade) {
  const int w = remote_width_.load(), h = remote_height_.load();
  if (w <= 0 || h <= 0) {
    base::WriteLog(0, "DIRECTX11 : Invalid texture dimensions: Width = %d, Height = %d", w, h);
    return kEPointer;
  }
  filter_ = SamplerFilterFor(w, h);
  output_->SetSampler(filter_);
  const gpu::TexturesMade made = output_->CreateTextures(w, h);
  if (made == gpu::TexturesMade::kAll) {
    // The conversion to BGRA stands ready at this size, in the range the crop asks for.
    base::WriteLog(0, "DIRECTX11 : Successfully initialized VideoProcessor.IntelVppSupported=%d", intel_vpp_ ? 1 : 0);
    return kSOk;
  }
  base::WriteLog(0, "DIRECTX11 : Exception occurred: %s", HresultText("CreateTexture2D failed.", kEFail).c_str());
  // Re-made at a new size, a missing destination is a plain failure; everything else a missing resource.
  return made == gpu::TexturesMade::kNoDestination && remade ? kEFail : kEPointer;
}

long DirectX11Renderer::Initialize(int remote_width, int remote_height, bool intel_vpp) {
  output_ = env_.make_output ? env_.make_output() : nullptr;
  if (!output_) {
    base::WriteLog(0, "DIRECTX11 : D3D Device is NULL.");
    return kEFail;
  }
  base::WriteLog(0, "DIRECTX11 : Device : %s", output_->renderer().c_str());
  intel_vpp_ = intel_vpp;
  colour_ = ColourSettingsFor(env_.nvidia);
  if (env_.verbose)
    base::WriteLog(0,
                   "DIRECTX11 : Colour values brightness : %f, contrast : %f, gamma : %f, saturation : %f, colortint_r "
                   ": %f, colortint_g : %f, colortint_b : %f ",
                   colour_.brightness, colour_.contrast, colour_.gamma, colour_.saturation, colour_.tint_r,
                   colour_.tint_g, colour_.tint_b);
  SetRemoteSize(remote_width, remote_height);
  int cw = 0, ch = 0;
  if (env_.client_size) env_.client_size(&cw, &ch);
  if ((cw < 1 || ch < 1) && env_.minimized_size) env_.minimized_size(&cw, &ch);
  SetClientSize(cw, ch);
  output_->ResizeBuffers(cw, ch);
  if (const long hr = CreateSizedResources(false); hr < 0) return hr;
  {
    std::lock_guard lock(render_lock_);
    UpdateTargetViewePorts(client_width_, client_height_);
  }
  initialized_ = true;
  return kSOk;
}

long DirectX11Renderer::ConvertYUVToRGBA(const AVFrame& frame, bool gpu_crop) {
  if (!output_ || !frame.data[0] || !frame.data[1] || !frame.data[2])
    throw std::invalid_argument("Invalid arguments: AVFrame, D3D context, or CPU texture is null.");
  const int rw = remote_width_.load(), rh = remote_height_.load();
  if (frame.width != rw || frame.height != rh) {
    base::WriteLog(0, "DIRECTX11 : Missmatch Current Width : %d Height : %d, New Width : %d, New Height : %d", rw, rh,
                   frame.width, frame.height);
    int sw = 0, sh = 0;
    if (env_.remote_size) {
      env_.remote_size(&sw, &sh);
      if (frame.width == sw || frame.height == sh) {
        Reinitalize(sw, sh, gpu_crop);
        return kSOk;
      }
    }
    return kEFail;
  }
  gpu::Yuv420View view;
  view.y = frame.data[0];
  view.u = frame.data[1];
  view.v = frame.data[2];
  view.y_pitch = frame.linesize[0];
  view.u_pitch = frame.linesize[1];
  view.v_pitch = frame.linesize[2];
  view.width = frame.width;
  view.height = frame.height;
  if (!output_->UploadNV12(view)) {
    base::WriteLog(0, "DIRECTX11 : %s", HresultText("Failed to map CPU texture.", kEFail).c_str());
    return kEFail;
  }
  if (env_.shared_destination) return kSOk;
  if (!output_->Convert(intel_vpp_)) {
    base::WriteLog(0, "DIRECTX11 : %s", HresultText("ConvertYUVToRGBA failed.", kEFail).c_str());
    return kEFail;
  }
  return kSOk;
}

long DirectX11Renderer::CopyNv12SurfaceToTexture(const gpu::Nv12View& surface, int crop_x, int crop_y, int crop_w,
                                                 int crop_h, bool full_frame, AVFrame* frame, bool cpu_copy) {
  if (!output_ || !surface.data) {
    base::WriteLog(0, "DIRECTX11 : Invalid input pointer in CopyMfxSurfaceToNV12Texture.");
    return kEPointer;
  }
  return CopySurfaceBox(
      [&](int x, int y, int w, int h) { return output_->CopyNV12Region(surface, x, y, w, h); }, crop_x, crop_y, crop_w,
      crop_h, full_frame, frame, cpu_copy);
}

long DirectX11Renderer::CopySurfaceBox(const std::function<bool(int, int, int, int)>& copy, int crop_x, int crop_y,
                                       int crop_w, int crop_h, bool full_frame, AVFrame* frame, bool cpu_copy) {
  int x = crop_x, y = crop_y, w = crop_w, h = crop_h;
  if (full_frame) {
    x = y = 0;
    w = remote_width_.load();
    h = remote_height_.load();
  }
  if (!copy(x, y, w, h) || !output_->Convert(intel_vpp_)) {
    base::WriteLog(0, "DIRECTX11 : Exception in CopyMfxSurfaceToNV12Texture: %s",
                   HresultText("ConvertYUVToRGBA failed.", kEFail).c_str());
    return kEFail;
  }
  if (cpu_copy && frame) {
    std::vector<uint8_t> nv12;
    if (!output_->ReadNV12(&nv12)) return kEFail;
    const int tw = remote_width_.load(), th = remote_height_.load();
    // Never past either picture: the frame was allocated at the size it was received at.
    const int rows = std::min(frame->height, th), cols = std::min(frame->width, tw);
    for (int i = 0; i < rows; ++i)
      std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(i) * frame->linesize[0], &nv12[static_cast<size_t>(i) * tw],
                  cols);
    const uint8_t* chroma = nv12.data() + static_cast<size_t>(tw) * th;
    for (int i = 0; i < rows / 2; ++i) {
      const uint8_t* in = chroma + static_cast<size_t>(i) * tw;
      for (int k = 0; k < cols / 2; ++k) {
        frame->data[1][i * frame->linesize[1] + k] = in[2 * k];
        frame->data[2][i * frame->linesize[2] + k] = in[2 * k + 1];
      }
    }
  }
  return kSOk;
}

long DirectX11Renderer::CopyMfxSurfaceToNV12Texture(mfxFrameSurface1* surface, mfxFrameAllocator* allocator,
                                                    bool full_frame, AVFrame* frame, bool cpu_copy) {
  if (!surface || !allocator || !allocator->GetHDL || !output_) {
    base::WriteLog(0, "DIRECTX11 : Invalid input pointer in CopyMfxSurfaceToNV12Texture.");
    return kEPointer;
  }
  // The allocator is the Media SDK's: whatever it raises is this copy's failure, not the decoder's.
  try {
    return CopyMfxSurface(surface, allocator, full_frame, frame, cpu_copy);
  } catch (const std::exception& e) {
    base::WriteLog(0, "DIRECTX11 : Exception in CopyMfxSurfaceToNV12Texture: %s", e.what());
  } catch (...) {
    base::WriteLog(0, "DIRECTX11 : Unknown exception in CopyMfxSurfaceToNV12Texture.");
  }
  return kEFail;
}

long DirectX11Renderer::CopyMfxSurface(mfxFrameSurface1* surface, mfxFrameAllocator* allocator, bool full_frame,
                                       AVFrame* frame, bool cpu_copy) {
  mfxHDLPair pair{};
  const mfxStatus sts = allocator->GetHDL(allocator->pthis, surface->Data.MemId, reinterpret_cast<mfxHDL*>(&pair));
  if (sts != MFX_ERR_NONE || !pair.first) {
    base::WriteLog(0, "DIRECTX11 : Exception in CopyMfxSurfaceToNV12Texture: %s",
                   "Failed to retrieve D3D11 handle from Media SDK surface.");
    return kEFail;
  }
  const auto* texture = static_cast<const gpu::SurfaceTexture*>(pair.first);
  if (texture->fourcc != MFX_FOURCC_NV12 || (texture->bytes.empty() && !texture->gl_texture)) {
    base::WriteLog(0, "DIRECTX11 : Exception in CopyMfxSurfaceToNV12Texture: %s",
                   "Invalid D3D11 texture pointer returned from allocator.");
    return kEFail;
  }
  mfxFrameInfo& info = surface->Info;
  if (info.CropW == 0 || info.CropH == 0) {
    info.CropW = info.Width;
    info.CropH = info.Height;
    base::WriteLog(0, "INTEL : Initial frames have crop w & h are 0.");
  }
  int w = info.CropW, h = info.CropH;
  if (!full_frame) {
    w = std::min<int>(info.CropX + info.CropW, texture->width) - info.CropX;
    h = std::min<int>(info.CropY + info.CropH, texture->height) - info.CropY;
  }
  if (texture->gl_texture) {
    // A texture of the device itself: copied on the GPU, never through memory.
    return CopySurfaceBox(
        [&](int x, int y, int cw, int ch) { return output_->CopyNV12TextureRegion(*texture, x, y, cw, ch); },
        info.CropX, info.CropY, w, h, full_frame, frame, cpu_copy);
  }
  const gpu::Nv12View view{texture->bytes.data(), texture->pitch, texture->width, texture->height};
  return CopyNv12SurfaceToTexture(view, info.CropX, info.CropY, w, h, full_frame, frame, cpu_copy);
}

long DirectX11Renderer::DrawVideoFrame() {
  if (viewport_.width <= 0 || viewport_.height <= 0) {
    base::WriteLog(0, "DIRECTX11 : Target Viewe Ports are wrong width : %f and height : %f", viewport_.width,
                   viewport_.height);
    return kSOk;
  }
  return output_->Draw(viewport_, colour_) ? kSOk : kEFail;
}

long DirectX11Renderer::PresentFrame() {
  if (!output_) return kEPointer;
  if (!render_lock_.TryLockFor(kLockTimeoutMs)) {
    skipped_presents_.fetch_add(1);
    base::WriteLog(0, "DIRECTX11 : Render lock not had in %lld ms, frame not presented.",
                   static_cast<long long>(kLockTimeoutMs));
    return kSOk;
  }
  std::lock_guard lock(render_lock_, std::adopt_lock);
  // The window procedure's resize is carried here, to the thread that draws: the client size is read
  // before every draw and a change resizes the back buffer first.
  const bool remote_changed = resize_pending_.exchange(false);
  int cw = 0, ch = 0;
  if (env_.client_size && env_.client_size(&cw, &ch) && cw > 0 && ch > 0 &&
      (remote_changed || cw != client_width_ || ch != client_height_)) {
    if (const long hr = ResizeToClient(); hr < 0) return hr;
  }
  const long hr = DrawVideoFrame();
  if (hr < 0) return hr;
  if (!output_->Present()) {
    base::WriteLog(0, "DIRECTX11 : Failed to present frame : Error : %ld", kEFail);
    return kEFail;
  }
  return kSOk;
}

long DirectX11Renderer::ResizeToClient() {
  if (!output_) return kEPointer;
  if (!render_lock_.TryLockFor(kLockTimeoutMs)) {
    base::WriteLog(0, "DIRECTX11 : Render lock not had in %lld ms, swap chain not resized.",
                   static_cast<long long>(kLockTimeoutMs));
    return kSOk;
  }
  std::lock_guard lock(render_lock_, std::adopt_lock);
  try {
    int cw = 0, ch = 0;
    if (!env_.client_size || !env_.client_size(&cw, &ch)) throw std::runtime_error("Failed to retrieve client rectangle.");
    SetClientSize(cw, ch);
    if (!output_->ResizeBuffers(cw, ch))
      throw std::runtime_error(HresultText("Failed to resize swapchain buffers.", kEFail));
    if (env_.verbose) {
      base::WriteLog(0, "DIRECTX11 : Resized swapchain successfully with Width: %d, Height: %d", cw, ch);
      // The back buffer's target is the resized surface itself, made again with it.
      base::WriteLog(0, "DIRECTX11 : Destination RTV created successfully.");
      if (env_.shared_destination) base::WriteLog(0, "DIRECTX11 : DirtyRect RTV created successfully.");
    }
    UpdateTargetViewePorts(cw, ch);
  } catch (const std::exception& e) {
    base::WriteLog(0, "DIRECTX11 : Exception occurred during ResizeSwapChain : %s", e.what());
    return kEFail;
  }
  return kSOk;
}

long DirectX11Renderer::Reinitalize(int width, int height, bool intel_vpp) {
  base::WriteLog(0, "DIRECTX11 : Reinitalize Directx Resource.");
  if (!output_) return kEPointer;
  output_->ReleaseTextures();
  base::WriteLog(0, "DIRECTX11 : Releases DirectX resource.");
  SetRemoteSize(width, height);
  intel_vpp_ = intel_vpp;
  resize_pending_ = true;
  return CreateSizedResources(true);
}

}  // namespace viewer
