#pragma once
// A scripted AMF runtime for tests: each step answers the result a test queued for it and otherwise
// behaves as a working runtime, encoding each submitted NV12 surface with the stand-in encoder
// (libx264 through libavcodec) configured from the component's properties, so the bitstreams are
// real. The runtime objects it hands out share one state with the test's handle.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/amf_runtime.h"

namespace gpu {

class FakeAmf {
 public:
  FakeAmf();
  ~FakeAmf();
  FakeAmf(const FakeAmf&) = delete;
  FakeAmf& operator=(const FakeAmf&) = delete;

  std::unique_ptr<AmfRuntime> Runtime();

  // The next calls of a step answer these results, in order. Steps: "Init", "CreateContext",
  // "CreateComponent", "ComponentInit", "AllocSurface", "SubmitInput", or a property's name
  // (component properties only).
  void Script(const std::string& step, std::vector<AmfResult> results);
  // QueryOutput keeps answering "not yet": an encoder that never delivers.
  void SetOutputStalls(bool stalls);

  // Component properties in the order they were set (with their results), across components.
  std::vector<std::pair<std::string, AmfVariant>> Properties() const;
  // Per picture encoded: whether it came out as an IDR.
  std::vector<bool> PictureIdr() const;
  int RuntimeUses() const;
  int QueryOutputCalls() const;
  int ComponentInits() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace gpu
