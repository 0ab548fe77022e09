#include "viewer/connection/relay_authentication.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/lan_handshake_rules.h"

namespace viewer {
namespace {

void Call(const std::function<void()>& f) {
  if (f) f();
}

// A read that brings nothing is made once more with the same limit.
std::optional<protocol::Bytes> ReadTwice(IRelayMessages& channel, int32_t limit_s) {
  auto m = channel.ReceiveBinary(limit_s);
  if (!m) m = channel.ReceiveBinary(limit_s);
  return m;
}

// The first four bytes of a message; a shorter message counts as none.
std::optional<uint32_t> WordOf(const std::optional<protocol::Bytes>& m, bool little_endian) {
  if (!m || m->size() < 4) return std::nullopt;
  return little_endian ? base::ReadLE32(m->data()) : base::ReadBE32(m->data());
}

}  // namespace

int RelayAuthAttempts(int32_t version_number, int32_t host_platform) {
  return (version_number < 727 && host_platform == 1) || (version_number < 724 && host_platform == 2) ? 1 : 3;
}

std::string CurrentTimeText(const std::tm& t) {
  return std::to_string(t.tm_year + 1900) + std::to_string(t.tm_mon + 1) + std::to_string(t.tm_mday) +
         std::to_string(t.tm_hour) + std::to_string(t.tm_min) + std::to_string(t.tm_sec);
}

int32_t VersionNumberOfText(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != '.') digits += c;
  return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

RelayAuthInputs RelayAuthInputsOf(int32_t host_platform, const std::string& host_version_text, int32_t host_os,
                                  const std::string& host_os_detail) {
  RelayAuthInputs in;
  in.host_platform = host_platform;
  in.host_version_text = host_version_text;
  in.wayland_host = host_os == 6 && host_os_detail.find("-wayland") != std::string::npos;
  return in;
}

RelayAuthOutcome AuthenticateForWebSocket(const AuthContext& ctx, const RelayAuthInputs& in, IRelayMessages& channel,
                                          HostKeyState& key) {
  base::WriteLog(1, "AUTH : TCP : Authenticate() Start %s", ctx.host_desc.c_str());
  RelayAuthOutcome out;
  out.ok = true;
  const bool has_pipe = ctx.has_pipe && ctx.has_pipe();
  const std::string ispkdefault =
      base::ReadIniString(ctx.settings_path, ctx.host_mac_section, "ispkdefault", "false", 10);
  base::WriteLog(1, "AUTH : TCP : Default key property : %s, HostMac ID : %s", ispkdefault.c_str(),
                 ctx.host_mac_section.c_str());
  key.key = ApplyDefaultKeyRule(key.key, ispkdefault, ctx.default_key, ctx.relay_topic);

  const int32_t version = VersionNumberOfText(in.host_version_text);
  base::WriteLog(1, "AUTH : TCP : host version : %d", version);
  std::string popup_argument = "3";
  const int attempts = RelayAuthAttempts(version, in.host_platform);
  auto time_text = [&] {
    if (in.time_text) return in.time_text();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CurrentTimeText(local);
  };
  auto two_minute_notice = [&] {
    const std::string t = time_text();
    base::WriteLog(1, "ZAV : currentTime : currentTime :%s", t.c_str());
    base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "DateValue", t);
    if (has_pipe) {
      ctx.pipe_status(1021);
      Call(ctx.close_pipe);
    }
  };

  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string answer;
    if (attempt > 0 || key.key.empty()) {
      base::WriteLog(1, "AUTH : TCP : AuthenticateForWebSocket failed for 1st time... Retrying again with commandline.. [%s] ",
                     popup_argument.c_str());
      if (!ctx.host_os_username.empty()) {
        base::WriteLog(1, "AUTH : TCP : Host OS Name is not null");
        // The service always asks for a key: with an empty one the exchange still runs (a skip would
        // leave the service waiting and the channel out of step). After a refusal there is nothing
        // more to try.
        if (attempt > 0) break;
      } else if (ctx.launch_popup && ctx.launch_popup(ctx.web_launch ? "applaunch_vhk" : popup_argument)) {
        const std::string value = base::ReadIniString(ctx.settings_path, "General Settings", "ViewerHostKey", "", 100);
        if (!value.empty()) {
          answer = KeyFromPopupValue(value).substr(0, kSessionKeyMax);
          key.key = answer;
        }
        base::WriteIniString(ctx.settings_path, "General Settings", "ViewerHostKey", "");
        ++key.key_attempts;
      } else {
        base::WriteLog(1, "AUTH : TCP : Popup didn't launch");
      }
    }
    if (answer == "4") {
      base::WriteLog(1, "AUTH : TCP : Sending EXIT");
      if (has_pipe) {
        ctx.pipe_status(1011);
        Call(ctx.close_pipe);
      }
      base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "Applauncher_ErrorMessage", "");
      Call(ctx.signal_close);
      channel.SendString("EXIT");
      if (ctx.sleep) ctx.sleep(1000);
      Call(ctx.exit_process);
      out.ok = false;
      break;
    }

    const auto scheme = WordOf(ReadTwice(channel, kRelayAuthReadLimitS), false);
    if (!scheme) {
      out.ok = false;
      break;
    }
    base::WriteLog(1, "AUTH : TCP : Service sent auth ack : %d", static_cast<int>(*scheme));
    if (*scheme != protocol::kAuthScheme) {
      base::WriteLog(1, "AUTH : TCP : Authentication Failed due to internt");
      out.ok = false;
      out.win_login_failed = -1;
      break;
    }
    // The transformed key up to its first zero byte, one message.
    std::string block = protocol::TransformKeyBlock(key.key, *scheme, key.key.size());
    block.resize(std::strlen(block.c_str()));
    if (channel.SendString(block) > 0) base::WriteLog(1, "AUTH : TCP : Sent Encrypted key  to service");
    else base::WriteLog(1, "AUTH : TCP : Failed to send key to service");

    const auto result = WordOf(ReadTwice(channel, kRelayAuthReadLimitS), false);
    if (!result) {
      out.ok = false;
      break;
    }
    base::WriteLog(1, "AUTH : TCP : Authentication value received from : %d", static_cast<int>(*result));
    bool next_attempt = false;
    switch (*result) {
      case 0:
        base::WriteLog(1, "AUTH : TCP : Authentication Success");
        base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "DateValue", "");
        if (ctx.web_launch) {
          base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "Applauncher_ErrorMessage", "Success");
          base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "Applauncher_BlockConenctSeconds", "0");
        }
        out.ok = true;
        key.key_attempts = 0;
        break;
      case 1:
        popup_argument = "1";
        base::WriteLog(1, "AUTH : TCP : Authentication Failed first face, ack : %d", 1);
        base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "RMValue", "0");
        out.ok = false;
        if (key.key_attempts > 1) two_minute_notice();
        else next_attempt = true;
        break;
      case 2:
        popup_argument = "2";
        base::WriteLog(1, "AUTH : TCP : Authentication Failed  second , ack : %d , retry : %d", 2, key.key_attempts);
        out.ok = false;
        if (key.key_attempts > 1) {
          base::WriteLog(1, "AUTH : TCP : Default Authentication Failed IniPath [%s]", ctx.settings_path.c_str());
          two_minute_notice();
        } else {
          next_attempt = true;
        }
        break;
      case 3:
      case 4: {
        base::WriteLog(1, "AUTH : TCP : Authentication Failed second face , ack : %d", static_cast<int>(*result));
        base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "RMValue", "0");
        out.ok = false;
        const auto count = WordOf(ReadTwice(channel, kRelayBlockCountLimitS), true);
        if (!count) {
          base::WriteLog(1, "AUTH : TCP : Authentication Failed error");
          break;
        }
        base::WriteLog(1, "AUTH : TCP : Authentication Failed : Block Connect count:%d", static_cast<int>(*count));
        base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "RMValue", "0");
        key.block_count = *count > kMaxBlockCount ? 0 : static_cast<int32_t>(*count);
        if (ctx.sleep) ctx.sleep(2000);
        out.win_login_failed = *result == 4 ? 2 : 1;
        break;
      }
      case 5: {
        base::WriteLog(1, "AUTH : allow deny face , ack : %d", 5);
        Call(ctx.waiting_for_host_user);
        if (has_pipe) ctx.pipe_status(1033);
        Call(ctx.signal_1033);
        const int32_t limit = in.wayland_host ? kRelayHostUserWaylandLimitS : kRelayHostUserLimitS;
        const auto host_answer = WordOf(ReadTwice(channel, limit), true);
        if (!host_answer) {
          base::WriteLog(1, "AUTH : TCP : Authentication Failed error allowdeny");
          out.ok = false;
          break;
        }
        base::WriteLog(1, "AUTH : TCP : rfbZAVAllowDenyMsg TCP return:%d", static_cast<int>(*host_answer));
        if (*host_answer == 0) {
          base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "DateValue", "");
          out.ok = true;
          key.key_attempts = 0;
        } else {
          out.ok = false;
          out.win_login_failed = 3;
          base::WriteLog(1, "AUTH : TCP : Authentication Failed after allow:%d", static_cast<int>(*host_answer));
        }
        break;
      }
      default:
        base::WriteLog(1, "AUTH : TCP : Authentication Failed for unknown reason - (mostly timeout)");
        out.ok = false;
        if (key.key_attempts < 3) out.quiet_end = true;
        out.win_login_failed = -1;
        break;
    }
    if (!next_attempt) break;
  }
  base::WriteLog(1, "AUTH : TCP : Authenticate() End");
  return out;
}

}  // namespace viewer
