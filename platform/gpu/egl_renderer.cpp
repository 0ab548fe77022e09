#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdlib>

#include "platform/gpu/egl_display.h"
#include "platform/gpu/gl_renderer.h"

namespace gpu {
namespace {

// Owns an initialised EGL display and, once made, the context current on this thread.
class EglScope {
 public:
  ~EglScope() {
    if (display_ == EGL_NO_DISPLAY) return;
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    LetGoSurfacelessDisplay();
    eglReleaseThread();
  }
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};

const char* GlText(const GLubyte* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

class EglRendererSource final : public GlRendererSource {
 public:
  std::optional<GlRendererInfo> Query(GlQueryError* error) override {
    auto fail = [&](const char* what) -> std::optional<GlRendererInfo> {
      if (error) *error = GlQueryError{static_cast<unsigned>(eglGetError()), what};
      return std::nullopt;
    };
    // Surfaceless: no window system is needed, so the answer does not depend on DISPLAY.
    EglScope scope;
    scope.display_ = HoldSurfacelessDisplay();
    if (scope.display_ == EGL_NO_DISPLAY) return fail("no surfaceless display");
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    scope.context_ = eglCreateContext(scope.display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (scope.context_ == EGL_NO_CONTEXT) return fail("eglCreateContext");
    if (!eglMakeCurrent(scope.display_, EGL_NO_SURFACE, EGL_NO_SURFACE, scope.context_))
      return fail("eglMakeCurrent");
    GlRendererInfo info;
    info.renderer = GlText(glGetString(GL_RENDERER));
    info.version = GlText(glGetString(GL_VERSION));
    GLint context_major = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &context_major);
    info.major = context_major;
    return info;
  }
};

}  // namespace

std::shared_ptr<GlRendererSource> MakeEglRendererSource() { return std::make_shared<EglRendererSource>(); }

}  // namespace gpu
