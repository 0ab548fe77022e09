#include "common/ffmpeg/ffmpeg_handles.h"

extern "C" {
#include <libavutil/error.h>
}

namespace zvff {

std::string ErrorText(int code, size_t max_len) {
  char buf[AV_ERROR_MAX_STRING_SIZE * 4] = {};
  av_strerror(code, buf, sizeof(buf));
  std::string s(buf);
  if (s.size() > max_len) s.resize(max_len);
  return s;
}

}  // namespace zvff
