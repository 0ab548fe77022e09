#include "common/filetransfer/listing_records.h"

#include <cstring>

#include "base/byte_order.h"

namespace filetransfer {
namespace {

constexpr uint64_t kFileTimeUnixOffset = 116444736000000000ull;  // 1601-01-01 to 1970-01-01 in 100 ns

std::string FixedText(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

void PutFixedText(Bytes& out, size_t at, size_t n, const std::string& s) {
  std::memcpy(&out[at], s.data(), std::min(s.size(), n - 1));
}

}  // namespace

uint64_t ToFileTime(std::time_t t) { return static_cast<uint64_t>(t) * 10000000ull + kFileTimeUnixOffset; }
std::time_t FromFileTime(uint64_t ft) {
  return ft < kFileTimeUnixOffset ? 0 : static_cast<std::time_t>((ft - kFileTimeUnixOffset) / 10000000ull);
}

Bytes FindDataEntry::Serialize() const {
  Bytes out(kFixedSize + name.size() + 2, 0);
  base::WriteLE32(&out[0], attributes);
  base::WriteLE64(&out[4], creation_time);
  base::WriteLE64(&out[12], access_time);
  base::WriteLE64(&out[20], write_time);
  base::WriteLE32(&out[28], static_cast<uint32_t>(size >> 32));
  base::WriteLE32(&out[32], static_cast<uint32_t>(size));
  std::memcpy(&out[kFixedSize], name.data(), name.size());
  return out;
}

std::optional<FindDataEntry> FindDataEntry::Parse(ByteView body) {
  if (body.size() <= kFixedSize || body.size() > kMaxFindDataEntry) return std::nullopt;
  FindDataEntry e;
  e.attributes = base::ReadLE32(&body[0]);
  e.creation_time = base::ReadLE64(&body[4]);
  e.access_time = base::ReadLE64(&body[12]);
  e.write_time = base::ReadLE64(&body[20]);
  e.size = (uint64_t{base::ReadLE32(&body[28])} << 32) | base::ReadLE32(&body[32]);
  e.name = FixedText(&body[kFixedSize], body.size() - kFixedSize);
  return e;
}

Bytes RecordEntry::Serialize() const {
  Bytes full(kRecordEntrySize, 0);
  base::WriteBE32(&full[0], kind);
  PutFixedText(full, 4, 256, created);
  PutFixedText(full, 260, 256, second_date);
  PutFixedText(full, 516, 1024, name);
  PutFixedText(full, 1540, 256, size_text);
  full.resize(std::min(kRecordEntrySize, std::min(name.size(), size_t{1023}) + 1522));
  return full;
}

std::optional<RecordEntry> RecordEntry::Parse(ByteView body) {
  if (body.size() < 516 || body.size() > kRecordEntrySize) return std::nullopt;
  Bytes full(kRecordEntrySize, 0);
  std::memcpy(full.data(), body.data(), body.size());
  RecordEntry e;
  e.kind = base::ReadBE32(&full[0]);
  e.created = FixedText(&full[4], 256);
  e.second_date = FixedText(&full[260], 256);
  e.name = FixedText(&full[516], 1024);
  e.size_text = FixedText(&full[1540], 256);
  return e;
}

Bytes SerializeWindowsDrives(const std::vector<DriveEntry>& drives) {
  Bytes out;
  for (const auto& d : drives) {
    out.push_back(static_cast<uint8_t>(d.drive.empty() ? 'C' : d.drive[0]));
    out.push_back(':');
    out.push_back(static_cast<uint8_t>(d.kind));
    out.push_back(0);
  }
  return out;
}

std::vector<DriveEntry> ParseWindowsDrives(ByteView body) {
  std::vector<DriveEntry> r;
  for (size_t i = 0; i + 4 <= body.size(); i += 4) {
    DriveEntry d;
    d.drive = std::string(reinterpret_cast<const char*>(&body[i]), 2);
    d.kind = static_cast<char>(body[i + 2]);
    r.push_back(d);
  }
  return r;
}

std::vector<std::string> ParseVolumeNames(ByteView body) {
  std::vector<std::string> r;
  std::string cur;
  for (uint8_t c : body) {
    if (c == '$') {
      r.push_back(cur);
      cur.clear();
    } else if (c != 0) {
      cur.push_back(static_cast<char>(c));
    }
  }
  return r;
}

const char* DriveKindText(char kind) {
  switch (kind) {
    case 'c': return "CD-ROM";
    case 'f': return "Removable";
    case 'l': return "Local Disk";
    case 'n': return "Network";
    default: return "";
  }
}

}  // namespace filetransfer
