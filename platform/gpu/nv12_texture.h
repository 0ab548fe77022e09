#pragma once
// An NV12 picture the encoders take as input: a luma plane of `height` rows and an interleaved chroma
// plane of height / 2 rows, both `pitch` bytes apart, in one block. Each texture has a process-wide
// name, as a GL texture has, by which an encode session registered with it finds its pixels.
#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

class Nv12Texture {
 public:
  Nv12Texture(int width, int height);
  ~Nv12Texture();
  Nv12Texture(const Nv12Texture&) = delete;
  Nv12Texture& operator=(const Nv12Texture&) = delete;

  uint32_t name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int pitch() const { return pitch_; }
  uint8_t* y() { return bytes_.data(); }
  uint8_t* uv() { return bytes_.data() + static_cast<size_t>(pitch_) * height_; }
  const uint8_t* y() const { return bytes_.data(); }
  const uint8_t* uv() const { return bytes_.data() + static_cast<size_t>(pitch_) * height_; }

  // The live texture of that name, or null. The caller keeps the texture alive while it uses it.
  static Nv12Texture* Find(uint32_t name);

 private:
  uint32_t name_;
  int width_, height_, pitch_;
  std::vector<uint8_t> bytes_;
};

}  // namespace gpu
