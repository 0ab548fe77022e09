#pragma once
// Test streams made by the ffmpeg command-line tool, split into one access unit per frame with
// libavcodec's parser, and ffmpeg's own decoding of them for comparison.
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

struct EncodedStream {
  std::string path;  // the raw Annex-B file
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;  // one access unit per picture
};

// testsrc of `frames` pictures, every `gop` frames a key frame. `hevc` uses libx265; `baseline` codes
// H.264 as the host's software encoder does.
EncodedStream MakeStream(const std::string& dir, int width, int height, int frames, bool hevc = false, int gop = 5,
                         bool baseline = false);
// ffmpeg's decoding of the file as raw pictures of `pix_fmt` (e.g. "yuv420p", "bgra"), one per frame.
std::vector<std::vector<uint8_t>> ReferenceDecode(const std::string& path, const std::string& pix_fmt, int width,
                                                  int height, int bytes_per_picture);
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace zvtest
