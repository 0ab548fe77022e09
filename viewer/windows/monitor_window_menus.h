#pragma once
// The menus of a monitor window set, given the same state as the session's own window once the
// session has set its menus up: which items of the window's View, Actions and Utilities menus are
// checked, greyed, removed or renamed, and which toolbar buttons show, by the host, the session's
// settings and policies, and the check marks of the session's own menus.
//
// Planning is separate from applying, so the rules can be read (and tested) as data.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"
#include "viewer/commands/host_capabilities.h"

namespace viewer {

class ToolBar;

// What the plan reads of the session.
struct MonitorMenuFacts {
  HostFacts host;
  HostCapabilities caps;            // ComputeHostCapabilities(host)
  bool prefer_speed = true;         // Better Speed is the checked quality on old hosts
  bool clipboard_h2v = false, clipboard_v2h = false;
  bool session_shows_sound = true;  // the session toolbar's Sound button
  bool sound_on = false;            // the session plays the host's sound
  bool recording = false, recording_paused = false;
  bool send_key_combinations = false;
  bool zav_shortcuts = false, input_release_shortcuts = false, remap_cmd_shortcuts = false,
       system_shortcuts = false;
  bool view_only = false;
  // Check marks of the session's own menus.
  bool mic_checked = false, stylus_checked = false, lock_on_end_checked = false, blank_checked = false,
       send_keys_checked = false, block_input_checked = false, show_cursor_checked = false;
  std::string stylus_setting;          // EnableStylus of the host's section
  std::string ft_allowed;              // the user's (or the web launch's) file-transfer policy
  std::string web_block_remote_input;  // and block-remote-input policy
  std::string policy_user;             // the user whose section holds them (empty for a web launch)
  bool menus_ready = true;             // false: the wait for the session's menus ended by a stop
};

enum class MenuOf { kView, kActions, kUtilities };
enum class MenuOp { kCheck, kUncheck, kEnable, kDisable, kRemove, kSetText };

struct MenuChange {
  MenuOf menu;
  MenuOp op;
  int id;
  int text = 0;  // kSetText: the language string's number
  bool operator==(const MenuChange&) const = default;
};

struct MonitorMenuPlan {
  std::vector<MenuChange> changes;  // in order; a later change of the same item wins
  std::optional<bool> show_file_transfer, show_sound, show_ctrl_alt_del;
  std::optional<bool> sound_state;  // the Sound button's state and its tooltip ("Disable Sound" when on)
  bool detach_menu_bar = false;
  bool delete_restart_submenu = false;  // the first Actions item whose text is "Restart"
  bool disable_view = false;            // view-only: no input reaches the view
  bool session_multi_window_checked = false;  // the session's View menu shows the multiple-window mode
  std::vector<std::string> log;

  bool Has(MenuOf menu, MenuOp op, int id) const;
  // The last check/enable/remove decision about an item (nullopt: none).
  std::optional<MenuOp> Last(MenuOf menu, int id, std::initializer_list<MenuOp> of) const;
  bool Removed(MenuOf menu, int id) const { return Has(menu, MenuOp::kRemove, id); }
  bool Disabled(MenuOf menu, int id) const {
    return Last(menu, id, {MenuOp::kEnable, MenuOp::kDisable}) == MenuOp::kDisable;
  }
  bool Checked(MenuOf menu, int id) const {
    return Last(menu, id, {MenuOp::kCheck, MenuOp::kUncheck}) == MenuOp::kCheck;
  }
};

MonitorMenuPlan PlanMonitorMenus(const MonitorMenuFacts& facts);

// The user's policies as the window set's thread applies them to every window once all exist: only a
// value of exactly "0" takes the item away.
struct MonitorWindowPolicy {
  std::string remote_reboot;      // RemoteReboot
  std::string session_recording;  // session_recording
};
MonitorMenuPlan PlanMonitorPolicies(const MonitorWindowPolicy& policy);

// Applies `plan` to the window's toolbar `own` (and its frame `frame`, view `view`); the session's
// toolbar gets the monitor-mode check marks. `text_of` gives a language string by number.
void ApplyMonitorMenuPlan(const MonitorMenuPlan& plan, ToolBar& own, ToolBar* session, ui::HWND frame, ui::HWND view,
                          const std::function<std::string(int)>& text_of);

}  // namespace viewer
