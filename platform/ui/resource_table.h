#pragma once
// A program's own resources (images, icons, templates), compiled into the program as a table looked
// up by type and number — what a module's resource section is to the original. The table is made at
// build time by zv_resource_table() (platform/ui/CMakeLists.txt); its bytes live as long as the
// program, so lookups hand out views, never copies.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ui {

struct ResourceEntry {
  const char* type;  // "PNG", "GIF", ...
  uint32_t id;
  const uint8_t* data;
  size_t size;
};

class ResourceTable {
 public:
  constexpr explicit ResourceTable(std::span<const ResourceEntry> entries) : entries_(entries) {}

  // The bytes of resource `id` of `type` (types compare without case, as resource types do); null
  // when the table has none.
  const ResourceEntry* Find(std::string_view type, uint32_t id) const;
  std::span<const ResourceEntry> entries() const { return entries_; }

 private:
  std::span<const ResourceEntry> entries_;
};

}  // namespace ui
