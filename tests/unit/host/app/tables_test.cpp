#include <gtest/gtest.h>

#include "host/app/encode_size.h"
#include "host/app/quality_table.h"

namespace {

TEST(QualityTable, CrfLevelAndFramesInAdvance) {
  struct Case {
    int32_t quality;
    const char* crf;
    int32_t level;
    const char* label;
    host::FramesInAdvance frames;
    bool drops_h265;
  };
  const host::FramesInAdvance configured{12, 9};
  const std::vector<Case> cases = {
      {0, "33", 0, "(Poor quality 0)", {6, 4}, true}, {1, "32", 1, "(Quality 1)", {6, 4}, true},
      {2, "31", 2, "(Quality 2)", {6, 4}, true},      {3, "30", 3, "(Quality 3)", {6, 4}, true},
      {4, "27", 4, "(Quality 4)", {7, 5}, true},      {5, "24", 5, "(Quality 5)", {12, 9}, false},
      {6, "22", 6, "(Quality 6)", {12, 9}, false},    {7, "8", 7, "(Quality 7)", {12, 9}, false},
      {9, "27", 4, "(Quality default(26,38))", {12, 9}, false},
  };
  for (const Case& c : cases) {
    const host::QualitySetting s = host::QualitySettingFor(c.quality);
    EXPECT_EQ(s.crf, c.crf) << c.quality;
    EXPECT_EQ(s.level, c.level) << c.quality;
    EXPECT_EQ(s.pause_text, std::string("QUALITY_REQUEST : Desktop : Pause Screen Upadtes ") + c.label);
    EXPECT_EQ(s.set_text, std::string("QUALITY_REQUEST : Desktop : Set best quality ") + c.crf);
    EXPECT_EQ(host::FramesInAdvanceFor(c.quality, configured), c.frames) << c.quality;
    EXPECT_EQ(host::QualityDropsH265(c.quality), c.drops_h265) << c.quality;
  }
}

TEST(QualityTable, CodecNoticeByViewerBuild) {
  struct Case { int32_t type, build; bool takes; };
  for (const Case& c : {Case{11, 7677, false}, Case{11, 7678, true}, Case{12, 7728, false}, Case{12, 7729, true},
                        Case{13, 789, true}, Case{14, 557, false}, Case{14, 558, true}, Case{16, 4176, true},
                        Case{15, 99999, false}, Case{5, 99999, false}}) {
    EXPECT_EQ(host::ViewerTakesCodecNotice(c.type, c.build), c.takes) << c.type << " " << c.build;
  }
}

TEST(EncodeSizeTable, FirstRowHoldingTheTarget) {
  struct Case { uint32_t cw, ch, vw, vh; std::optional<host::EncodeSize> size; };
  const std::vector<Case> cases = {
      {2560, 1440, 1920, 1080, host::EncodeSize{1920, 1080}},  // viewer smaller: its size is the target
      {2560, 1440, 0, 0, host::EncodeSize{2560, 1600}},        // no viewer size
      {800, 600, 0, 0, host::EncodeSize{1024, 768}},
      {1024, 768, 4000, 3000, host::EncodeSize{1024, 768}},    // larger viewer: the capture is the target
      {1366, 768, 0, 0, host::EncodeSize{1920, 1080}},
      {2048, 1200, 0, 0, host::EncodeSize{2048, 1536}},
      {3840, 2160, 0, 0, host::EncodeSize{3840, 2160}},
      {4000, 2160, 0, 0, host::EncodeSize{4096, 2160}},
      {3840, 2400, 0, 0, std::nullopt},
      {5120, 2880, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::ChooseEncodeSize(c.cw, c.ch, c.vw, c.vh), c.size) << c.cw << "x" << c.ch;
  }
}

TEST(SwitchRequest, MapsByViewerType) {
  struct Case { int32_t type, a, b; std::optional<int32_t> monitor; };
  for (const Case& c : {Case{11, 2, 2, 2}, Case{11, 0, 0, 0}, Case{11, 2, 1, std::nullopt}, Case{10, 2, 2, 2},
                        Case{10, 1, 1, 1}, Case{10, 3, 3, 0}, Case{10, 2, 1, std::nullopt}, Case{5, 4, 4, std::nullopt}}) {
    EXPECT_EQ(host::MapSwitchRequest(c.type, c.a, c.b), c.monitor) << c.type << " " << c.a << "," << c.b;
  }
}

}  // namespace
