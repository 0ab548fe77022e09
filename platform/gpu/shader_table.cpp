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
// neighbourhood; mode 0 writes three full planes. W = screenSize.x must be a multiple of 8. Any
// other mode reads the captured texture itself (its BGRA bytes read as RGBA): tile column c, row r is
// the content pixel (c - 1, r - 1) of screenSize.zw, sampled bilinearly with clamped addressing at
// ((c - 0.5) / content width, (r - 0.5) / content height), black outside the content; only luma is
// written.
constexpr const char kRgbToYuv[] =
    "#version 310 es\n"
    "layout(local_size_x = 16, local_size_y = 16) in;\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "layout(std430, binding = 0) writeonly buffer YUV_BufferOut { uint yuv[]; };\n"
    "layout(std430, binding = 1) readonly buffer ResizedDataBuffer { uint resized[]; };\n"
    "layout(binding = 0) uniform highp sampler2D srcTexture;\n" ZV_PS_CBUFFER
    "shared ivec3 tile[18 * 18];\n"
    "ivec3 yuvOfRgb(float r, float g, float b) {\n"
    "  return ivec3(int(0.299 * r + 0.587 * g + 0.114 * b), int(-0.169 * r - 0.331 * g + 0.5 * b + 128.0),\n"
    "               int(0.5 * r - 0.419 * g - 0.081 * b + 128.0));\n"
    "}\n"
    "ivec3 yuvOf(int index, int n) {\n"
    "  uint p = (index >= 0 && index < n) ? resized[index] : 0u;\n"
    "  return yuvOfRgb(float(p & 255u), float((p >> 8) & 255u), float((p >> 16) & 255u));\n"
    "}\n"
    "vec3 texel(ivec2 p, ivec2 size) {\n"
    "  vec4 c = texelFetch(srcTexture, clamp(p, ivec2(0), size - 1), 0);\n"
    "  return vec3(c.b, c.g, c.r);\n"
    "}\n"
    "vec3 bilinear(vec2 uv, ivec2 size) {\n"
    "  vec2 f = uv * vec2(size) - 0.5;\n"
    "  vec2 i0 = floor(f);\n"
    "  vec2 a = f - i0;\n"
    "  ivec2 p = ivec2(i0);\n"
    "  vec3 top = texel(p, size) * (1.0 - a.x) + texel(p + ivec2(1, 0), size) * a.x;\n"
    "  vec3 bottom = texel(p + ivec2(0, 1), size) * (1.0 - a.x) + texel(p + ivec2(1, 1), size) * a.x;\n"
    "  return top * (1.0 - a.y) + bottom * a.y;\n"
    "}\n"
    "ivec3 yuvOfTexture(int column, int row, ivec2 content) {\n"
    "  if (column < 1 || row < 1 || column > content.x || row > content.y) return ivec3(0);\n"
    "  vec2 uv = (vec2(column, row) - 0.5) / vec2(content);\n"
    "  vec3 t = bilinear(uv, textureSize(srcTexture, 0));\n"
    "  ivec3 c = ivec3(t * 255.0);\n"
    "  return yuvOfRgb(float(c.r), float(c.g), float(c.b));\n"
    "}\n"
    "uint byteOf(int v) { return uint(clamp(v, 0, 255)); }\n"
    "void main() {\n"
    "  int w = int(screenSize.x), h = int(screenSize.y), mode = int(untraModeEn.x);\n"
    "  ivec2 origin = ivec2(gl_WorkGroupID.xy) * 16;\n"
    "  ivec2 l = ivec2(gl_LocalInvocationID.xy);\n"
    "  ivec2 content = ivec2(screenSize.zw);\n"
    "  for (int ty = l.y; ty < 18; ty += 16)\n"
    "    for (int tx = l.x; tx < 18; tx += 16)\n"
    "      tile[ty * 18 + tx] = mode == 0 || mode == 1\n"
    "                               ? yuvOf((origin.y + ty - 1) * w + origin.x + tx - 1, w * h)\n"
    "                               : yuvOfTexture(origin.x + tx, origin.y + ty, content);\n"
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

// Groups of 16 x 16 threads, one per content pixel: the captured texture (screenSize.xy, its BGRA
// bytes read as RGBA) scaled to the content size (screenSize.zw) into the top left of a frame
// targetFrameSize.x wide, as packed R | G << 8 | B << 16. untraModeEn.x: Catmull-Rom in its
// nine-bilinear-tap form, else the nearest texel centre; untraModeEn.y: the box-weighted mean of
// every source pixel the target pixel covers. Bilinear taps are computed from texel fetches with
// clamped addressing, so every device gives the same values. With untraModeEn.w above 0.9 each pixel
// also goes, as (R, G, B) / 255 with alpha 1, into the output texture at image unit 1.
constexpr const char kResize[] =
    "#version 310 es\n"
    "layout(local_size_x = 16, local_size_y = 16) in;\n"
    "precision highp float;\n"
    "precision highp int;\n"
    "layout(binding = 0) uniform highp sampler2D objTextures;\n"
    "layout(std430, binding = 0) writeonly buffer YUV_BufferOut { uint resized[]; };\n"
    "layout(rgba8, binding = 1) writeonly uniform highp image2D YUV_BufferOut_Texture;\n" ZV_PS_CBUFFER
    "vec3 texel(ivec2 p, ivec2 size) {\n"
    "  vec4 c = texelFetch(objTextures, clamp(p, ivec2(0), size - 1), 0);\n"
    "  return vec3(c.b, c.g, c.r);\n"
    "}\n"
    "vec3 bilinear(vec2 uv, ivec2 size) {\n"
    "  vec2 f = uv * vec2(size) - 0.5;\n"
    "  vec2 i0 = floor(f);\n"
    "  vec2 a = f - i0;\n"
    "  ivec2 p = ivec2(i0);\n"
    "  vec3 top = texel(p, size) * (1.0 - a.x) + texel(p + ivec2(1, 0), size) * a.x;\n"
    "  vec3 bottom = texel(p + ivec2(0, 1), size) * (1.0 - a.x) + texel(p + ivec2(1, 1), size) * a.x;\n"
    "  return top * (1.0 - a.y) + bottom * a.y;\n"
    "}\n"
    "int toByte(float c) { return c > 1.0 ? 255 : int(c * 255.0); }\n"
    "vec4 catmullRom(float f) {\n"
    "  return vec4(f * (-0.5 + f * (1.0 - 0.5 * f)), 1.0 + f * f * (-2.5 + 1.5 * f), f * (0.5 + f * (2.0 - 1.5 * f)),\n"
    "              f * f * (-0.5 + 0.5 * f));\n"
    "}\n"
    "void main() {\n"
    "  ivec2 src = ivec2(screenSize.xy), content = ivec2(screenSize.zw);\n"
    "  ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(frameType.zw);\n"
    "  if (p.x >= content.x || p.y >= content.y) return;\n"
    "  ivec3 rgb;\n"
    "  if (untraModeEn.y > 0.0) {\n"
    "    float s = float(src.x) / float(content.x);\n"
    "    int i0 = int(ceil(float(p.x) * s - 0.5)), i1 = int(floor(float(p.x + 1) * s - 0.5));\n"
    "    int j0 = int(ceil(float(p.y) * s - 0.5)), j1 = int(floor(float(p.y + 1) * s - 0.5));\n"
    "    vec3 sum = vec3(0.0);\n"
    "    float weights = 0.0;\n"
    "    for (int j = j0; j <= j1; ++j)\n"
    "      for (int i = i0; i <= i1; ++i) {\n"
    "        vec3 t = bilinear(vec2((float(i) + 0.5) / float(src.x), (float(j) + 0.5) / float(src.y)), src);\n"
    "        float w = (1.0 - abs(float(p.x) - ((float(i) + 0.5) / s - 0.5))) *\n"
    "                  (1.0 - abs(float(p.y) - ((float(j) + 0.5) / s - 0.5)));\n"
    "        sum += w * vec3(ivec3(t * 255.0));\n"
    "        weights += w;\n"
    "      }\n"
    "    if (weights <= 0.0) weights = 1.0;\n"
    "    rgb = min(ivec3(sum / weights), ivec3(255));\n"
    "  } else {\n"
    "    vec2 pos = (vec2(p) + 0.5) / vec2(content) * vec2(src);\n"
    "    vec2 centre = floor(pos - 0.5) + 0.5;\n"
    "    vec3 c = vec3(0.0);\n"
    "    if (untraModeEn.x > 0.5) {\n"
    "      vec2 f = pos - centre;\n"
    "      vec4 wx = catmullRom(f.x), wy = catmullRom(f.y);\n"
    "      vec3 tx = vec3(centre.x - 1.0, centre.x + wx.z / (wx.y + wx.z), centre.x + 2.0);\n"
    "      vec3 ty = vec3(centre.y - 1.0, centre.y + wy.z / (wy.y + wy.z), centre.y + 2.0);\n"
    "      vec3 kx = vec3(wx.x, wx.y + wx.z, wx.w), ky = vec3(wy.x, wy.y + wy.z, wy.w);\n"
    "      for (int j = 0; j < 3; ++j)\n"
    "        for (int i = 0; i < 3; ++i)\n"
    "          c += bilinear(vec2(tx[i] / float(src.x), ty[j] / float(src.y)), src) * (kx[i] * ky[j]);\n"
    "    } else {\n"
    "      c = bilinear(centre / vec2(src), src);\n"
    "    }\n"
    "    rgb = max(ivec3(toByte(c.r), toByte(c.g), toByte(c.b)), ivec3(0));\n"
    "  }\n"
    "  resized[p.y * int(targetFrameSize.x) + p.x] = uint(rgb.r) | uint(rgb.g) << 8 | uint(rgb.b) << 16;\n"
    "  if (untraModeEn.w > 0.9) imageStore(YUV_BufferOut_Texture, p, vec4(vec3(rgb) / 255.0, 1.0));\n"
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
