#pragma once
// What the view-only policies make of a connection's start: the host's preference
// (incoming_view_only_mode: "3" view-only and fixed, "2" full control and fixed) and the account's
// web setting (access_control_viewonly "1": start view-only, the user may leave it).
#include <string>
#include <vector>

namespace viewer {

struct ViewOnlyPolicyPlan {
  std::vector<bool> applied;          // the states the policies apply, in order
  bool locked = false;                // the user may not change the mode afterwards
  bool write_policy_flag = false;     // [General Settings] ViewOnlyPolicyFlag = "1"
  bool write_web = false;             // [General Settings] ViewOnlyWeb = "1"
  bool changed() const { return !applied.empty(); }
  bool final_state() const { return !applied.empty() && applied.back(); }
};

// Instant sessions take neither policy.
ViewOnlyPolicyPlan PlanViewOnlyPolicies(const std::string& host_mode, const std::string& web_value, bool instant);

}  // namespace viewer
