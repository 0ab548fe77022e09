#pragma once
// The compute shaders the program carries, looked up by their resource number: 122 converts the
// resized frame to planar YUV (full-range BT.601, truncated; I420 in mode 1), 123 resizes the
// captured texture. GLSL for OpenGL ES 3.1; both read the constant block
// `psCBuffer` (the layout of CB_PS_PixelshaderEncode).
#include <string_view>

namespace gpu {

constexpr int kShaderRgbToYuv = 122;
constexpr int kShaderResize = 123;

// The source of shader `number`; empty when the program has none.
std::string_view FindShaderResource(int number);

}  // namespace gpu
