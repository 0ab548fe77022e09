#include "host/services/recording/mp4_fragment_writer.h"

namespace host {

namespace {

std::string Be32(uint32_t v) { return ToBigEndianBytes(v, 4); }
std::string Be16(uint32_t v) { return ToBigEndianBytes(v, 2); }
// A 64-bit field holding a 32-bit value (the recording never passes 2^32 ticks).
std::string Be64(uint32_t v) { return std::string(4, '\0') + Be32(v); }
std::string Zeros(size_t n) { return std::string(n, '\0'); }

std::string Matrix() {
  return Be32(0x00010000) + Be32(0) + Be32(0) + Be32(0) + Be32(0x00010000) + Be32(0) + Be32(0) + Be32(0) +
         Be32(0x40000000);
}

constexpr uint32_t kCreationTime = 2;
constexpr uint32_t kModificationTime = 3;

}  // namespace

std::string ToBigEndianBytes(uint32_t value, int width) {
  std::string out(static_cast<size_t>(width), '\0');
  for (int i = 0; i < width; ++i) out[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * (width - 1 - i)));
  return out;
}

std::string Mp4FragmentWriter::MakeBox(std::string_view type, std::initializer_list<std::string_view> parts) {
  size_t size = 8;
  for (auto p : parts) size += p.size();
  std::string box = Be32(static_cast<uint32_t>(size));
  box.append(type);
  for (auto p : parts) box.append(p);
  return box;
}

Mp4FragmentWriter::Mp4FragmentWriter() {
  handler_payload_ = Zeros(4) + Zeros(4) + "vide" + Zeros(12) + std::string("VideoHandler", 12) + '\0';
  const std::string url = MakeBox("url ", {Be32(1)});
  dinf_ = MakeBox("dinf", {MakeBox("dref", {Be32(0), Be32(1), url})});
  empty_table_ = Zeros(8);
  empty_stsz_ = Zeros(12);
  vmhd_payload_ = Be32(1) + Zeros(8);
  stsd_header_ = Be32(0) + Be32(1);
  ftyp_ = MakeBox("ftyp", {"isom", Be32(0), "avc1", "isom"});
}

std::string Mp4FragmentWriter::Avc1(const Mp4Track& t) const {
  std::string avcc;
  const std::string& first = t.sps.empty() ? std::string() : t.sps.front();
  auto at = [&](size_t i) { return first.size() > i ? first[i] : '\0'; };
  avcc += '\x01';
  avcc += at(1);
  avcc += at(2);
  avcc += at(3);
  avcc += '\xFF';
  avcc += static_cast<char>(0xE0 | (t.sps.size() & 0x1F));
  for (const auto& s : t.sps) avcc += Be16(static_cast<uint32_t>(s.size())) + s;
  avcc += static_cast<char>(t.pps.size());
  for (const auto& p : t.pps) avcc += Be16(static_cast<uint32_t>(p.size())) + p;

  std::string compressor(32, '\0');
  const std::string name = "dailymotion/hls.js";
  compressor[0] = static_cast<char>(name.size());
  compressor.replace(1, name.size(), name);

  std::string fixed = Zeros(6) + Be16(1) + Zeros(2) + Zeros(2) + Zeros(12) + Be16(t.width) + Be16(t.height) +
                      Be32(0x00480000) + Be32(0x00480000) + Zeros(4) + Be16(1) + compressor + Be16(0x0018) +
                      Be16(0x1111);
  return MakeBox("avc1", {fixed, MakeBox("avcC", {avcc})});
}

std::string Mp4FragmentWriter::Trak(const Mp4Track& t) const {
  const uint32_t duration = t.timescale * t.duration_factor;
  const std::string tkhd = MakeBox(
      "tkhd", {Be32(0x01000007) + Be64(kCreationTime) + Be64(kModificationTime) + Be32(t.id) + Zeros(4) +
               Be64(duration) + Zeros(8) + Be16(0) + Be16(0) + Be16(0) + Zeros(2) + Matrix() +
               Be16(t.width) + Zeros(2) + Be16(t.height) + Zeros(2)});
  const std::string mdhd = MakeBox("mdhd", {Be32(0x01000000) + Be64(kCreationTime) + Be64(kModificationTime) +
                                            Be32(t.timescale) + Be64(duration) + Be16(0x55C4) + Zeros(2)});
  const std::string hdlr = MakeBox("hdlr", {handler_payload_});
  const std::string stbl =
      MakeBox("stbl", {MakeBox("stsd", {stsd_header_, Avc1(t)}), MakeBox("stts", {empty_table_}),
                       MakeBox("stsc", {empty_table_}), MakeBox("stsz", {empty_stsz_}), MakeBox("stco", {empty_table_})});
  const std::string minf = MakeBox("minf", {dinf_, stbl, MakeBox("vmhd", {vmhd_payload_})});
  return MakeBox("trak", {tkhd, MakeBox("mdia", {mdhd, hdlr, minf})});
}

std::string Mp4FragmentWriter::initSegment(const std::vector<Mp4Track>& tracks) const {
  std::string trex, traks;
  for (const auto& t : tracks) {
    trex += MakeBox("trex", {Be32(0) + Be32(t.id) + Be32(1) + Be32(0) + Be32(0) + Be32(0)});
    traks += Trak(t);
  }
  const uint32_t timescale = tracks.empty() ? 0 : tracks.front().timescale;
  const uint32_t factor = tracks.empty() ? 0 : tracks.front().duration_factor;
  const std::string mvhd =
      MakeBox("mvhd", {Be32(0x01000000) + Be64(kCreationTime) + Be64(kModificationTime) + Be32(timescale) +
                       Be64(timescale * factor) + Be32(0x00010000) + Be16(0x0100) + Zeros(10) + Matrix() +
                       Zeros(24) + Be32(0xFFFFFFFF)});
  return ftyp_ + MakeBox("moov", {MakeBox("mvex", {trex}), traks, mvhd});
}

std::string Mp4FragmentWriter::nextSeg(Mp4Track& track, std::string_view sample_bytes,
                                       const std::vector<uint32_t>& sizes, uint32_t sample_duration) {
  ++sequence_number_;
  track.samples.clear();
  for (uint32_t s : sizes) track.samples.emplace_back(sample_duration, s);
  const uint32_t count = static_cast<uint32_t>(track.samples.size());

  std::string trun = Be32(0x00000305) + Be32(count) + Be32(100 + 8 * count) + Be32(0x00000040);
  for (const auto& [duration, size] : track.samples) trun += Be32(duration) + Be32(size);
  const std::string traf = MakeBox("traf", {MakeBox("tfhd", {Be32(0) + Be32(track.id)}),
                                            MakeBox("tfdt", {Be32(0x01000000) + Be64(decode_time_)}),
                                            MakeBox("trun", {trun})});
  const std::string moof = MakeBox("moof", {MakeBox("mfhd", {Be32(0) + Be32(sequence_number_)}), traf});
  for (const auto& sample : track.samples) decode_time_ += sample.first;
  return moof + MakeBox("mdat", {sample_bytes});
}

}  // namespace host
