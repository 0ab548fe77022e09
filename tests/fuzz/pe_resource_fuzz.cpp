// Feeds arbitrary bytes to the language library's PE resource reader: the image, its resource tree
// and the string tables of the languages the viewer asks for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/lang/pe_resource_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto reader = common::PeResourceReader::FromBytes(std::vector<uint8_t>(data, data + size));
  if (!reader) return 0;
  for (const auto& r : reader->List()) {
    volatile uint8_t sink = r.data.empty() ? 0 : r.data.back();
    (void)sink;
  }
  for (uint16_t id : {1, 16, 100, 4096, 65535}) {
    reader->LoadString(id, common::kLangEnglishUs);
    reader->FindBestLanguage(common::kRtString, static_cast<uint16_t>(id / 16 + 1), 1031);
  }
  return 0;
}
