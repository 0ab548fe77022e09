#include "viewer/session/rdp_session_menu.h"

#include "viewer/commands/menu_ids.h"

namespace viewer {

std::string RdpSessionIdOf(const std::string& entry) {
  if (entry.empty()) return {};
  const size_t close = entry.find(']');
  return close == std::string::npos ? entry.substr(1) : entry.substr(1, close - 1);
}

RdpMenuPlan PlanRdpSessionMenu(const std::vector<std::string>& entries, bool menu_existed,
                               const std::string& selected) {
  RdpMenuPlan plan;
  plan.selected = selected;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    RdpMenuItem item;
    item.id = menu::kFirstRdpSession + static_cast<int>(i);
    item.text = entry;
    if (entries.size() == 1 && menu_existed && entry.find("[NoActiveSession]") != std::string::npos) {
      item.greyed = true;
      plan.items.push_back(item);
      plan.apply_state = false;
      return plan;
    }
    const std::string id = RdpSessionIdOf(entry);
    const bool console = entry.find("(Console)") != std::string::npos;
    if (menu_existed) {
      item.checked = console && plan.selected.empty() ? true : id == plan.selected;
    } else {
      plan.log_lines.push_back("ZAV: RDP Menu exist : false");
      if (console) {
        item.checked = true;
        plan.log_lines.push_back("ZAV: SetRDPMenuItem -- console");
        plan.selected = id;
      }
      plan.host_server_machine = true;
    }
    plan.items.push_back(item);
    plan.session_ids[item.id] = id;
  }
  return plan;
}

}  // namespace viewer
