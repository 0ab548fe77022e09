#include "common/lang/pe_resource_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/byte_order.h"

namespace common {
namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kPeOffsetField = 0x3C;
constexpr size_t kCoffSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kHighBit = 0x80000000u;

constexpr size_t kExportDirectory = 0;
constexpr size_t kImportDirectory = 1;
constexpr size_t kResourceDirectory = 2;

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// True when [offset, offset + size) lies inside [0, limit).
bool Fits(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::unique_ptr<PeResourceReader> PeResourceReader::FromBytes(std::vector<uint8_t> image, std::string* error) {
  if (image.size() > kMaxImageBytes) {
    SetError(error, "image of " + std::to_string(image.size()) + " bytes is larger than the limit");
    return nullptr;
  }
  std::unique_ptr<PeResourceReader> reader(new PeResourceReader(std::move(image)));
  if (!reader->Parse(error)) return nullptr;
  return reader;
}

std::unique_ptr<PeResourceReader> PeResourceReader::FromFile(const std::string& path, std::string* error) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) {
    SetError(error, "cannot open " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, path + " is not a regular file");
    return nullptr;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxImageBytes) {
    SetError(error, path + " has " + std::to_string(st.st_size) + " bytes, more than the limit");
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(error, "cannot read " + path);
      return nullptr;
    }
    got += static_cast<size_t>(n);
  }
  return FromBytes(std::move(bytes), error);
}

bool PeResourceReader::Parse(std::string* error) {
  const uint8_t* p = image_.data();
  const size_t size = image_.size();
  if (size < kDosHeaderSize || p[0] != 'M' || p[1] != 'Z') {
    SetError(error, "no MZ header");
    return false;
  }
  const uint64_t pe = base::ReadLE32(p + kPeOffsetField);
  if (!Fits(pe, 4 + kCoffSize, size) || std::memcmp(p + pe, "PE\0\0", 4) != 0) {
    SetError(error, "no PE signature at offset " + std::to_string(pe));
    return false;
  }
  const uint8_t* coff = p + pe + 4;
  facts_.machine = base::ReadLE16(coff);
  const size_t section_count = base::ReadLE16(coff + 2);
  const size_t optional_size = base::ReadLE16(coff + 16);
  facts_.characteristics = base::ReadLE16(coff + 18);
  const uint64_t optional_offset = pe + 4 + kCoffSize;
  if (!Fits(optional_offset, optional_size, size) || optional_size < 2) {
    SetError(error, "optional header of " + std::to_string(optional_size) + " bytes does not fit");
    return false;
  }
  const uint8_t* opt = p + optional_offset;
  const uint16_t magic = base::ReadLE16(opt);
  if (magic != kPe32Magic && magic != kPe32PlusMagic) {
    SetError(error, "unknown optional header magic " + std::to_string(magic));
    return false;
  }
  facts_.pe32_plus = magic == kPe32PlusMagic;
  const size_t count_field = facts_.pe32_plus ? 108 : 92;
  const size_t directories = count_field + 4;
  if (optional_size < directories) {
    SetError(error, "optional header too short");
    return false;
  }
  facts_.entry_point = base::ReadLE32(opt + 16);
  facts_.subsystem = base::ReadLE16(opt + 68);
  const size_t directory_count = base::ReadLE32(opt + count_field);
  auto directory = [&](size_t index, uint32_t& rva, uint32_t& dir_size) {
    rva = dir_size = 0;
    const size_t at = directories + index * 8;
    if (index >= directory_count || at + 8 > optional_size) return;
    rva = base::ReadLE32(opt + at);
    dir_size = base::ReadLE32(opt + at + 4);
  };
  uint32_t rva = 0, dir_size = 0;
  directory(kImportDirectory, rva, facts_.import_directory_size);
  directory(kExportDirectory, rva, facts_.export_directory_size);

  if (section_count > kMaxSections || !Fits(optional_offset + optional_size, section_count * kSectionHeaderSize, size)) {
    SetError(error, "section table of " + std::to_string(section_count) + " entries does not fit");
    return false;
  }
  const uint8_t* table = opt + optional_size;
  for (size_t i = 0; i < section_count; ++i) {
    const uint8_t* s = table + i * kSectionHeaderSize;
    Section section{base::ReadLE32(s + 12), base::ReadLE32(s + 8), base::ReadLE32(s + 20), base::ReadLE32(s + 16)};
    // Bytes past the end of the file are not part of the section as far as we can read it.
    if (section.raw_offset > size) section.raw_size = 0;
    else if (section.raw_size > size - section.raw_offset) section.raw_size = static_cast<uint32_t>(size - section.raw_offset);
    sections_.push_back(section);
  }

  directory(kResourceDirectory, rva, dir_size);
  if (rva == 0) return true;
  // Offsets inside the resource tree are relative to its start and may reach anywhere in its section.
  for (const Section& s : sections_) {
    if (rva < s.virtual_address || rva - s.virtual_address >= s.raw_size) continue;
    const size_t start = s.raw_offset + (rva - s.virtual_address);
    const size_t limit = s.raw_offset + s.raw_size - start;
    return ReadResourceTree(start, limit, error);
  }
  SetError(error, "resource directory at RVA " + std::to_string(rva) + " lies in no section");
  return false;
}

bool PeResourceReader::ReadResourceTree(size_t dir_offset, size_t dir_limit, std::string* error) {
  const uint8_t* base = image_.data() + dir_offset;
  size_t visited = 0;

  // Entries of the directory at `at` (relative to the tree start); false when it does not fit.
  struct Entry {
    uint32_t name;
    uint32_t target;
  };
  auto read_directory = [&](uint64_t at, std::vector<Entry>& entries) {
    entries.clear();
    if (!Fits(at, kDirectoryHeaderSize, dir_limit)) return false;
    const size_t count = static_cast<size_t>(base::ReadLE16(base + at + 12)) + base::ReadLE16(base + at + 14);
    if (!Fits(at + kDirectoryHeaderSize, count * kDirectoryEntrySize, dir_limit)) return false;
    visited += count;
    if (visited > kMaxResourceEntries) return false;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* e = base + at + kDirectoryHeaderSize + i * kDirectoryEntrySize;
      entries.push_back({base::ReadLE32(e), base::ReadLE32(e + 4)});
    }
    return true;
  };

  std::vector<Entry> types, names, languages;
  if (!read_directory(0, types)) {
    SetError(error, "resource root directory does not fit");
    return false;
  }
  for (const Entry& type : types) {
    // Named types and ids are not used by the programs; only numeric ones are indexed.
    if ((type.name & kHighBit) || !(type.target & kHighBit)) continue;
    if (!read_directory(type.target & ~kHighBit, names)) {
      if (visited > kMaxResourceEntries) break;
      continue;
    }
    for (const Entry& name : names) {
      if ((name.name & kHighBit) || !(name.target & kHighBit)) continue;
      if (!read_directory(name.target & ~kHighBit, languages)) {
        if (visited > kMaxResourceEntries) break;
        continue;
      }
      for (const Entry& language : languages) {
        if ((language.name & kHighBit) || (language.target & kHighBit)) continue;
        if (!Fits(language.target, kDataEntrySize, dir_limit)) continue;
        const uint8_t* d = base + language.target;
        const uint32_t data_rva = base::ReadLE32(d);
        const uint32_t data_size = base::ReadLE32(d + 4);
        auto offset = RvaToOffset(data_rva, data_size);
        if (!offset) continue;
        resources_.emplace(std::make_tuple(static_cast<uint16_t>(type.name), static_cast<uint16_t>(name.name),
                                           static_cast<uint16_t>(language.name)),
                           Location{*offset, data_size});
      }
    }
    if (visited > kMaxResourceEntries) break;
  }
  if (visited > kMaxResourceEntries) {
    SetError(error, "resource tree has more than " + std::to_string(kMaxResourceEntries) + " entries");
    resources_.clear();
    return false;
  }
  return true;
}

std::optional<size_t> PeResourceReader::RvaToOffset(uint64_t rva, uint64_t size) const {
  for (const Section& s : sections_) {
    if (rva < s.virtual_address) continue;
    const uint64_t inside = rva - s.virtual_address;
    if (Fits(inside, size, s.raw_size)) return static_cast<size_t>(s.raw_offset + inside);
  }
  return std::nullopt;
}

PeResourceReader::Resource PeResourceReader::Make(const std::tuple<uint16_t, uint16_t, uint16_t>& key,
                                                  const Location& loc) const {
  return Resource{std::get<0>(key), std::get<1>(key), std::get<2>(key),
                  std::span<const uint8_t>(image_.data() + loc.offset, loc.size)};
}

std::optional<PeResourceReader::Resource> PeResourceReader::Find(uint16_t type, uint16_t id, uint16_t language) const {
  auto key = std::make_tuple(type, id, language);
  auto it = resources_.find(key);
  if (it == resources_.end()) return std::nullopt;
  return Make(it->first, it->second);
}

std::optional<PeResourceReader::Resource> PeResourceReader::FindBestLanguage(uint16_t type, uint16_t id,
                                                                             uint16_t language) const {
  const uint16_t primary = language & 0x3FF;
  const uint16_t candidates[] = {language, primary, static_cast<uint16_t>((1 << 10) | primary), 0, kLangEnglishUs};
  for (uint16_t candidate : candidates) {
    if (auto found = Find(type, id, candidate)) return found;
  }
  auto it = resources_.lower_bound(std::make_tuple(type, id, uint16_t{0}));
  if (it == resources_.end() || std::get<0>(it->first) != type || std::get<1>(it->first) != id) return std::nullopt;
  return Make(it->first, it->second);
}

std::vector<PeResourceReader::Resource> PeResourceReader::List() const {
  std::vector<Resource> out;
  for (const auto& [key, loc] : resources_) out.push_back(Make(key, loc));
  return out;
}

std::optional<std::u16string> PeResourceReader::LoadString(uint16_t id, uint16_t language) const {
  // Block n holds the sixteen strings 16(n-1) .. 16n-1, each a 16-bit length and that many units.
  auto block = FindBestLanguage(kRtString, static_cast<uint16_t>(id / 16 + 1), language);
  if (!block) return std::nullopt;
  const std::span<const uint8_t> data = block->data;
  size_t pos = 0;
  for (unsigned index = 0;; ++index) {
    if (!Fits(pos, 2, data.size())) return std::nullopt;
    const size_t units = base::ReadLE16(data.data() + pos);
    pos += 2;
    if (!Fits(pos, units * 2, data.size())) return std::nullopt;
    if (index == id % 16u) {
      std::u16string text(units, u'\0');
      for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(base::ReadLE16(data.data() + pos + 2 * i));
      return text;
    }
    pos += units * 2;
  }
}

}  // namespace common
