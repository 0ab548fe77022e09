#pragma once
// What a host can do, decided once per connection from what the host told about itself (OS code,
// version number, Windows version, OS-detail tokens) and the kind of session. The menu set-up, the
// monitor windows' menu set-up and the commands read these answers instead of testing versions.
#include <cstdint>
#include <string>

namespace viewer {

inline constexpr int32_t kHostWindows = 1, kHostMac = 2, kHostIos = 3, kHostAndroid = 4, kHostCode5 = 5,
                         kHostLinux = 6;

struct HostFacts {
  int32_t os = kHostWindows;
  int32_t version = 0;  // the host's version text without its dots, as a decimal number
  int32_t windows_major = 0, windows_minor = 0;  // Windows hosts only
  std::string os_detail;
  bool support_session = false;  // an attended (instant) session
  bool instant = false;
  bool web_launch = false;
  bool admin_mode = false;
  double local_windows_version = 10;
  int32_t viewer_version = 0;
};

struct HostCapabilities {
  // OS-detail tokens (substrings anywhere in the text).
  bool pi = false, ub16 = false, cli = false, wayland = false;
  bool windows_before_6_1 = false;  // a Windows host older than Windows 6.1

  // Kept in (or enabled on) the menus.
  bool clipboard_as_keystrokes = true;
  bool redirect_mic = false;
  bool redirect_usb = false;  // before the session's own USB-availability flag
  bool remote_stylus = false;
  bool share_screen = false;
  bool power_options = true;        // Sign Out, Restart, Safe Mode not disabled by the version rule
  bool safe_mode = true;            // Mac and Linux hosts cannot restart in safe mode
  bool reconnect_as_admin = true;   // before the admin-mode rule
  bool block_remote_input = false;  // enabled (the resource has it grey)
  bool auto_quality = true;         // the automatic quality mode is offered
  bool show_remote_cursor = true;
  bool whiteboard = true;
  bool sound = true;
  bool remap_cmd_key = false;
  bool force_quit = true;
  bool linux_restart = false;  // the Linux restart rule enables Restart
  bool restart_below_linux_4102 = false;  // Linux hosts below 4102 cannot restart
  bool file_transfer_button = true;        // before the VPN setting: see FileTransferButton
  bool hide_ctrl_alt_del_button = false;
  bool wayland_host = false;  // Linux host with "-wayland"
  bool cli_host = false;      // Linux host with "-cli"

  // Wire forms and routes chosen by the host.
  bool view_mode_message = false;       // message 173 and the "enc" field of resolution texts
  bool monitor_protocol = false;        // per-monitor selection and per-screen resolutions
  bool old_quality_host = false;        // quality '1'/'0' without an automatic level
  bool quality_level_7 = false;         // Better Quality sends '7' rather than '6'
  bool new_chat_box = false;            // chat through the launcher (2028)
  bool screenshot_through_launcher = false;  // 2024 rather than a local screenshot
};

HostCapabilities ComputeHostCapabilities(const HostFacts& facts);

// The File Transfer button: hidden by the VPN setting, old Linux hosts and command-line hosts, shown
// again for command-line Linux hosts above 4181.
bool FileTransferButtonShown(const HostFacts& facts, bool vpn);

}  // namespace viewer
