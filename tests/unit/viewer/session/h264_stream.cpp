#include "tests/unit/viewer/session/h264_stream.h"

#include <gtest/gtest.h>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace zvtest {

EncodedStream MakeStream(const std::string& dir, int width, int height, int frames, bool hevc, int gop,
                         bool baseline) {
  EncodedStream s;
  s.width = width;
  s.height = height;
  s.path = dir + (hevc ? "/stream.h265" : "/stream.h264");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc=size=" + size + ":rate=25", "-frames:v", std::to_string(frames),
                                   "-pix_fmt", "yuv420p", "-g", std::to_string(gop)};
  if (hevc) {
    for (const char* a : {"-c:v", "libx265", "-x265-params", "log-level=error:bframes=0", "-f", "hevc"}) argv.push_back(a);
  } else {
    // No B-frames: the host's encoder sends every picture as soon as it is encoded.
    for (const char* a : {"-c:v", "libx264", "-bf", "0", "-tune", "zerolatency", "-f", "h264"}) argv.push_back(a);
    if (baseline)
      for (const char* a : {"-profile:v", "baseline", "-preset", "veryfast"}) argv.push_back(a);
  }
  argv.push_back(s.path);
  const auto r = RunCommand(argv);
  EXPECT_EQ(r.exit_code, 0) << r.out;

  const std::string bytes = ReadFileBytes(s.path);
  const AVCodecID id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  AVCodecParserContext* parser = av_parser_init(id);
  AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(id));
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  input.resize(input.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  const uint8_t* p = input.data();
  int left = static_cast<int>(bytes.size());
  while (left > 0) {
    uint8_t* out = nullptr;
    int out_size = 0;
    const int used = av_parser_parse2(parser, ctx, &out, &out_size, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    p += used;
    left -= used;
    if (out_size > 0) s.frames.emplace_back(out, out + out_size);
  }
  while (true) {  // the last access unit comes out at the flush
    uint8_t* out = nullptr;
    int out_size = 0;
    av_parser_parse2(parser, ctx, &out, &out_size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (out_size <= 0) break;
    s.frames.emplace_back(out, out + out_size);
  }
  av_parser_close(parser);
  avcodec_free_context(&ctx);
  return s;
}

std::vector<std::vector<uint8_t>> ReferenceDecode(const std::string& path, const std::string& pix_fmt, int width,
                                                  int height, int bytes_per_picture) {
  const auto r = RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path, "-vf",
                             "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bilinear",
                             "-pix_fmt", pix_fmt, "-f", "rawvideo", "-"});
  EXPECT_EQ(r.exit_code, 0);
  std::vector<std::vector<uint8_t>> pictures;
  for (size_t at = 0; at + bytes_per_picture <= r.out.size(); at += bytes_per_picture)
    pictures.emplace_back(r.out.begin() + static_cast<long>(at), r.out.begin() + static_cast<long>(at + bytes_per_picture));
  return pictures;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    se += d * d;
  }
  if (se == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 / (se / double(a.size())));
}

}  // namespace zvtest
