#pragma once
// What a viewer's quality request sets: the software encoder's crf and quality level, how many frames
// may be unacknowledged, and the log texts the product writes; and which viewers take the codec notice.
#include <cstdint>
#include <string>

namespace host {

struct QualitySetting {
  int32_t level = 4;          // the process-wide quality level after the request
  std::string crf;            // libx264 "crf" option value
  std::string pause_text;     // first log line
  std::string set_text;       // log line after setting
};

struct FramesInAdvance {
  int32_t udp = 0;
  int32_t tcp = 0;
  bool operator==(const FramesInAdvance&) const = default;
};

QualitySetting QualitySettingFor(int32_t quality);
// Levels up to 4 narrow the window; above 4 the configured values apply.
FramesInAdvance FramesInAdvanceFor(int32_t quality, FramesInAdvance configured);
// Levels up to 4 give up H.265 for H.264.
bool QualityDropsH265(int32_t quality);
// Viewers that understand the codec profile notice.
bool ViewerTakesCodecNotice(int32_t viewer_type, int32_t viewer_build);

}  // namespace host
