#pragma once
// What construction settled from the launch and the settings files.
#include <cstddef>
#include <cstdint>
#include <string>

namespace viewer {

// The launcher passes this address when it has none; the session treats exactly it as "no address".
inline constexpr const char* kNoHostIpPlaceholder = "0.0.0.0";
// A web launch with host key "0" uses this key. A setting ([WebLauncher] DefaultHostKey) with the same
// value, so the key is not built into the program.
inline constexpr const char* kDefaultWebHostKey = "7351";
inline constexpr int kMaxConnectionAttempts = 10;
// The exit code of a viewer that gave up reaching its host: a session that never came up is no success.
inline constexpr int kExitUnableToConnect = 4;

// The buffers the host key and the credentials are cut to.
inline constexpr size_t kHostKeyBuffer = 128;
inline constexpr size_t kCredentialBuffer = 256;

// Scheduler and resource policy values (host section, JSON texts).
struct SchedulePolicy {
  bool is_scheduler_host = false;
  std::string start_time, end_time, scheduler_settings, resource_settings;
  int time_diff = 0;
  bool session_disconnect_on_schedule_end = false;
  int notify_user_before_session_end_minutes = 0;
  bool schedule_connection_pool = false, concurent_access = false, allow_access_loggedin_user = false;
  int allow_access_loggedin_user_timeout_minutes = 0;
  bool bhs_bri_insession = false, logout_user_ondisconnect = false;
  int logout_user_ondisconnect_timeout_minutes = 0;
  bool lock_screen_user_logout = false;
  int lock_screen_user_logout_timeout_minutes = 0;
  bool res_connection_pool = false, res_exclusive_access = false, res_schedule_connection_pool = false,
       res_concurent_access = false, res_allow_access_loggedin_user = false;
  int res_allow_access_loggedin_user_timeout_minutes = 0;
  bool res_bhs_bri_insession = false, res_logout_user_ondisconnect = false;
  int res_logout_user_ondisconnect_timeout_minutes = 0;
  bool res_lock_screen_user_logout = false;
  int res_lock_screen_user_logout_timeout_minutes = 0;
};

// What construction settled from the launch and the settings; fixed afterwards unless noted.
// The customer texts of the host's section, as the session keeps them for the connection request.
struct CustomerTexts {
  std::string cust_name, email_id, description, group_id, assignme;
  bool operator==(const CustomerTexts&) const = default;
};

struct SessionFacts {
  std::string relay_topic, host_mac_id, host_desc, owner_topic, host_desc_ini_path;
  std::string host_desc_unicode_text;  // UTF-8 of the description read at start-up (HOSTDESC_UNICODE)
  std::string host_key, host_os_username, host_os_password, udp_server_address;  // cut to their buffers
  std::string host_ip, access_token, script_host_desc;
  bool proxy = false, new_account = false, web_launch = false, instant = false, admin_mode = false,
       debug = false, sound_on_start = false, host_desc_unicode = false;
  std::string host_version;
  int32_t host_version_number = 0;
  std::string host_os_detail;
  int32_t host_os_major = 0, host_os_minor = 0;
  int32_t host_os = 1;
  int32_t android_display = 0;
  std::string route_label;
  bool lan = false;
  std::string lan_item2;
  int32_t lan_item3 = 0, lan_item4 = 0;
  int32_t best_proxy_count = 2;
  bool ft_allowed = true, content_copy_paste_allowed = true, lock_on_session_end = false;
  bool better_speed = false, better_quality = false, auto_quality = true;
  std::string viewer_version;
  int32_t viewer_version_number = 0;
  double local_windows_version = 20;
  int32_t local_windows_version_code = 0;  // 4: a 2012 server, whose frame drawing is paced
  bool local_windows_server = false;
  std::string local_ip, user_name;
  std::string settings_path, data_folder, exe_folder, key_file, cert_file;
  std::string saved_monitor;
  std::string codec_profile = "0";
  std::string pipe_suffix;
  bool hardware_enabled = false, d3d_usable = true;
  SchedulePolicy schedule;
};

}  // namespace viewer
