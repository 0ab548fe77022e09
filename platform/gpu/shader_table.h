#pragma once
// The compute shaders the program carries, looked up by their resource number: 122 converts the
// captured BGRA texture to NV12, 123 resizes it. GLSL for OpenGL ES 3.1; both read the constant block
// `psCBuffer` (the layout of CB_PS_PixelshaderEncode).
#include <string_view>

namespace gpu {

constexpr int kShaderRgbToYuv = 122;
constexpr int kShaderResize = 123;

// The source of shader `number`; empty when the program has none.
std::string_view FindShaderResource(int number);

}  // namespace gpu
