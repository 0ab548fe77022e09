#pragma once
// A scripted GL renderer for tests: answers with the strings it is given, or fails with a code.
#include <atomic>
#include <mutex>

#include "platform/gpu/gl_renderer.h"

namespace gpu {

class FakeGlRendererSource final : public GlRendererSource {
 public:
  explicit FakeGlRendererSource(std::string renderer = {}, int major = 3) { Answer(std::move(renderer), major); }

  void Answer(std::string renderer, int major = 3) {
    std::lock_guard lock(mu_);
    info_ = GlRendererInfo{std::move(renderer), "OpenGL ES 3.2 fake", major};
  }
  void Fail(unsigned code) {
    std::lock_guard lock(mu_);
    info_.reset();
    code_ = code;
  }
  int queries() const { return queries_.load(); }

  std::optional<GlRendererInfo> Query(GlQueryError* error) override {
    queries_.fetch_add(1);
    std::lock_guard lock(mu_);
    if (!info_ && error) *error = GlQueryError{code_, "scripted failure"};
    return info_;
  }

 private:
  std::mutex mu_;
  std::optional<GlRendererInfo> info_;
  unsigned code_ = 0;
  std::atomic<int> queries_{0};
};

}  // namespace gpu
