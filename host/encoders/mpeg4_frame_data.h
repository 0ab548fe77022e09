#pragma once
// One converted frame on its way from the scaling encoder's capture thread to its encode thread: the
// Y, U and V planes of an I420 picture. The planes belong to the capture's ring of plane sets; the
// record shares them so a set outlives a frame still queued when the ring is reallocated.
#include <cstdint>
#include <memory>
#include <vector>

namespace host {

class Mpeg4FrameData {
 public:
  using Plane = std::shared_ptr<std::vector<uint8_t>>;

  void SetLuma(Plane y) { y_ = std::move(y); }
  void SetChromaU(Plane u) { u_ = std::move(u); }
  void SetChromaV(Plane v) { v_ = std::move(v); }
  const Plane& luma() const { return y_; }
  const Plane& chroma_u() const { return u_; }
  const Plane& chroma_v() const { return v_; }

 private:
  Plane y_, u_, v_;
};

}  // namespace host
