#include "host/app/quality_table.h"

namespace host {

QualitySetting QualitySettingFor(int32_t quality) {
  const std::string pause = "QUALITY_REQUEST : Desktop : Pause Screen Upadtes ";
  const std::string set = "QUALITY_REQUEST : Desktop : Set best quality ";
  struct Row {
    const char* crf;
    const char* label;
  };
  // Levels 0 to 3 take the crf their log line names, so a lower level really encodes at lower quality.
  static constexpr Row kRows[] = {{"33", "(Poor quality 0)"}, {"32", "(Quality 1)"}, {"31", "(Quality 2)"},
                                  {"30", "(Quality 3)"},      {"27", "(Quality 4)"}, {"24", "(Quality 5)"},
                                  {"22", "(Quality 6)"},      {"8", "(Quality 7)"}};
  if (quality < 0 || quality > 7) return {4, "27", pause + "(Quality default(26,38))", set + "27"};
  const Row& r = kRows[quality];
  return {quality, r.crf, pause + r.label, set + r.crf};
}

FramesInAdvance FramesInAdvanceFor(int32_t quality, FramesInAdvance configured) {
  if (quality <= 3) return {6, 4};
  if (quality == 4) return {7, 5};
  return configured;
}

bool QualityDropsH265(int32_t quality) { return quality <= 4; }

bool ViewerTakesCodecNotice(int32_t viewer_type, int32_t viewer_build) {
  switch (viewer_type) {
    case 11: return viewer_build >= 7678;
    case 12: return viewer_build >= 7729;
    case 13: return viewer_build >= 789;
    case 14: return viewer_build >= 558;
    case 16: return viewer_build >= 4176;
    default: return false;
  }
}

}  // namespace host
