#include "platform/gpu/shader_table.h"

namespace gpu {
namespace {

#define ZV_PS_CBUFFER                          \
  "layout(std140, binding = 0) uniform psCBuffer {\n" \
  "  vec4 g_factors[42];\n"                    \
  "  vec4 g_factorsChroma[42];\n"              \
  "  vec4 g_idx2quant[16];\n"                  \
  "  vec4 frameType;\n"                        \
  "  vec4 dirtyRects[16];\n"                   \
  "  vec4 dirtyRectCount;\n"                   \
  "  vec4 screenSize;\n"                       \
  "  vec4 targetFrameSize;\n"                  \
  "  vec4 macroBlocksCount;\n"                 \
  "  vec4 untraModeEn;\n"                      \
  "};\n"

// One invocation per 4 x 2 pixels: one 32-bit word of luma per row and one of interleaved chroma, so
// no two invocations write the same word. The texture holds BGRA bytes read as RGBA. The width must
// be a multiple of 4.
constexpr const char kRgbToYuv[] =
    "#version 310 es\n"
    "layout(local_size_x = 8, local_size_y = 8) in;\n"
    "precision highp float;\n"
    "layout(binding = 0) uniform highp sampler2D srcTexture;\n"
    "layout(std430, binding = 0) writeonly buffer YUV_BufferOut { uint yuv[]; };\n"
    "layout(std430, binding = 1) buffer ResizedDataBuffer { uint resized[]; };\n" ZV_PS_CBUFFER
    "vec3 rgbAt(ivec2 p) { vec4 c = texelFetch(srcTexture, p, 0); return vec3(c.b, c.g, c.r); }\n"
    "uint lumaOf(vec3 c) {\n"
    "  return uint(clamp(dot(c, vec3(0.256788, 0.504129, 0.097906)) + 0.062745, 0.0, 1.0) * 255.0 + 0.5);\n"
    "}\n"
    "void main() {\n"
    "  int w = int(screenSize.x), h = int(screenSize.y);\n"
    "  ivec2 base = ivec2(gl_GlobalInvocationID.xy) * ivec2(4, 2);\n"
    "  if (base.x >= w || base.y >= h) return;\n"
    "  uint chroma = 0u;\n"
    "  for (int r = 0; r < 2; ++r) {\n"
    "    uint word = 0u;\n"
    "    for (int i = 0; i < 4; ++i) word |= lumaOf(rgbAt(base + ivec2(i, r))) << (8 * i);\n"
    "    yuv[((base.y + r) * w + base.x) / 4] = word;\n"
    "  }\n"
    "  for (int i = 0; i < 2; ++i) {\n"
    "    ivec2 p = base + ivec2(2 * i, 0);\n"
    "    vec3 m = (rgbAt(p) + rgbAt(p + ivec2(1, 0)) + rgbAt(p + ivec2(0, 1)) + rgbAt(p + ivec2(1, 1))) * 0.25;\n"
    "    float u = dot(m, vec3(-0.148223, -0.290993, 0.439216)) + 0.501960;\n"
    "    float v = dot(m, vec3(0.439216, -0.367788, -0.071427)) + 0.501960;\n"
    "    chroma |= uint(clamp(u, 0.0, 1.0) * 255.0 + 0.5) << (16 * i);\n"
    "    chroma |= uint(clamp(v, 0.0, 1.0) * 255.0 + 0.5) << (16 * i + 8);\n"
    "  }\n"
    "  yuv[(w * h + (base.y / 2) * w + base.x) / 4] = chroma;\n"
    "}\n";

// Bilinear resize of the source to targetFrameSize, one invocation per target pixel.
constexpr const char kResize[] =
    "#version 310 es\n"
    "layout(local_size_x = 8, local_size_y = 8) in;\n"
    "precision highp float;\n"
    "layout(binding = 0) uniform highp sampler2D objTextures;\n"
    "layout(std430, binding = 0) buffer YUV_BufferOut { uint yuv[]; };\n"
    "layout(rgba8, binding = 0) writeonly uniform highp image2D YUV_BufferOut_Texture;\n" ZV_PS_CBUFFER
    "void main() {\n"
    "  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
    "  ivec2 size = ivec2(targetFrameSize.xy);\n"
    "  if (p.x >= size.x || p.y >= size.y) return;\n"
    "  vec2 uv = (vec2(p) + 0.5) / vec2(size);\n"
    "  imageStore(YUV_BufferOut_Texture, p, textureLod(objTextures, uv, 0.0));\n"
    "}\n";

}  // namespace

std::string_view FindShaderResource(int number) {
  switch (number) {
    case kShaderRgbToYuv: return kRgbToYuv;
    case kShaderResize: return kResize;
    default: return {};
  }
}

}  // namespace gpu
