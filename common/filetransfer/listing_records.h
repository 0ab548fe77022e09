#pragma once
// The entries of remote folder listings and drive lists (directory packets): the Windows-host form
// (find data cut after the name), the 1796-byte record form of Mac hosts and non-Windows clients, and
// the two drive-list forms.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "common/filetransfer/file_transfer_message.h"

namespace filetransfer {

// Windows find data: 44 fixed little-endian bytes, then the name, its zero and one more byte.
struct FindDataEntry {
  static constexpr size_t kFixedSize = 44;
  static constexpr uint32_t kDirectoryAttribute = 0x10;

  uint32_t attributes = 0;
  uint64_t creation_time = 0;  // Windows file times (100 ns since 1601, UTC)
  uint64_t access_time = 0;
  uint64_t write_time = 0;
  uint64_t size = 0;
  std::string name;

  bool directory() const { return (attributes & kDirectoryAttribute) != 0; }
  Bytes Serialize() const;  // name length + 46 bytes
  // At most kMaxFindDataEntry bytes; the name ends at its first zero or at the end of the body.
  static std::optional<FindDataEntry> Parse(ByteView body);
};

// Record form: BE32 kind (1 folder, 2 file), two 256-byte dates, a 1024-byte name, a 256-byte size
// text; the sender transmits name length + 1522 bytes of it.
struct RecordEntry {
  static constexpr uint32_t kFolder = 1, kFile = 2;
  uint32_t kind = kFile;
  std::string created;      // "%d/%d/%d" day/month/year
  std::string second_date;  // shown in the date column
  std::string name;
  std::string size_text;

  Bytes Serialize() const;
  static std::optional<RecordEntry> Parse(ByteView body);
};

struct DriveEntry {
  std::string drive;  // "C:"
  char kind = '\\';   // 'f' removable, 'l' fixed, 'n' network, 'c' CD-ROM, '\' other
};
// Windows hosts: 4-byte entries letter, ":", kind, 0.
Bytes SerializeWindowsDrives(const std::vector<DriveEntry>& drives);
std::vector<DriveEntry> ParseWindowsDrives(ByteView body);
// Mac hosts and non-Windows clients: names each followed by "$".
std::vector<std::string> ParseVolumeNames(ByteView body);

// "CD-ROM", "Removable", "Local Disk", "Network" or "".
const char* DriveKindText(char kind);

// Windows file time of a Unix time and back.
uint64_t ToFileTime(std::time_t t);
std::time_t FromFileTime(uint64_t ft);

}  // namespace filetransfer
