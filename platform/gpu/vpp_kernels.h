#pragma once
// CPU reference kernels of the scaling encoder's two GPU passes: the resize of the captured desktop
// into the top left of a standard frame, and the conversion of that frame to I420 (full-range
// BT.601, truncated, chroma averaged over 3x3). They state what the shaders compute, value for value.
#include <cstdint>
#include <vector>

namespace gpu {

struct ResizeParams {
  int source_width = 0, source_height = 0;    // the captured picture
  int content_width = 0, content_height = 0;  // where it lands in the frame
  int frame_width = 0;                        // row length of the output
  bool resize = false;                        // Catmull-Rom instead of point sampling
  bool strong_downscale = false;              // box-weighted average of every covered source pixel
};

// Writes R | G << 8 | B << 16 for each content pixel into `frame` (frame_width per row); leaves the
// rest untouched. `bgra` rows are `stride` bytes apart. With `texture` (may be null), each content pixel
// also goes there as the output texture holds it: blue, green, red, 255, rows frame_width x 4 apart.
void ResizeToFrameReference(const uint8_t* bgra, int stride, const ResizeParams& p, uint32_t* frame,
                            uint8_t* texture = nullptr);

// Converts a packed frame (W x H, W and H even) into I420 planes: Y W x H, U and V (W/2) x (H/2).
void RgbFrameToI420Reference(const uint32_t* frame, int width, int height, uint8_t* y, uint8_t* u, uint8_t* v);

// Mode 2 of the RGB-to-YUV pass: the luma plane (width x height) read from the captured picture itself
// (source_width x source_height, rows `stride` bytes apart): content pixel (x, y) is sampled bilinearly
// at its centre mapped onto the source, each channel x 255 truncated; outside the content 0.
void TextureToLumaReference(const uint8_t* bgra, int stride, int source_width, int source_height, int content_width,
                            int content_height, int width, int height, uint8_t* y);

// One pixel's (Y, U, V), truncated toward zero as the shader does.
void RgbToYuvTruncated(int r, int g, int b, int& y, int& u, int& v);

}  // namespace gpu
