#pragma once
// The host's monitor names in the monitor windows' menus: the text "A|B|" names monitor 1 A and
// monitor 2 B, and the items of those monitors (51002, 51003, …) take the names.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui_types.h"

namespace viewer {

// Each piece before a "|"; text after the last "|" is not a name.
std::vector<std::string> SplitMonitorNames(std::string_view text);

// Item 51001 + i of every menu gets name i, for the monitors 1 to `monitor_count` that have a name;
// the items keep their check and grey states. Returns how many monitors were renamed.
int RenameMonitorItems(const std::vector<ui::HMENU>& menus, const std::vector<std::string>& names, int monitor_count);

}  // namespace viewer
