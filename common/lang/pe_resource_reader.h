#pragma once
// Reads the resources of a Windows PE image (32- or 64-bit) as a data file: nothing of it runs and no
// code is mapped. The product's language libraries are such images; their string tables, dialog
// templates and manifest are what the programs take from them. Every offset and size in the file is
// checked before use, so a damaged or hostile file yields "not found", never a read outside the image.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace common {

// Resource types the programs use (the Windows numbers).
inline constexpr uint16_t kRtDialog = 5;
inline constexpr uint16_t kRtString = 6;
inline constexpr uint16_t kRtManifest = 24;

// Language ids: English (neutral) and English (United States).
inline constexpr uint16_t kLangEnglishNeutral = 9;
inline constexpr uint16_t kLangEnglishUs = 1033;

class PeResourceReader {
 public:
  static constexpr size_t kMaxImageBytes = 64u << 20;      // language libraries are a few KiB
  static constexpr size_t kMaxSections = 96;               // the format's own limit
  static constexpr size_t kMaxResourceEntries = 1u << 16;  // directory entries walked in all

  struct ImageFacts {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    bool pe32_plus = false;
    uint32_t entry_point = 0;
    uint16_t subsystem = 0;
    uint32_t import_directory_size = 0;
    uint32_t export_directory_size = 0;
  };

  struct Resource {
    uint16_t type;
    uint16_t id;
    uint16_t language;
    std::span<const uint8_t> data;
  };

  // Parses the image; null (with `error` set when given) when it is not a PE image whose resource
  // directory can be read. An image without resources parses and finds nothing.
  static std::unique_ptr<PeResourceReader> FromBytes(std::vector<uint8_t> image, std::string* error = nullptr);
  // Reads a regular file of at most kMaxImageBytes and parses it.
  static std::unique_ptr<PeResourceReader> FromFile(const std::string& path, std::string* error = nullptr);

  const ImageFacts& facts() const { return facts_; }

  // The resource of exactly this type, id and language.
  std::optional<Resource> Find(uint16_t type, uint16_t id, uint16_t language) const;
  // As the Windows loader picks a language: the given one, its primary language with the neutral and
  // then the default sublanguage, language-neutral, English (US), then the lowest language present.
  std::optional<Resource> FindBestLanguage(uint16_t type, uint16_t id, uint16_t language) const;
  // Every numeric resource of the image, ordered by type, id and language.
  std::vector<Resource> List() const;

  // String `id` of the string table (as LoadString reads it, language chosen as FindBestLanguage does).
  // Nothing when its block is missing or damaged; an empty text when the block lacks that string.
  std::optional<std::u16string> LoadString(uint16_t id, uint16_t language) const;

 private:
  struct Location {
    size_t offset;
    size_t size;
  };

  explicit PeResourceReader(std::vector<uint8_t> image) : image_(std::move(image)) {}
  bool Parse(std::string* error);
  bool ReadResourceTree(size_t dir_offset, size_t dir_limit, std::string* error);
  std::optional<size_t> RvaToOffset(uint64_t rva, uint64_t size) const;
  Resource Make(const std::tuple<uint16_t, uint16_t, uint16_t>& key, const Location& loc) const;

  struct Section {
    uint32_t virtual_address;
    uint32_t virtual_size;
    uint32_t raw_offset;
    uint32_t raw_size;
  };

  std::vector<uint8_t> image_;
  ImageFacts facts_;
  std::vector<Section> sections_;
  std::map<std::tuple<uint16_t, uint16_t, uint16_t>, Location> resources_;  // type, id, language
};

}  // namespace common
