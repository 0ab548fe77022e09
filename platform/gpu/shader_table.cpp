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

// Groups of 16 x 16 threads. Each group converts its block through an 18 x 18 tile of (Y, U, V)
// read once from the resize pass's packed R | G << 8 | B << 16 pixels by linear index (so column -1
// is the previous row's last pixel, and an index outside the frame reads black), then writes luma
// four pixels to a word and, in mode 1, I420 chroma as the truncated mean of each 3 x 3
// neighbourhood; mode 0 writes three full planes. W = screenSize.x must be a multiple of 8.
constexpr const char kRgbToYuv[] =
    "#version 310 es\n"
    "layout(local_size_x = 16, local_size_y = 16) in;\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "layout(std430, binding = 0) writeonly buffer YUV_BufferOut { uint yuv[]; };\n"
    "layout(std430, binding = 1) readonly buffer ResizedDataBuffer { uint resized[]; };\n" ZV_PS_CBUFFER
    "shared ivec3 tile[18 * 18];\n"
    "ivec3 yuvOf(int index, int n) {\n"
    "  uint p = (index >= 0 && index < n) ? resized[index] : 0u;\n"
    "  float r = float(p & 255u), g = float((p >> 8) & 255u), b = float((p >> 16) & 255u);\n"
    "  return ivec3(int(0.299 * r + 0.587 * g + 0.114 * b), int(-0.169 * r - 0.331 * g + 0.5 * b + 128.0),\n"
    "               int(0.5 * r - 0.419 * g - 0.081 * b + 128.0));\n"
    "}\n"
    "uint byteOf(int v) { return uint(clamp(v, 0, 255)); }\n"
    "void main() {\n"
    "  int w = int(screenSize.x), h = int(screenSize.y), mode = int(untraModeEn.x);\n"
    "  ivec2 origin = ivec2(gl_WorkGroupID.xy) * 16;\n"
    "  ivec2 l = ivec2(gl_LocalInvocationID.xy);\n"
    "  for (int ty = l.y; ty < 18; ty += 16)\n"
    "    for (int tx = l.x; tx < 18; tx += 16)\n"
    "      tile[ty * 18 + tx] = yuvOf((origin.y + ty - 1) * w + origin.x + tx - 1, w * h);\n"
    "  barrier();\n"
    "  int x = origin.x + l.x, y = origin.y + l.y;\n"
    "  if (l.x % 4 != 0 || x / 4 >= w / 4 || y >= h) return;\n"
    "  uint luma = 0u, pu = 0u, pv = 0u;\n"
    "  for (int i = 0; i < 4; ++i) {\n"
    "    ivec3 t = tile[(l.y + 1) * 18 + l.x + i + 1];\n"
    "    luma |= byteOf(t.x) << (8 * i);\n"
    "    pu |= byteOf(t.y) << (8 * i);\n"
    "    pv |= byteOf(t.z) << (8 * i);\n"
    "  }\n"
    "  int quarter = w * h / 4;\n"
    "  yuv[y * (w / 4) + x / 4] = luma;\n"
    "  if (mode == 0) {\n"
    "    yuv[quarter + y * (w / 4) + x / 4] = pu;\n"
    "    yuv[2 * quarter + y * (w / 4) + x / 4] = pv;\n"
    "    return;\n"
    "  }\n"
    "  if (mode != 1 || l.x % 8 != 0 || l.y % 2 != 0) return;\n"
    "  uint cu = 0u, cv = 0u;\n"
    "  for (int k = 0; k < 4; ++k) {\n"
    "    int su = 0, sv = 0;\n"
    "    for (int dy = 0; dy < 3; ++dy)\n"
    "      for (int dx = 0; dx < 3; ++dx) {\n"
    "        ivec3 t = tile[(l.y + dy) * 18 + l.x + 2 * k + dx];\n"
    "        su += t.y;\n"
    "        sv += t.z;\n"
    "      }\n"
    "    cu |= byteOf(su / 9) << (8 * k);\n"
    "    cv |= byteOf(sv / 9) << (8 * k);\n"
    "  }\n"
    "  int c = quarter + (y / 2) * (w / 8) + x / 8;\n"
    "  yuv[c] = cu;\n"
    "  yuv[c + (w / 2) * (h / 2) / 4] = cv;\n"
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
