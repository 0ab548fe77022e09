#pragma once
// Dialog resources as a language library holds them (the extended DLGTEMPLATEEX layout and the plain
// DLGTEMPLATE one), read into a DialogTemplate. Library files come from disk: every field is checked
// against the data's end, and a template that runs past it reads as nothing.
#include <cstdint>
#include <optional>
#include <span>

#include "platform/ui/dialog.h"

namespace ui {

// More controls than any dialog of ours has; a count above it is a damaged template.
inline constexpr uint16_t kMaxDialogItems = 512;

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> data);

}  // namespace ui
