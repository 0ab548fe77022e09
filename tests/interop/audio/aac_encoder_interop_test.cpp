// Raw AAC from our encoder, wrapped in ADTS, is what ffmpeg reads back: the rate, the channels and
// the tone's frequency.
#include <gtest/gtest.h>

#include "common/audio/aac_encoder.h"
#include "platform/audio/fake_audio.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(AacEncoder, ToneSurvivesEncodingAsFfmpegReadsIt) {
  zvaudio::AacEncoder encoder;
  ASSERT_EQ(encoder.Open(44100, 2, 64000), zvaudio::AacEncoder::Status::kOk);
  ASSERT_EQ(encoder.frame_size(), 1024);
  const platform::audio::ToneSpec tone{{44100, 2}, 1000.0, 0.5, 10};
  std::vector<zvaudio::AacPacket> packets;
  for (int block = 0; block < 60; ++block) {
    const auto pcm = platform::audio::MakeTone(tone, block * 1024, 1024);
    ASSERT_EQ(encoder.Encode(pcm.data(), 1'000'000 + block * 23, packets), zvaudio::AacEncoder::Status::kOk);
  }
  ASSERT_GT(packets.size(), 50u);  // the look-ahead holds back only the first blocks
  std::vector<std::vector<uint8_t>> raw;
  for (const auto& p : packets) {
    ASSERT_FALSE(p.data.empty());
    ASSERT_NE(p.data[0], 0xFF) << "packets are raw, not ADTS";
    raw.push_back(p.data);
  }
  zvtest::TempDir dir;
  dir.Write("tone.aac", zvtest::AdtsStream(raw, 44100, 2));
  int rate = 0, channels = 0;
  const std::string pcm = zvtest::DecodeWithFfmpeg(dir.File("tone.aac"), &rate, &channels);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 2);
  const auto left = zvtest::FirstChannel(pcm, 2);
  ASSERT_GT(left.size(), 44100u);
  const std::vector<int16_t> middle(left.begin() + 4096, left.begin() + 4096 + 32768);
  EXPECT_NEAR(zvtest::DominantFrequency(middle, 44100), 1000.0, 10.0);
  EXPECT_GT(zvtest::Rms(middle), 5000);
}

}  // namespace
