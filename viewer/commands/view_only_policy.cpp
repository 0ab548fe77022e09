#include "viewer/commands/view_only_policy.h"

namespace viewer {

ViewOnlyPolicyPlan PlanViewOnlyPolicies(const std::string& host_mode, const std::string& web_value, bool instant) {
  ViewOnlyPolicyPlan p;
  if (instant) return p;
  const bool host_view_only = host_mode == "3";
  if (host_view_only) {
    p.write_policy_flag = true;
    p.applied.push_back(true);
    p.locked = true;
  } else if (host_mode == "2") {
    p.applied.push_back(false);
    p.locked = true;
  }
  // The account's view-only start yields to the host's own view-only preference, and frees a host
  // preference for full control.
  if (web_value == "1" && !host_view_only) {
    p.locked = false;
    p.write_web = true;
    p.applied.push_back(true);
  }
  return p;
}

}  // namespace viewer
