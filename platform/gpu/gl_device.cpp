// The GL device: a surfaceless EGL display of Mesa with an OpenGL ES 3.1 context, current on the
// thread that made the device.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/logger.h"
#include "platform/gpu/egl_display.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/rotation_quads.h"

namespace gpu {
namespace {

const char* Text(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

GLuint CompileShader(GLenum kind, const char* source, std::string* log) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    glGetShaderInfoLog(s, sizeof(text) - 1, nullptr, text);
    if (log) *log = text;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

GLuint LinkProgram(std::initializer_list<GLuint> shaders, std::string* log) {
  GLuint p = glCreateProgram();
  for (GLuint s : shaders) glAttachShader(p, s);
  glLinkProgram(p);
  for (GLuint s : shaders) glDeleteShader(s);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char text[2048] = {};
    glGetProgramInfoLog(p, sizeof(text) - 1, nullptr, text);
    if (log) *log = text;
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// The three conversion passes. The texture holds the BGRA bytes as RGBA, so .b is red and .r blue.
// Y is flipped so that row 0 of the target is the picture's top row, as the readback expects.
constexpr const char* kVertexShader = R"(#version 300 es
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 texcoord;
out vec2 uv;
void main() {
  uv = texcoord;
  gl_Position = vec4(position.x, -position.y, 0.0, 1.0);
})";

constexpr const char* kFragmentShader = R"(#version 300 es
precision highp float;
uniform sampler2D tx;
uniform vec4 weights;
in vec2 uv;
out vec4 result;
void main() {
  vec4 c = texture(tx, uv);
  float v = dot(vec3(c.b, c.g, c.r), weights.xyz) + weights.w;
  result = vec4(clamp(v, 0.0, 1.0), 0.0, 0.0, 1.0);
})";

class GlYuvConverter final : public YuvConverter {
 public:
  ~GlYuvConverter() override { Free(); }
  const char* Name() const override { return "gl"; }

  bool Create(int width, int height) override {
    Free();
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) return false;
    width_ = width;
    height_ = height;
    std::string log;
    GLuint vs = CompileShader(GL_VERTEX_SHADER, kVertexShader, &log);
    GLuint fs = vs ? CompileShader(GL_FRAGMENT_SHADER, kFragmentShader, &log) : 0;
    program_ = (vs && fs) ? LinkProgram({vs, fs}, &log) : 0;
    if (!program_) {
      WriteLog(0, "GPU : conversion shaders failed: %s", log.c_str());
      return false;
    }
    weights_location_ = glGetUniformLocation(program_, "weights");
    glGenTextures(1, &source_);
    glBindTexture(GL_TEXTURE_2D, source_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, width, height * 3 / 2);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      WriteLog(0, "GPU : conversion target is incomplete");
      Free();
      return false;
    }
    glGenBuffers(1, &quad_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_);
    const Quad& q = QuadFor(Rotation::kIdentity);
    glBufferData(GL_ARRAY_BUFFER, sizeof(Quad), q.data(), GL_STATIC_DRAW);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(3 * sizeof(float)));
    GLint format = 0, type = 0;
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    read_red_ = format == GL_RED && type == GL_UNSIGNED_BYTE;
    surface_.assign(static_cast<size_t>(width) * height * 3 / 2, 0);
    if (glGetError() != GL_NO_ERROR) {
      WriteLog(0, "GPU : conversion set-up failed");
      Free();
      return false;
    }
    return true;
  }

  bool Convert(const uint8_t* bgra, int stride, const std::vector<PixelRect>& rects) override {
    if (!program_ || !bgra) return false;
    glBindTexture(GL_TEXTURE_2D, source_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
    auto upload = [&](int x, int y, int w, int h) {
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, x);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, y);
      glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bgra);
    };
    if (rects.empty()) {
      upload(0, 0, width_, height_);
    } else {
      for (const PixelRect& r : rects) {
        const int x0 = std::max(0, r.x) & ~1, y0 = std::max(0, r.y) & ~1;
        const int x1 = std::min(width_, (r.x + r.width + 1) & ~1), y1 = std::min(height_, (r.y + r.height + 1) & ~1);
        if (x1 > x0 && y1 > y0) upload(x0, y0, x1 - x0, y1 - y0);
      }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glUseProgram(program_);
    glBindVertexArray(vao_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source_);
    struct Pass {
      const float* weights;
      int x, y, w, h;
    };
    const Pass passes[] = {{kYWeights, 0, 0, width_, height_},
                           {kUWeights, 0, height_, width_ / 2, height_ / 2},
                           {kVWeights, width_ / 2, height_, width_ / 2, height_ / 2}};
    for (const Pass& p : passes) {
      glUniform4fv(weights_location_, 1, p.weights);
      glViewport(p.x, p.y, p.w, p.h);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    return glGetError() == GL_NO_ERROR;
  }

  bool Map(const uint8_t** data, int* pitch) override {
    if (!program_) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const int rows = height_ * 3 / 2;
    if (read_red_) {
      glReadPixels(0, 0, width_, rows, GL_RED, GL_UNSIGNED_BYTE, surface_.data());
    } else {
      rgba_.resize(static_cast<size_t>(width_) * rows * 4);
      glReadPixels(0, 0, width_, rows, GL_RGBA, GL_UNSIGNED_BYTE, rgba_.data());
      for (size_t i = 0; i < surface_.size(); ++i) surface_[i] = rgba_[i * 4];
    }
    if (glGetError() != GL_NO_ERROR) return false;
    *data = surface_.data();
    *pitch = width_;
    return true;
  }
  void Unmap() override {}

 private:
  void Free() {
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (quad_) glDeleteBuffers(1, &quad_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (target_) glDeleteTextures(1, &target_);
    if (source_) glDeleteTextures(1, &source_);
    if (program_) glDeleteProgram(program_);
    vao_ = quad_ = framebuffer_ = target_ = source_ = program_ = 0;
  }

  GLuint program_ = 0, source_ = 0, target_ = 0, framebuffer_ = 0, quad_ = 0, vao_ = 0;
  GLint weights_location_ = -1;
  bool read_red_ = false;
  std::vector<uint8_t> surface_;
  std::vector<uint8_t> rgba_;
};

class GlDevice final : public Device {
 public:
  GlDevice(EGLDisplay display, EGLContext context) : display_(display), context_(context) {
    renderer_ = Text(glGetString(GL_RENDERER));
  }
  ~GlDevice() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
    LetGoSurfacelessDisplay();
    eglReleaseThread();
  }
  bool is_gl() const override { return true; }
  std::string renderer() const override { return renderer_; }

  std::shared_ptr<DeviceBuffer> CreateBuffer(const BufferDesc& desc, const void* initial) override {
    if (desc.byte_width == 0) return nullptr;
    GLuint name = 0;
    glGenBuffers(1, &name);
    const GLenum target = Target(desc);
    glBindBuffer(target, name);
    glBufferData(target, desc.byte_width, initial,
                 desc.usage == Usage::kDynamic ? GL_DYNAMIC_DRAW
                 : desc.usage == Usage::kStaging ? GL_STREAM_READ
                                                 : GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteBuffers(1, &name);
      return nullptr;
    }
    auto* b = new DeviceBuffer{desc, name, {}};
    return std::shared_ptr<DeviceBuffer>(b, [](DeviceBuffer* p) {
      glDeleteBuffers(1, &p->gl_name);
      delete p;
    });
  }
  bool WriteBuffer(DeviceBuffer& buffer, const void* data, size_t size) override {
    if (size > buffer.desc.byte_width) return false;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.gl_name);
    void* p = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(size),
                               GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    if (!p) return false;
    std::memcpy(p, data, size);
    return glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
  }
  bool ReadBuffer(DeviceBuffer& buffer, void* out, size_t size) override {
    if (size > buffer.desc.byte_width) return false;
    glBindBuffer(GL_COPY_READ_BUFFER, buffer.gl_name);
    void* p = glMapBufferRange(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
    if (!p) return false;
    std::memcpy(out, p, size);
    return glUnmapBuffer(GL_COPY_READ_BUFFER) == GL_TRUE;
  }
  std::shared_ptr<DeviceSampler> CreateSampler(const SamplerDesc& desc) override {
    GLuint name = 0;
    glGenSamplers(1, &name);
    const GLint filter = desc.linear ? GL_LINEAR : GL_NEAREST;
    const GLint wrap = desc.clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, desc.linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrap);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, wrap);
    auto* s = new DeviceSampler{desc, name};
    return std::shared_ptr<DeviceSampler>(s, [](DeviceSampler* p) {
      glDeleteSamplers(1, &p->gl_name);
      delete p;
    });
  }
  std::shared_ptr<DeviceShader> CreateComputeShader(const std::string& source, std::string* log) override {
    GLuint cs = CompileShader(GL_COMPUTE_SHADER, source.c_str(), log);
    if (!cs) return nullptr;
    GLuint program = LinkProgram({cs}, log);
    if (!program) return nullptr;
    auto* s = new DeviceShader{source, program};
    return std::shared_ptr<DeviceShader>(s, [](DeviceShader* p) {
      glDeleteProgram(p->gl_program);
      delete p;
    });
  }
  std::shared_ptr<DeviceView> CreateUnorderedAccessView(const std::shared_ptr<DeviceBuffer>& buffer,
                                                        const UavDesc& desc) override {
    if (!buffer || !(buffer->desc.bind_flags & kBindUnorderedAccess)) return nullptr;
    auto v = std::make_shared<DeviceView>();
    v->buffer = buffer;
    v->desc = desc;
    return v;
  }
  std::shared_ptr<DeviceTexture> CreateTexture(const uint8_t* bgra, int width, int height, int stride) override {
    if (!bgra || width <= 0 || height <= 0 || stride < width * 4 || stride % 4 != 0) return nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bgra);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &name);
      return nullptr;
    }
    auto* t = new DeviceTexture{width, height, name};
    return std::shared_ptr<DeviceTexture>(t, [](DeviceTexture* p) {
      glDeleteTextures(1, &p->gl_name);
      delete p;
    });
  }
  bool Dispatch(DeviceShader& shader, const std::vector<DeviceView*>& views, DeviceBuffer* constants,
                const DeviceTexture* texture, uint32_t groups_x, uint32_t groups_y) override {
    return DispatchWithImage(shader, views, constants, texture, nullptr, groups_x, groups_y);
  }
  std::shared_ptr<DeviceTexture> CreateOutputTexture(int width, int height) override {
    if (width <= 0 || height <= 0) return nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &name);
      return nullptr;
    }
    auto* t = new DeviceTexture{width, height, name};
    return std::shared_ptr<DeviceTexture>(t, [](DeviceTexture* p) {
      glDeleteTextures(1, &p->gl_name);
      delete p;
    });
  }
  bool DispatchWithImage(DeviceShader& shader, const std::vector<DeviceView*>& views, DeviceBuffer* constants,
                         const DeviceTexture* texture, const DeviceTexture* image, uint32_t groups_x,
                         uint32_t groups_y) override {
    if (!shader.gl_program || groups_x == 0 || groups_y == 0) return false;
    glUseProgram(shader.gl_program);
    if (texture) {
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, texture->gl_name);
    }
    for (size_t i = 0; i < views.size(); ++i) {
      if (!views[i] || !views[i]->buffer) return false;
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(i), views[i]->buffer->gl_name);
    }
    if (image)
      glBindImageTexture(static_cast<GLuint>(views.size()), image->gl_name, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    if (constants) glBindBufferBase(GL_UNIFORM_BUFFER, 0, constants->gl_name);
    glDispatchCompute(groups_x, groups_y, 1);
    // ReadBuffer maps the buffer and ReadTexture reads through a framebuffer: the shader's stores must
    // be visible to both.
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT |
                    (image ? GL_FRAMEBUFFER_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT : 0));
    glUseProgram(0);
    if (texture) glBindTexture(GL_TEXTURE_2D, 0);
    return glGetError() == GL_NO_ERROR;
  }
  bool ReadTexture(const DeviceTexture& texture, uint8_t* bgra) override {
    if (!texture.gl_name || !bgra) return false;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.gl_name, 0);
    bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      std::vector<uint8_t> rgba(static_cast<size_t>(texture.width) * texture.height * 4);
      glReadPixels(0, 0, texture.width, texture.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
      for (size_t i = 0; i < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
      }
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    return ok && glGetError() == GL_NO_ERROR;
  }
  std::unique_ptr<YuvConverter> CreateYuvConverter() override { return std::make_unique<GlYuvConverter>(); }

 private:
  static GLenum Target(const BufferDesc& d) {
    if (d.bind_flags & kBindConstantBuffer) return GL_UNIFORM_BUFFER;
    if (d.bind_flags & kBindUnorderedAccess) return GL_SHADER_STORAGE_BUFFER;
    if (d.bind_flags & kBindVertexBuffer) return GL_ARRAY_BUFFER;
    return GL_COPY_WRITE_BUFFER;
  }

  EGLDisplay display_;
  EGLContext context_;
  std::string renderer_;
};

}  // namespace

std::unique_ptr<Device> MakeGlDevice() {
  EGLDisplay display = HoldSurfacelessDisplay();
  if (display == EGL_NO_DISPLAY) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
  EGLContext context = EGL_NO_CONTEXT;
  if (eglBindAPI(EGL_OPENGL_ES_API))
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    WriteLog(0, "GPU : no OpenGL ES 3.1 context (EGL error 0x%x)", eglGetError());
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    LetGoSurfacelessDisplay();
    eglReleaseThread();
    return nullptr;
  }
  return std::make_unique<GlDevice>(display, context);
}

bool OnlySoftwareDevices(const std::vector<std::string>& device_extensions) {
  if (device_extensions.empty()) return false;
  return std::all_of(device_extensions.begin(), device_extensions.end(), [](const std::string& e) {
    // Whole names only: one extension's name can begin another's.
    return (" " + e + " ").find(" EGL_MESA_device_software ") != std::string::npos;
  });
}

bool HasGpuDeviceNode(const std::string& dev) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dev + "/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  return std::filesystem::exists(dev + "/nvidiactl", ec);
}

std::optional<std::vector<std::string>> EglDeviceExtensions() {
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  if (!query_devices || !query_string) return std::nullopt;
  EGLint count = 0;
  if (!query_devices(0, nullptr, &count) || count < 0) return std::nullopt;
  std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
  if (count > 0 && !query_devices(count, devices.data(), &count)) return std::nullopt;
  std::vector<std::string> extensions;
  for (EGLint i = 0; i < count; ++i) {
    const char* e = query_string(devices[static_cast<size_t>(i)], EGL_EXTENSIONS);
    extensions.emplace_back(e ? e : "");
  }
  return extensions;
}

bool OnlySoftwareGpu() {
  // Without a device node there is nothing but the software rasteriser, and even the listing
  // (Mesa's EGL and what it links, 0.7 MB resident) is left unloaded.
  if (!HasGpuDeviceNode()) return true;
  const auto devices = EglDeviceExtensions();
  return devices && OnlySoftwareDevices(*devices);
}

std::unique_ptr<Device> MakeCaptureDevice() {
  // Listing the devices loads no driver; making a context only to meet the software rasteriser loads
  // all of it, which on a loaded machine held the capture start for seconds.
  if (OnlySoftwareGpu()) return MakeMemoryDevice();
  auto gl = MakeGlDevice();
  if (gl && !IsSoftwareRenderer(gl->renderer())) return gl;
  return MakeMemoryDevice();
}

}  // namespace gpu
