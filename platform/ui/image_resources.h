#pragma once
// Pictures from a program's resource table. Each loader returns a new object owned by the caller, or
// null when the resource is missing, empty or not a picture.
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ui/image.h"
#include "platform/ui/resource_table.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui_types.h"

namespace ui {

// The first frame as a bitmap (toolbar buttons, dialogs).
std::unique_ptr<Surface> LoadImageResource(uint32_t id, std::string_view type, const ResourceTable& module);
// The whole picture, with every frame of an animation.
std::unique_ptr<Image> LoadImageResourceAsImage(uint32_t id, std::string_view type, const ResourceTable& module);
// An icon of the program ("ICON" resources hold a PNG), loaded once and kept for the program's life as
// a module's icons are; null when the table has none.
HICON LoadIconResource(uint32_t id, const ResourceTable& module);
// The picture behind an icon handle.
const Surface* IconPicture(HICON icon);

// A PNG as a bitmap with its alpha (the banner's glyphs).
std::unique_ptr<Surface> LoadPngResource(uint32_t id, std::string_view type, const ResourceTable& module);

}  // namespace ui
