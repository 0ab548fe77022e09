#pragma once
// The viewer's menu resources, compiled in as a table looked up by number. Each resource is a menu
// bar whose first popup is the menu the toolbar shows.
#include <vector>

#include "platform/ui/menu.h"

namespace viewer {

// The resource `number` (523, 527, 8849, 544); null when the program has none of that number.
const std::vector<ui::MenuTemplateItem>* FindMenuResource(int number);
// Loads resource `number` as a menu; null when there is none. The caller owns the loaded menu.
ui::HMENU LoadMenuResource(int number);

}  // namespace viewer
