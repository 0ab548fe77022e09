// The GPU crop on OpenGL ES 3 over a surfaceless EGL display, on a GL thread of its own: three R8
// input textures, a BGRA render target, both kept until a size changes.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gpu/egl_display.h"
#include "platform/gpu/gl_thread.h"
#include "platform/gpu/yuv_crop_device.h"

namespace gpu {
namespace {

constexpr const char* kVertex = R"(#version 300 es
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); })";

// Point-sampled by texel fetch: output pixel (c, r) takes luma (x + c, y + r) and the chroma of the
// cropped picture as the CPU crop's scaler reads it: chroma rows from y / 2 and columns from x / 2, an
// odd row 2k + 1 taking chroma row k, an even row 2k the mean of rows k - 1 (kept inside the
// rectangle) and k.
constexpr const char* kFragment = R"(#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D Y;
uniform highp sampler2D U;
uniform highp sampler2D V;
uniform ivec4 rect;
out vec4 result;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  int own = p.y / 2;
  int prev = max(own - 1, 0);
  float w = (p.y % 2 == 0) ? 0.5 : 0.0;
  int cx = rect.x / 2 + p.x / 2;
  int cy = rect.y / 2;
  float y = texelFetch(Y, ivec2(rect.x + p.x, rect.y + p.y), 0).r * 255.0;
  float u = (texelFetch(U, ivec2(cx, cy + own), 0).r * (1.0 - w) + texelFetch(U, ivec2(cx, cy + prev), 0).r * w) * 255.0;
  float v = (texelFetch(V, ivec2(cx, cy + own), 0).r * (1.0 - w) + texelFetch(V, ivec2(cx, cy + prev), 0).r * w) * 255.0;
  float luma = (y - 16.0) / 219.0;
  float cb = (u - 128.0) / 224.0;
  float cr = (v - 128.0) / 224.0;
  result = vec4(clamp(vec3(luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr, luma + 1.772 * cb), 0.0, 1.0), 1.0);
})";

GLuint CompileCropShader(GLenum kind, const char* source, std::string* log) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  char text[2048] = {};
  glGetShaderInfoLog(s, sizeof(text) - 1, nullptr, text);
  *log = text;
  glDeleteShader(s);
  return 0;
}

class EglYuvCropDevice final : public YuvCropDevice {
 public:
  ~EglYuvCropDevice() override {
    gl_.Run([this] { Destroy(); });
  }

  bool Open(CropDeviceError* error) {
    bool ok = false;
    gl_.Run([&] { ok = OpenOnThread(error); });
    return ok;
  }

  bool Upload(const uint8_t* y, const uint8_t* u, const uint8_t* v, int in_w, int in_h) override {
    bool ok = false;
    gl_.Run([&] { ok = UploadOnThread(y, u, v, in_w, in_h); });
    return ok;
  }

  bool CropToBgra(int x, int y, int w, int h, uint8_t* out, int pitch) override {
    bool ok = false;
    gl_.Run([&] { ok = CropToBgraOnThread(x, y, w, h, out, pitch); });
    return ok;
  }

  bool CropToYuv(int x, int y, int w, int h, uint8_t* const planes[3], const int pitches[3]) override {
    bool ok = false;
    gl_.Run([&] {
      if (!Fits(x, y, w, h)) return;
      ok = ReadRegion(textures_[0], x, y, w, h, planes[0], pitches[0]) &&
           ReadRegion(textures_[1], x / 2, y / 2, w / 2, h / 2, planes[1], pitches[1]) &&
           ReadRegion(textures_[2], x / 2, y / 2, w / 2, h / 2, planes[2], pitches[2]);
    });
    return ok;
  }

  int input_builds() const override { return input_builds_; }
  int output_builds() const override { return output_builds_; }

 private:
  bool Fits(int x, int y, int w, int h) const {
    return textures_[0] && x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= in_w_ && y + h <= in_h_;
  }

  bool OpenOnThread(CropDeviceError* error) {
    auto fail = [&](const char* what, CropDeviceStep step = CropDeviceStep::kDevice) {
      if (error) *error = {step, std::string(what) + " (EGL error 0x" + std::to_string(eglGetError()) + ")"};
      return false;
    };
    display_ = HoldSurfacelessDisplay();
    if (display_ == EGL_NO_DISPLAY) return fail("no surfaceless display");
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT) return fail("eglCreateContext");
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return fail("eglMakeCurrent");
    std::string log;
    GLuint vs = CompileCropShader(GL_VERTEX_SHADER, kVertex, &log);
    if (!vs) {
      if (error) *error = {CropDeviceStep::kVertexShader, "vertex shader: " + log};
      return false;
    }
    GLuint fs = CompileCropShader(GL_FRAGMENT_SHADER, kFragment, &log);
    if (!fs) {
      glDeleteShader(vs);
      if (error) *error = {CropDeviceStep::kPixelShader, "fragment shader: " + log};
      return false;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vs);
    glAttachShader(program_, fs);
    glLinkProgram(program_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) return fail("link", CropDeviceStep::kProgram);
    static constexpr float kStrip[] = {-1, 1, 1, 1, -1, -1, 1, -1};
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &quad_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kStrip), kStrip, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    return glGetError() == GL_NO_ERROR || fail("GL set-up", CropDeviceStep::kPipeline);
  }

  void Destroy() {
    if (display_ == EGL_NO_DISPLAY) {
      eglReleaseThread();
      return;
    }
    if (context_ != EGL_NO_CONTEXT) {
      glDeleteTextures(3, textures_);
      if (target_) glDeleteTextures(1, &target_);
      if (program_) glDeleteProgram(program_);
      if (quad_) glDeleteBuffers(1, &quad_);
      if (vao_) glDeleteVertexArrays(1, &vao_);
      if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    LetGoSurfacelessDisplay();
    eglReleaseThread();
  }

  bool UploadOnThread(const uint8_t* y, const uint8_t* u, const uint8_t* v, int in_w, int in_h) {
    if (!y || !u || !v || in_w < 2 || in_h < 2) return false;
    if (!textures_[0] || in_w != in_w_ || in_h != in_h_) {
      glDeleteTextures(3, textures_);
      glGenTextures(3, textures_);
      for (int i = 0; i < 3; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, i ? in_w / 2 : in_w, i ? in_h / 2 : in_h);
      }
      in_w_ = in_w;
      in_h_ = in_h;
      ++input_builds_;
    }
    const uint8_t* planes[3] = {y, u, v};
    for (int i = 0; i < 3; ++i) {
      glBindTexture(GL_TEXTURE_2D, textures_[i]);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, i ? in_w / 2 : in_w, i ? in_h / 2 : in_h, GL_RED, GL_UNSIGNED_BYTE,
                      planes[i]);
    }
    return glGetError() == GL_NO_ERROR;
  }

  bool CropToBgraOnThread(int x, int y, int w, int h, uint8_t* out, int pitch) {
    if (!out || !Fits(x, y, w, h)) return false;
    if (!target_ || w != out_w_ || h != out_h_) {
      if (target_) glDeleteTextures(1, &target_);
      glGenTextures(1, &target_);
      glBindTexture(GL_TEXTURE_2D, target_);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
      out_w_ = w;
      out_h_ = h;
      ++output_builds_;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    glViewport(0, 0, w, h);
    glUseProgram(program_);
    const char* names[3] = {"Y", "U", "V"};
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, textures_[i]);
      glUniform1i(glGetUniformLocation(program_, names[i]), i);
    }
    glUniform4i(glGetUniformLocation(program_, "rect"), x, y, w, h);
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    rgba_.resize(static_cast<size_t>(w) * h * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return false;
    // Fragment row r is the rectangle's row r, so the rows come in order.
    for (int r = 0; r < h; ++r) {
      const uint8_t* in = &rgba_[static_cast<size_t>(r) * w * 4];
      uint8_t* row = out + static_cast<ptrdiff_t>(r) * pitch;
      for (int c = 0; c < w; ++c) {
        row[4 * c] = in[4 * c + 2];
        row[4 * c + 1] = in[4 * c + 1];
        row[4 * c + 2] = in[4 * c];
        row[4 * c + 3] = 255;
      }
    }
    return true;
  }

  bool ReadRegion(GLuint texture, int x, int y, int w, int h, uint8_t* out, int pitch) {
    if (w <= 0 || h <= 0) return true;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    rgba_.resize(static_cast<size_t>(w) * h * 4);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR) return false;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) out[static_cast<ptrdiff_t>(r) * pitch + c] = rgba_[(static_cast<size_t>(r) * w + c) * 4];
    return true;
  }

  GlThread gl_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint program_ = 0, vao_ = 0, quad_ = 0, framebuffer_ = 0;
  GLuint textures_[3] = {0, 0, 0};
  GLuint target_ = 0;
  int in_w_ = 0, in_h_ = 0, out_w_ = 0, out_h_ = 0;
  int input_builds_ = 0, output_builds_ = 0;
  std::vector<uint8_t> rgba_;
};

}  // namespace

std::unique_ptr<YuvCropDevice> MakeEglYuvCropDevice(CropDeviceError* error) {
  auto device = std::make_unique<EglYuvCropDevice>();
  if (!device->Open(error)) return nullptr;
  return device;
}

}  // namespace gpu
