#pragma once
// The record a viewer sends first on a LAN data socket: a level digit, the initial-information record
// of the level's length, and the confirmation byte "1". The viewer picks the level from what it knows of
// the host, so the service, knowing its own host, knows which level to expect.
#include <cstdint>
#include <optional>
#include <string>

#include "common/protocol/channel.h"
#include "common/protocol/peer_identity.h"

namespace protocol {

struct InitialInfoLevel {
  int level = 0;     // 0 to 14
  char digit = 0;    // the ASCII digit sent first; 0 for level 0, which sends none
  size_t length = 0; // record bytes
};
// The first level of the table whose condition the host meets.
InitialInfoLevel InitialInfoLevelFor(const HostIdentity& host);
// The level a viewer chose with `digit` when it took the host for an older one: the highest level
// below `own` that sends that digit; level 0 (no digit) when there is none.
InitialInfoLevel InitialInfoLevelForDigit(char digit, const InitialInfoLevel& own);
inline constexpr char kInitialInfoConfirmation = '1';
inline constexpr size_t kInitialInfoMaxLength = 2040;

// The record's fields; a level carries those that lie inside its length, the rest stay as here.
struct InitialInformation {
  bool instant = false;  // ConnectionType
  std::string viewer_proxy;  // ViewerProxy1
  uint8_t blank_host_screen = 1;
  uint8_t sync_remote_cursor = 2;
  uint8_t drag_and_drop = 1;
  uint8_t cp_enabled = 0;
  std::string first_name;
  std::string proxy_topic;
  std::string host_os_name;
  std::string host_os_pass;  // secret
  std::string resolution;
  uint8_t video_format = 1;
  uint8_t win_auto_login = 0;
  std::string browser_id;
  std::string account_email;
  uint8_t reconnect_count = 0;
  uint8_t unicode_input_mode = 0;
  std::string viewer_access_token;  // secret
  std::string viewer_res;           // VIEWER_RES: the viewer's content area, "W*H"
  std::string viewer_id;
  std::string host_desc;
  uint8_t reconnect_as_admin = 0;
  uint8_t printer = 0;
  std::string viewer_version;
  uint8_t supported_codec = 0;
  int32_t logout_timeout = -2;
  int32_t lockscreen_timeout = -2;

  // Exactly `length` bytes; texts are cut to their field less one byte for the terminating zero.
  Bytes Serialize(size_t length) const;
  // `bytes` is one whole record of a level's length. Refuses a text without its terminating zero inside
  // its field and a fixed byte other than 1.
  static std::optional<InitialInformation> Parse(ByteView bytes);
};

}  // namespace protocol
