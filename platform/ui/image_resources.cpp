#include "platform/ui/image_resources.h"

#include <map>
#include <mutex>
#include <utility>

#include "base/logger.h"

namespace ui {
namespace {

std::span<const uint8_t> FindBytes(uint32_t id, std::string_view type, const ResourceTable& module) {
  const ResourceEntry* e = module.Find(type, id);
  if (!e || e->size == 0) return {};
  return {e->data, e->size};
}

std::unique_ptr<Surface> FirstFrame(std::unique_ptr<Image> image) {
  if (!image) return nullptr;
  return std::make_unique<Surface>(image->Frame(0));
}

}  // namespace

std::unique_ptr<Image> LoadImageResourceAsImage(uint32_t id, std::string_view type, const ResourceTable& module) {
  const auto bytes = FindBytes(id, type, module);
  if (bytes.empty()) return nullptr;
  auto image = DecodeImage(bytes);
  if (!image) WriteLog(1, "Resource %.*s %u is not a picture", static_cast<int>(type.size()), type.data(), id);
  return image;
}

std::unique_ptr<Surface> LoadImageResource(uint32_t id, std::string_view type, const ResourceTable& module) {
  return FirstFrame(LoadImageResourceAsImage(id, type, module));
}

std::unique_ptr<Surface> LoadPngResource(uint32_t id, std::string_view type, const ResourceTable& module) {
  const auto bytes = FindBytes(id, type, module);
  if (bytes.empty()) return nullptr;
  return FirstFrame(DecodePng(bytes));
}

HICON LoadIconResource(uint32_t id, const ResourceTable& module) {
  // Handed out as a handle and never destroyed, so each picture is made once per table and number.
  static std::mutex mu;
  static std::map<std::pair<const ResourceTable*, uint32_t>, std::unique_ptr<Surface>> icons;
  std::lock_guard<std::mutex> g(mu);
  auto& icon = icons[{&module, id}];
  if (!icon) icon = LoadPngResource(id, "ICON", module);
  return reinterpret_cast<HICON>(icon.get());
}

const Surface* IconPicture(HICON icon) { return reinterpret_cast<const Surface*>(icon); }

}  // namespace ui
