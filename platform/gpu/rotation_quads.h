#pragma once
// The four quads that draw a captured desktop upright: six vertices (x, y, u, v; z is 0) per display
// orientation, clockwise. The normal quad is also the one every conversion draw uses.
#include <array>

namespace gpu {

struct QuadVertex {
  float x, y, z, u, v;
};
using Quad = std::array<QuadVertex, 6>;

enum class Rotation { kIdentity = 0, k90 = 1, k180 = 2, k270 = 3 };

inline constexpr std::array<Quad, 4> kRotationQuads = {{
    {{{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {1, -1, 0, 1, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}}},
    {{{-1, 1, 0, 0, 1}, {1, 1, 0, 0, 0}, {-1, -1, 0, 1, 1}, {-1, -1, 0, 1, 1}, {1, 1, 0, 0, 0}, {1, -1, 0, 1, 0}}},
    {{{1, 1, 0, 0, 1}, {1, -1, 0, 0, 0}, {-1, 1, 0, 1, 1}, {-1, 1, 0, 1, 1}, {1, -1, 0, 0, 0}, {-1, -1, 0, 1, 0}}},
    {{{1, -1, 0, 0, 1}, {-1, -1, 0, 0, 0}, {1, 1, 0, 1, 1}, {1, 1, 0, 1, 1}, {-1, -1, 0, 0, 0}, {-1, 1, 0, 1, 0}}},
}};

// Any rotation value other than 90, 180 and 270 draws with the normal quad.
inline const Quad& QuadFor(Rotation r) {
  switch (r) {
    case Rotation::k90: return kRotationQuads[1];
    case Rotation::k180: return kRotationQuads[2];
    case Rotation::k270: return kRotationQuads[3];
    default: return kRotationQuads[0];
  }
}

}  // namespace gpu
