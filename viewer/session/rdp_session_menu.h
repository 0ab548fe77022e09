#pragma once
// The host's remote-desktop sessions as the "RDP Session List" menu shows them. Each entry the host
// sends reads "[" session id "]" description; the menu's items carry command ids from 25001 and the
// session ids they choose. A decision as a value: the session applies it to its menu.
#include <map>
#include <string>
#include <vector>

namespace viewer {

struct RdpMenuItem {
  int id = 0;
  std::string text;
  bool checked = false;
  bool greyed = false;
};

struct RdpMenuPlan {
  std::vector<RdpMenuItem> items;
  std::map<int, std::string> session_ids;  // command id -> session id
  std::string selected;                    // the selected session id afterwards
  // False for a lone "[NoActiveSession]" in a menu that existed: the session keeps its other state.
  bool apply_state = true;
  bool host_server_machine = false;  // the host section's `IsHostServerMachine` becomes "1"
  std::vector<std::string> log_lines;
};

// The text between the entry's first character and its first "]".
std::string RdpSessionIdOf(const std::string& entry);

RdpMenuPlan PlanRdpSessionMenu(const std::vector<std::string>& entries, bool menu_existed,
                               const std::string& selected);

}  // namespace viewer
