#include "platform/ui/resource_table.h"

#include <strings.h>

namespace ui {

const ResourceEntry* ResourceTable::Find(std::string_view type, uint32_t id) const {
  for (const ResourceEntry& e : entries_) {
    if (e.id == id && std::string_view(e.type).size() == type.size() &&
        strncasecmp(e.type, type.data(), type.size()) == 0) {
      return &e;
    }
  }
  return nullptr;
}

}  // namespace ui
