#include "viewer/windows/monitor_names.h"

#include "base/logger.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui_constants.h"
#include "viewer/commands/menu_ids.h"

namespace viewer {

std::vector<std::string> SplitMonitorNames(std::string_view text) {
  std::vector<std::string> names;
  for (size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|')) {
    names.emplace_back(text.substr(0, bar));
    text.remove_prefix(bar + 1);
  }
  return names;
}

int RenameMonitorItems(const std::vector<ui::HMENU>& menus, const std::vector<std::string>& names, int monitor_count) {
  int renamed = 0;
  for (int i = 1; i <= monitor_count && i <= static_cast<int>(names.size()); ++i) {
    const std::string& name = names[static_cast<size_t>(i - 1)];
    base::WriteLog(1, "MONITOR : names - %s %s----- 1", name.c_str(), name.c_str());
    const auto id = static_cast<ui::UINT>(menu::MonitorMenuId(i));
    for (ui::HMENU m : menus) {
      const ui::UINT state = m ? ui::GetMenuState(m, id, ui::MF_BYCOMMAND) : ui::kMenuQueryFailed;
      if (state == ui::kMenuQueryFailed) continue;
      const ui::UINT kept = state & (ui::MF_CHECKED | ui::MF_GRAYED | ui::MF_DISABLED);
      ui::ModifyMenu(m, id, ui::MF_BYCOMMAND | ui::MF_STRING | kept, id, name);
    }
    ++renamed;
  }
  return renamed;
}

}  // namespace viewer
