// The video output on OpenGL ES 3.2 over EGL: an EGL window surface on the display window's X window.
// A GL context is current on one thread only, and the renderer is reached from the render thread, the
// window's thread (resize) and the decoding thread, so every call runs on a GL thread of our own.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl32.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/logger.h"
#include "platform/gpu/gl_thread.h"
#include "platform/gpu/video_output.h"

namespace gpu {
namespace {

GLuint Compile(GLenum kind, const char* source, std::string* log) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    glGetShaderInfoLog(s, sizeof(text) - 1, nullptr, text);
    *log = text;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint Link(const char* vertex, const char* fragment, std::string* log) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex, log);
  GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, fragment, log) : 0;
  if (!fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    glGetProgramInfoLog(p, sizeof(text) - 1, nullptr, text);
    *log = text;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// Position and texture coordinate, two triangles covering the target; texture row 0 is the
// picture's top row and clip-space y = 1 the target's top, so no flip is needed.
constexpr float kQuad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, -1, 0, 1, 1,
                           1,  -1, 0, 1, 1, -1, 1, 0, 0, 0, 1, 1,  0, 1, 0};

constexpr const char* kQuadVertex = R"(#version 300 es
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texcoord;
out vec2 uv;
void main() {
  uv = texcoord;
  gl_Position = vec4(position, 1.0);
})";

// NV12 to RGB, BT.601 from limited range, one output pixel per fragment; fragment row r is picture row r.
// The arithmetic is the GDI road's (FFmpeg's x86 converter: samples scaled by 8, products keeping their
// high 16 bits, floored), each chroma sample for its 2x2 pixels, so both roads show one picture.
constexpr const char* kConvertFragment = R"(#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D nv12;
uniform ivec2 size;
uniform bool limited_output;
out vec4 result;
int Byte(ivec2 at) { return int(texelFetch(nv12, at, 0).r * 255.0 + 0.5); }
int HighHalf(int a, int b) { return (a * b) >> 16; }
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int cx = min((p.x / 2) * 2, (size.x - 2) & ~1);
  int cb = Byte(ivec2(cx, size.y + p.y / 2)) * 8 - 1024;
  int cr = Byte(ivec2(cx + 1, size.y + p.y / 2)) * 8 - 1024;
  int luma = HighHalf(Byte(p) * 8 - 128, 9539);
  ivec3 rgb = clamp(ivec3(luma + HighHalf(cr, 13075), luma + HighHalf(cb, -3209) + HighHalf(cr, -6660),
                          luma + HighHalf(cb, 16525)), 0, 255);
  vec3 c = vec3(rgb);
  if (limited_output) c = floor(c * (219.0 / 255.0) + 16.5);
  result = vec4(c / 255.0, 1.0);
})";

// DrawFramePS: contrast, brightness, saturation, gamma, tint; alpha kept.
constexpr const char* kDrawFragment = R"(#version 300 es
precision highp float;
uniform sampler2D picture;
uniform float brightness;
uniform float contrast;
uniform float saturation;
uniform float gamma;
uniform vec3 tint;
in vec2 uv;
out vec4 result;
void main() {
  vec4 c = texture(picture, uv);
  vec3 rgb = ((c.rgb - 0.5) * contrast + 0.5) * brightness;
  float luminance = dot(rgb, vec3(0.299, 0.587, 0.114));
  rgb = mix(vec3(luminance), rgb, saturation);
  rgb = pow(max(rgb, 0.0), vec3(1.0 / gamma)) * tint;
  result = vec4(rgb, c.a);
})";

class EglVideoOutput;

// Shared by the output and the surface textures it made: a texture given back after the output has
// gone has nothing to delete, its context went with the output.
struct SurfaceDevice {
  std::mutex mu;
  EglVideoOutput* output = nullptr;
};

// How a surface format is held on the GL device: one-byte texels (NV12 luma rows then chroma rows,
// and formats without a texel of their own) or four-byte texels (RGB4, YUY2 as pixel pairs).
struct SurfaceLayout {
  bool four_bytes = false;
  int texels = 0, rows = 0;
  int pitch() const { return texels * (four_bytes ? 4 : 1); }
};

SurfaceLayout LayoutOf(int width, int height, uint32_t fourcc) {
  constexpr uint32_t kNv12 = 0x3231564E, kRgb4 = 0x34424752, kYuy2 = 0x32595559;  // 'NV12', 'RGB4', 'YUY2'
  if (fourcc == kNv12) return {false, width, height + (height + 1) / 2};
  if (fourcc == kRgb4) return {true, width, height};
  if (fourcc == kYuy2) return {true, (width + 1) / 2, height};
  return {false, width, height};
}

class EglVideoOutput final : public VideoOutput {
 public:
  EglVideoOutput() : surface_device_(std::make_shared<SurfaceDevice>()) { surface_device_->output = this; }
  ~EglVideoOutput() override {
    {
      std::lock_guard lock(surface_device_->mu);
      surface_device_->output = nullptr;
    }
    gl_.Run([this] { Destroy(); });
  }

  std::unique_ptr<SurfaceBackend> MakeSurfaceBackend() override;

  bool CopyNV12TextureRegion(const SurfaceTexture& source, int x, int y, int width, int height) override {
    bool ok = false;
    gl_.Run([&] { ok = CopyTextureRegionOnThread(source, x, y, width, height); });
    return ok;
  }

  // The surface textures' work, on the GL thread.
  GLuint MakeSurfaceTexture(const SurfaceLayout& l) {
    GLuint name = 0;
    gl_.Run([&] {
      glGenTextures(1, &name);
      glBindTexture(GL_TEXTURE_2D, name);
      glTexStorage2D(GL_TEXTURE_2D, 1, l.four_bytes ? GL_RGBA8 : GL_R8, l.texels, l.rows);
      if (glGetError() != GL_NO_ERROR && name) {
        glDeleteTextures(1, &name);
        name = 0;
      }
    });
    return name;
  }
  void DeleteSurfaceTexture(GLuint name) {
    gl_.Run([&] { glDeleteTextures(1, &name); });
  }
  bool WriteSurfaceTexture(GLuint name, const SurfaceLayout& l, const uint8_t* data, int pitch, int rows) {
    bool ok = false;
    gl_.Run([&] {
      glBindTexture(GL_TEXTURE_2D, name);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / (l.four_bytes ? 4 : 1));
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, l.texels, std::min(rows, l.rows), l.four_bytes ? GL_RGBA : GL_RED,
                      GL_UNSIGNED_BYTE, data);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      ok = glGetError() == GL_NO_ERROR;
    });
    return ok;
  }
  bool ReadSurfaceTexture(GLuint name, const SurfaceLayout& l, std::vector<uint8_t>* out) {
    bool ok = false;
    gl_.Run([&] {
      std::vector<uint8_t> rgba;
      if (!ReadTexture(name, l.texels, l.rows, &rgba)) return;
      if (l.four_bytes) {
        *out = std::move(rgba);
      } else {
        out->resize(static_cast<size_t>(l.texels) * l.rows);
        for (size_t i = 0; i < out->size(); ++i) (*out)[i] = rgba[i * 4];
      }
      ok = true;
    });
    return ok;
  }
  bool CopySurfaceTexture(GLuint from, GLuint to, const SurfaceLayout& l) {
    bool ok = false;
    gl_.Run([&] { ok = BlitOnThread(from, 0, 0, to, 0, 0, l.texels, l.rows); });
    return ok;
  }

  bool Open(const std::string& display_name, uint64_t window, std::string* error) {
    bool ok = false;
    gl_.Run([&] { ok = OpenOnThread(display_name, window, error); });
    return ok;
  }

  std::string renderer() const override { return renderer_; }

  bool ResizeBuffers(int width, int height) override {
    if (width <= 0 || height <= 0) return false;
    std::lock_guard lock(size_mu_);
    back_width_ = width;
    back_height_ = height;
    return true;
  }

  TexturesMade CreateTextures(int width, int height) override {
    TexturesMade made = TexturesMade::kNoSource;
    gl_.Run([&] { made = CreateTexturesOnThread(width, height); });
    return made;
  }

  void ReleaseTextures() override {
    gl_.Run([this] { ReleaseTexturesOnThread(); });
  }

  void SetSampler(VideoFilter filter) override {
    gl_.Run([&] { ApplySampler(SamplerFor(filter)); });
  }

  bool UploadNV12(const Yuv420View& p) override {
    bool ok = false;
    gl_.Run([&] { ok = UploadOnThread(p); });
    return ok;
  }

  bool CopyNV12Region(const Nv12View& s, int x, int y, int width, int height) override {
    bool ok = false;
    gl_.Run([&] { ok = CopyRegionOnThread(s, x, y, width, height); });
    return ok;
  }

  bool Convert(bool limited_output) override {
    bool ok = false;
    gl_.Run([&] { ok = ConvertOnThread(limited_output); });
    return ok;
  }

  bool Draw(const VideoViewport& viewport, const VideoColour& colour) override {
    bool ok = false;
    gl_.Run([&] { ok = DrawOnThread(viewport, colour); });
    return ok;
  }

  bool Present() override {
    bool ok = false;
    gl_.Run([&] { ok = eglSwapBuffers(display_, surface_) == EGL_TRUE; });
    return ok;
  }

  bool ReadNV12(std::vector<uint8_t>* out) override {
    bool ok = false;
    gl_.Run([&] {
      std::vector<uint8_t> rgba;
      if (!nv12_ || !ReadTexture(nv12_, width_, Nv12Rows(), &rgba)) return;
      out->resize(static_cast<size_t>(width_) * Nv12Rows());
      for (size_t i = 0; i < out->size(); ++i) (*out)[i] = rgba[i * 4];
      ok = true;
    });
    return ok;
  }

  bool ReadDestination(std::vector<uint8_t>* bgra) override {
    bool ok = false;
    gl_.Run([&] {
      if (!destination_ || !ReadTexture(destination_, width_, height_, bgra)) return;
      SwapRedBlue(bgra);
      ok = true;
    });
    return ok;
  }

  bool ReadBackBuffer(std::vector<uint8_t>* bgra) override {
    bool ok = false;
    gl_.Run([&] {
      int w = 0, h = 0;
      {
        std::lock_guard lock(size_mu_);
        w = back_width_;
        h = back_height_;
      }
      if (w <= 0 || h <= 0) return;
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      if (glGetError() != GL_NO_ERROR) return;
      // The default framebuffer's row 0 is its bottom row.
      bgra->resize(rgba.size());
      const size_t row = static_cast<size_t>(w) * 4;
      for (int y = 0; y < h; ++y) std::memcpy(&(*bgra)[y * row], &rgba[(h - 1 - y) * row], row);
      SwapRedBlue(bgra);
      ok = true;
    });
    return ok;
  }

 private:
  int Nv12Rows() const { return height_ + (height_ + 1) / 2; }

  static void SwapRedBlue(std::vector<uint8_t>* pixels) {
    for (size_t i = 0; i + 3 < pixels->size(); i += 4) std::swap((*pixels)[i], (*pixels)[i + 2]);
  }

  bool OpenOnThread(const std::string& display_name, uint64_t window, std::string* error) {
    auto fail = [&](const std::string& what) {
      if (error) *error = what + " (EGL error 0x" + std::to_string(eglGetError()) + ")";
      return false;
    };
    x_display_ = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!x_display_) return fail("cannot open the X display");
    auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return fail("eglGetPlatformDisplayEXT missing");
    display_ = get_display(EGL_PLATFORM_X11_KHR, x_display_, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
      display_ = EGL_NO_DISPLAY;
      return fail("no EGL display on X11");
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI");
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x_display_, static_cast<Window>(window), &attributes)) return fail("no such window");
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                             EGL_RED_SIZE,     8,              EGL_GREEN_SIZE,      8,
                             EGL_BLUE_SIZE,    8,              EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(display_, wanted, configs, 64, &count) || count == 0) return fail("no window config");
    // The surface must use the window's own visual.
    EGLConfig config = configs[0];
    const VisualID visual = XVisualIDFromVisual(attributes.visual);
    for (EGLint i = 0; i < count; ++i) {
      EGLint id = 0;
      if (eglGetConfigAttrib(display_, configs[i], EGL_NATIVE_VISUAL_ID, &id) && static_cast<VisualID>(id) == visual) {
        config = configs[i];
        break;
      }
    }
    for (EGLint minor : {2, 0}) {
      const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
      context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
      if (context_ != EGL_NO_CONTEXT) break;
    }
    if (context_ == EGL_NO_CONTEXT) return fail("no OpenGL ES 3 context");
    surface_ = eglCreateWindowSurface(display_, config, static_cast<EGLNativeWindowType>(window), nullptr);
    if (surface_ == EGL_NO_SURFACE) return fail("no window surface");
    if (!eglMakeCurrent(display_, surface_, surface_, context_)) return fail("eglMakeCurrent");
    eglSwapInterval(display_, 1);
    renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    back_width_ = attributes.width;
    back_height_ = attributes.height;

    std::string log;
    convert_ = Link(kQuadVertex, kConvertFragment, &log);
    draw_ = convert_ ? Link(kQuadVertex, kDrawFragment, &log) : 0;
    if (!draw_) return fail("shaders: " + log);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &quad_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glGenSamplers(1, &sampler_);
    ApplySampler(SamplerFor(VideoFilter::kAnisotropic));
    glGenFramebuffers(1, &framebuffer_);
    glGenBuffers(1, &upload_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    return glGetError() == GL_NO_ERROR || fail("GL set-up");
  }

  void Destroy() {
    ReleaseTexturesOnThread();
    if (display_ != EGL_NO_DISPLAY) {
      if (context_ != EGL_NO_CONTEXT) {
        if (convert_) glDeleteProgram(convert_);
        if (draw_) glDeleteProgram(draw_);
        if (quad_) glDeleteBuffers(1, &quad_);
        if (upload_) glDeleteBuffers(1, &upload_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        if (sampler_) glDeleteSamplers(1, &sampler_);
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (read_framebuffer_) glDeleteFramebuffers(1, &read_framebuffer_);
      }
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
      if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
      eglTerminate(display_);
    }
    eglReleaseThread();
    if (x_display_) XCloseDisplay(x_display_);
  }

  void ApplySampler(const SamplerSettings& s) {
    const GLint filter = s.nearest ? GL_NEAREST : GL_LINEAR;
    glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, filter);
    const GLint wrap = s.border ? GL_CLAMP_TO_BORDER : s.wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, wrap);
    glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_R, wrap);
    glSamplerParameterfv(sampler_, GL_TEXTURE_BORDER_COLOR, s.border_colour);
    glGetError();  // a GL without border clamping keeps the edge clamp
  }

  TexturesMade CreateTexturesOnThread(int width, int height) {
    ReleaseTexturesOnThread();
    if (width <= 0 || height <= 0) return TexturesMade::kNoSource;
    width_ = width;
    height_ = height;
    glGenTextures(1, &nv12_);
    glBindTexture(GL_TEXTURE_2D, nv12_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, width, Nv12Rows());
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, upload_);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(width) * Nv12Rows(), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
      ReleaseTexturesOnThread();
      return TexturesMade::kNoSource;
    }
    glGenTextures(1, &destination_);
    glBindTexture(GL_TEXTURE_2D, destination_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    if (glGetError() != GL_NO_ERROR) {
      ReleaseTexturesOnThread();
      return TexturesMade::kNoDestination;
    }
    return TexturesMade::kAll;
  }

  void ReleaseTexturesOnThread() {
    if (nv12_) glDeleteTextures(1, &nv12_);
    if (destination_) glDeleteTextures(1, &destination_);
    nv12_ = destination_ = 0;
    width_ = height_ = 0;
  }

  // The upload goes through a pixel buffer mapped write-discard, so the GL copies out of it while
  // the next frame is written into a fresh one.
  bool UploadOnThread(const Yuv420View& p) {
    if (!nv12_ || !p.y || !p.u || !p.v) return false;
    const size_t size = static_cast<size_t>(width_) * Nv12Rows();
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, upload_);
    auto* mapped = static_cast<uint8_t*>(
        glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(size),
                         GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    if (!mapped) {
      glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
      return false;
    }
    const int rows = std::min(p.height, height_), cols = std::min(p.width, width_);
    uint8_t* chroma = mapped + static_cast<size_t>(width_) * height_;
    for (int i = 0; i < rows; ++i) {
      std::memcpy(mapped + static_cast<size_t>(i) * width_, p.y + static_cast<ptrdiff_t>(i) * p.y_pitch, cols);
      if (i % 2) continue;
      uint8_t* out = chroma + static_cast<size_t>(i / 2) * width_;
      const uint8_t* u = p.u + static_cast<ptrdiff_t>(i / 2) * p.u_pitch;
      const uint8_t* v = p.v + static_cast<ptrdiff_t>(i / 2) * p.v_pitch;
      for (int k = 0; k < cols / 2; ++k) {
        out[2 * k] = u[k];
        out[2 * k + 1] = v[k];
      }
    }
    glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
    glBindTexture(GL_TEXTURE_2D, nv12_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, Nv12Rows(), GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
  }

  bool CopyRegionOnThread(const Nv12View& s, int x, int y, int width, int height) {
    if (!nv12_ || !s.data) return false;
    x = std::clamp(x, 0, s.width);
    y = std::clamp(y, 0, s.height);
    width = std::min({width, s.width - x, width_});
    height = std::min({height, s.height - y, height_});
    if (width <= 0 || height <= 0) return true;
    glBindTexture(GL_TEXTURE_2D, nv12_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, s.pitch);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE,
                    s.data + static_cast<ptrdiff_t>(y) * s.pitch + x);
    const uint8_t* chroma = s.data + static_cast<ptrdiff_t>(s.height) * s.pitch;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height_, (width / 2) * 2, height / 2, GL_RED, GL_UNSIGNED_BYTE,
                    chroma + static_cast<ptrdiff_t>(y / 2) * s.pitch + (x / 2) * 2);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return glGetError() == GL_NO_ERROR;
  }

  // The same box rules as the copy from memory, texel for texel on the GPU.
  bool CopyTextureRegionOnThread(const SurfaceTexture& s, int x, int y, int width, int height) {
    if (!nv12_ || !s.gl_texture) return false;
    x = std::clamp(x, 0, s.width);
    y = std::clamp(y, 0, s.height);
    width = std::min({width, s.width - x, width_});
    height = std::min({height, s.height - y, height_});
    if (width <= 0 || height <= 0) return true;
    return BlitOnThread(s.gl_texture, x, y, nv12_, 0, 0, width, height) &&
           BlitOnThread(s.gl_texture, (x / 2) * 2, s.height + y / 2, nv12_, 0, height_, (width / 2) * 2, height / 2);
  }

  // A width x height box of texels from one texture to another, unfiltered.
  bool BlitOnThread(GLuint from, int from_x, int from_y, GLuint to, int to_x, int to_y, int width, int height) {
    if (width <= 0 || height <= 0) return true;
    if (!read_framebuffer_) glGenFramebuffers(1, &read_framebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
    glBlitFramebuffer(from_x, from_y, from_x + width, from_y + height, to_x, to_y, to_x + width, to_y + height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
  }

  bool ConvertOnThread(bool limited_output) {
    if (!nv12_ || !destination_) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, destination_, 0);
    glViewport(0, 0, width_, height_);
    glUseProgram(convert_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, nv12_);
    glBindSampler(0, 0);
    glUniform1i(glGetUniformLocation(convert_, "nv12"), 0);
    glUniform2i(glGetUniformLocation(convert_, "size"), width_, height_);
    glUniform1i(glGetUniformLocation(convert_, "limited_output"), limited_output ? 1 : 0);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
  }

  bool DrawOnThread(const VideoViewport& vp, const VideoColour& c) {
    if (!destination_) return false;
    int client_height = 0;
    {
      std::lock_guard lock(size_mu_);
      client_height = back_height_;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL counts the viewport from the bottom of the target.
    const int left = static_cast<int>(vp.left), top = static_cast<int>(vp.top);
    const int width = static_cast<int>(vp.width), height = static_cast<int>(vp.height);
    glViewport(left, client_height - top - height, width, height);
    glUseProgram(draw_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, destination_);
    glBindSampler(0, sampler_);
    glUniform1i(glGetUniformLocation(draw_, "picture"), 0);
    glUniform1f(glGetUniformLocation(draw_, "brightness"), c.brightness);
    glUniform1f(glGetUniformLocation(draw_, "contrast"), c.contrast);
    glUniform1f(glGetUniformLocation(draw_, "saturation"), c.saturation);
    glUniform1f(glGetUniformLocation(draw_, "gamma"), c.gamma);
    glUniform3f(glGetUniformLocation(draw_, "tint"), c.tint_r, c.tint_g, c.tint_b);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindSampler(0, 0);
    return glGetError() == GL_NO_ERROR;
  }

  bool ReadTexture(GLuint texture, int width, int height, std::vector<uint8_t>* rgba) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    rgba->resize(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return glGetError() == GL_NO_ERROR;
  }

  GlThread gl_;
  Display* x_display_ = nullptr;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLSurface surface_ = EGL_NO_SURFACE;
  std::string renderer_;
  GLuint convert_ = 0, draw_ = 0, quad_ = 0, vao_ = 0, sampler_ = 0, framebuffer_ = 0, upload_ = 0;
  GLuint nv12_ = 0, destination_ = 0, read_framebuffer_ = 0;
  int width_ = 0, height_ = 0;
  std::shared_ptr<SurfaceDevice> surface_device_;
  std::mutex size_mu_;
  int back_width_ = 0, back_height_ = 0;
};

// Surface textures on the output's GL device; staging textures stay in memory, where the CPU maps them.
class GlSurfaceBackend final : public SurfaceBackend {
 public:
  explicit GlSurfaceBackend(std::shared_ptr<SurfaceDevice> device) : device_(std::move(device)) {}

  std::unique_ptr<SurfaceTexture> CreateTexture(int width, int height, uint32_t fourcc, bool staging) override {
    if (width <= 0 || height <= 0) return nullptr;
    const SurfaceLayout l = LayoutOf(width, height, fourcc);
    auto t = std::make_unique<SurfaceTexture>();
    t->width = width;
    t->height = height;
    t->fourcc = fourcc;
    t->pitch = l.pitch();
    if (staging) {
      t->bytes.assign(static_cast<size_t>(t->pitch) * l.rows, 0);
      return t;
    }
    std::lock_guard lock(device_->mu);
    if (!device_->output) return nullptr;
    t->gl_texture = device_->output->MakeSurfaceTexture(l);
    if (!t->gl_texture) return nullptr;
    auto give_back = [device = device_, name = t->gl_texture](void*) {
      std::lock_guard lock(device->mu);
      if (device->output) device->output->DeleteSurfaceTexture(name);
    };
    t->device_owner = std::shared_ptr<void>(static_cast<void*>(nullptr), give_back);
    return t;
  }

  void CopyTexture(const SurfaceTexture& from, SurfaceTexture* to) override {
    const SurfaceLayout l = LayoutOf(from.width, from.height, from.fourcc);
    if (!from.gl_texture && !to->gl_texture) {
      if (from.bytes.size() == to->bytes.size()) to->bytes = from.bytes;
      return;
    }
    if (from.width != to->width || from.height != to->height || from.fourcc != to->fourcc) return;
    std::lock_guard lock(device_->mu);
    if (!device_->output) return;
    if (from.gl_texture && to->gl_texture) {
      device_->output->CopySurfaceTexture(from.gl_texture, to->gl_texture, l);
    } else if (from.gl_texture) {
      std::vector<uint8_t> bytes;
      if (device_->output->ReadSurfaceTexture(from.gl_texture, l, &bytes) && bytes.size() == to->bytes.size())
        to->bytes = std::move(bytes);
    } else if (from.bytes.size() == static_cast<size_t>(l.pitch()) * l.rows) {
      device_->output->WriteSurfaceTexture(to->gl_texture, l, from.bytes.data(), l.pitch(), l.rows);
    }
  }

  // A device texture is read into its bytes while mapped and written back on Unmap.
  uint8_t* Map(SurfaceTexture* texture) override {
    if (!texture->gl_texture) return texture->bytes.data();
    const SurfaceLayout l = LayoutOf(texture->width, texture->height, texture->fourcc);
    std::lock_guard lock(device_->mu);
    if (!device_->output || !device_->output->ReadSurfaceTexture(texture->gl_texture, l, &texture->bytes))
      return nullptr;
    return texture->bytes.data();
  }

  void Unmap(SurfaceTexture* texture) override {
    if (!texture->gl_texture || texture->bytes.empty()) return;
    const SurfaceLayout l = LayoutOf(texture->width, texture->height, texture->fourcc);
    {
      std::lock_guard lock(device_->mu);
      if (device_->output)
        device_->output->WriteSurfaceTexture(texture->gl_texture, l, texture->bytes.data(), l.pitch(), l.rows);
    }
    texture->bytes.clear();
    texture->bytes.shrink_to_fit();
  }

  bool Write(SurfaceTexture* texture, const uint8_t* data, int pitch, int rows) override {
    if (!texture->gl_texture) return SurfaceBackend::Write(texture, data, pitch, rows);
    std::lock_guard lock(device_->mu);
    return device_->output &&
           device_->output->WriteSurfaceTexture(texture->gl_texture,
                                                LayoutOf(texture->width, texture->height, texture->fourcc), data, pitch,
                                                rows);
  }

 private:
  std::shared_ptr<SurfaceDevice> device_;
};

std::unique_ptr<SurfaceBackend> EglVideoOutput::MakeSurfaceBackend() {
  return std::make_unique<GlSurfaceBackend>(surface_device_);
}

}  // namespace

std::unique_ptr<VideoOutput> MakeEglVideoOutput(const std::string& display_name, uint64_t window, std::string* error) {
  auto output = std::make_unique<EglVideoOutput>();
  if (!output->Open(display_name, window, error)) return nullptr;
  return output;
}

}  // namespace gpu
