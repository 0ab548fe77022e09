#include "viewer/connection/lan_authentication.h"

#include <cerrno>

#include "base/base64.h"
#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/framing.h"
#include "platform/process/process.h"

namespace viewer {

using protocol::HostOs;

AuthResultOutcome OutcomeForResult(uint32_t word) {
  using protocol::AuthResult;
  switch (static_cast<AuthResult>(word)) {
    case AuthResult::kAccepted: return {"0", 0, false, false};
    case AuthResult::kWrongKey: return {"1", 0, false, false};
    case AuthResult::kRefused: return {"2", 0, false, false};
    case AuthResult::kWindowsCredentialsRefused: return {"1", 1, true, false};
    case AuthResult::kAddressBlocked: return {"1", 2, true, false};
    case AuthResult::kAskHostUser: return {"0", 0, false, true};
  }
  return {"2", 0, false, false};
}

AuthResultOutcome OutcomeForHostUserAnswer(uint32_t answer) {
  if (answer > kMaxBlockCount) answer = 0;
  return answer == 0 ? AuthResultOutcome{"0", 0, false, false} : AuthResultOutcome{"1", 3, false, false};
}

std::string ApplyDefaultKeyRule(const std::string& key, const std::string& ispkdefault, const std::string& placeholder,
                                const std::string& relay_topic) {
  if (ispkdefault == "true" && !placeholder.empty() && key == placeholder) return relay_topic.substr(0, 4);
  return key;
}

std::string KeyFromPopupValue(const std::string& value) {
  if (value.size() < 2) return {};
  return value.substr(1, value.size() - 2);
}

std::vector<std::string> HostKeyPopupWords(const HostKeyPopupRequest& request) {
  return {request.mode, base::Base64EncodeString(request.host_desc.c_str()), "Perennia", request.host_mac_id};
}

bool LaunchHostKeyPopup(const HostKeyPopupRequest& request) {
  if (request.instant || request.reconnecting) {
    base::WriteLog(1, "AUTH : not required to ask viewerkey for instant connection / reconnection.");
    return true;
  }
  base::WriteLog(1, "AUTH : Keypopup : Launching viewerkeypopup");
  platform::process::StartOptions options;
  options.wait = true;
  options.wait_timeout_ms = request.limit_ms;
  auto& processes = platform::process::GetProcesses();
  errno = 0;
  const auto r = processes.Start(request.program_dir + "/" + kKeyPopupProgram, HostKeyPopupWords(request), options);
  if (!r.started) {
    base::WriteLog(1, "AUTH : Keypopup : CreateProcessAsUser Failed for host Key exe %d", errno ? errno : ENOENT);
    return false;
  }
  base::WriteLog(1, "AUTH : Keypopup : waiting for popup.");
  if (!r.exit.ended) {
    base::WriteLog(1, "AUTH : Keypopup : no answer within %lld ms, ending it", static_cast<long long>(request.limit_ms));
    processes.EndProcess(r.pid);
  }
  base::WriteLog(1, "AUTH : Keypopup : got return from popup");
  return true;
}

namespace {

bool ReadWord(protocol::ByteStream& data, uint32_t& word, bool little_endian = false) {
  uint8_t b[4];
  if (protocol::ReadExact(data, b) <= 0) return false;
  word = little_endian ? base::ReadLE32(b) : base::ReadBE32(b);
  return true;
}

void Call(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

std::string Authenticate(const AuthContext& ctx, HostKeyState& key, bool first_attempt, int32_t& win_login_failed,
                         const std::string& popup_argument) {
  base::WriteLog(1, "AUTH : Authenticate");
  win_login_failed = 0;
  protocol::ByteStream& data = *ctx.data;
  const bool has_pipe = ctx.has_pipe && ctx.has_pipe();
  std::string answer;

  if (!ctx.reconnecting && !first_attempt) {
    if (key.lan_read_failed) {
      base::WriteLog(1, "LAN_ENHANCEMENT : Read failed go for retry.");
      return kRetryMark;
    }
    key.key.clear();
    base::WriteLog(1, "AUTH : Not first attempt.");
    Call(ctx.end_running_popups);
    if (!ctx.host_os_username.empty()) {
      base::WriteLog(1, "launch for host key exe failed ");
    } else if (ctx.launch_popup && ctx.launch_popup(ctx.web_launch ? "applaunch_vhk" : popup_argument)) {
      const std::string value =
          base::ReadIniString(ctx.settings_path, "General Settings", "ViewerHostKey", "", 64);
      if (!value.empty()) {
        answer = KeyFromPopupValue(value).substr(0, kSessionKeyMax);
        key.key = answer;
      }
      base::WriteIniString(ctx.settings_path, "General Settings", "ViewerHostKey", "");
      ++key.key_attempts;
    }
  }

  if (answer == "4") {
    base::WriteLog(1, "AUTH : host key is 4");
    if (has_pipe) {
      ctx.pipe_status(1011);
      Call(ctx.close_pipe);
    }
    const auto exit_message = protocol::ExitMessage();
    if (protocol::WriteExact(data, exit_message) <= 0) return "1";
    ctx.sleep(1000);
    if (has_pipe) {
      if (ctx.web_launch) {
        base::WriteLog(1, "LAN_ENHANCEMENT : bProtocol is true so exiting viewer");
        base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "Applauncher_BlockConenctSeconds", "");
        base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "Applauncher_ErrorMessage", "UnableToConnect");
        Call(ctx.signal_close);
      }
      ctx.pipe_status(1014);
      Call(ctx.close_pipe);
    }
    base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "Applauncher_ErrorMessage", "");
    Call(ctx.signal_close);
    Call(ctx.exit_process);
    return "1";
  }

  // The key itself is never written to the log.
  base::WriteLog(1, "AUTH : %s DEFAULT Host key", key.key.empty() ? "empty" : "given");
  const std::string ispkdefault =
      base::ReadIniString(ctx.settings_path, ctx.host_mac_section, "ispkdefault", "false", 10);
  base::WriteLog(1, "AUTH : LAN : Default key property : %s, HostMac ID : %s", ispkdefault.c_str(),
                 ctx.host_mac_section.c_str());
  key.key = ApplyDefaultKeyRule(key.key, ispkdefault, ctx.default_key, ctx.relay_topic);

  uint32_t scheme = 0;
  if (!ReadWord(data, scheme)) {
    base::WriteLog(1, "AUTH : Read Failed to recv auth type:%s", ctx.host_os_username.c_str());
    if (ctx.host_os_username.empty()) {
      base::WriteLog(1, "AUTH : Failed to recv auth inside");
      key.lan_read_failed = true;
    } else {
      base::WriteLog(1, "AUTH : Failed to recv auth winAuthFailed ");
      win_login_failed = 1;
    }
    base::WriteLog(1, "AUTH : Authenticate() End");
    return "1";
  }
  key.lan_read_failed = false;
  base::WriteLog(1, "AUTH : scheme : %d", static_cast<int>(scheme));
  if (scheme != protocol::kAuthScheme) {
    base::WriteLog(1, "AUTH : Failed to recv auth type:%s", ctx.host_os_username.c_str());
    if (ctx.host_os_username.empty()) {
      base::WriteLog(1, "AUTH : Failed to recv auth inside");
    } else {
      base::WriteLog(1, "AUTH : Failed to recv auth winAuthFailed ");
      win_login_failed = 1;
    }
    base::WriteLog(1, "AUTH : Authenticate() End");
    return "1";
  }

  const std::string block = protocol::TransformKeyBlock(key.key, scheme, protocol::KeyBlockSize(ctx.host));
  protocol::WriteExact(data, protocol::ByteView(reinterpret_cast<const uint8_t*>(block.data()), block.size()));

  uint32_t result = 0;
  if (!ReadWord(data, result)) {
    base::WriteLog(1, "ReadExact failed::::");
    return kRetryMark;
  }
  base::WriteLog(1, "authScheme1::::%d", static_cast<int>(scheme));
  base::WriteLog(1, "authScheme1::::%d", static_cast<int>(scheme));
  base::WriteLog(1, "AUTH : result : %d", static_cast<int>(result));

  AuthResultOutcome outcome = OutcomeForResult(result);
  switch (result) {
    case 0:
      base::WriteLog(1, "AUTH : Authentication Success");
      if (ctx.web_launch) {
        base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "Applauncher_ErrorMessage", "Success");
        base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "Applauncher_BlockConenctSeconds", "0");
      }
      key.key_attempts = 0;
      break;
    case 1:
      base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "RMValue", "0");
      base::WriteLog(1, "AUTH : 1 Authentication Failed");
      break;
    case 3:
    case 4: {
      base::WriteLog(1, "AUTH : Authentication Failed for Windows Credentials rfbZAVWinAuthFailed:%d",
                     static_cast<int>(result));
      base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "RMValue", "0");
      uint32_t count = 0;
      ReadWord(data, count, /*little_endian=*/true);
      base::WriteLog(1, "AUTH : Authentication Failed : Block Connect count:%d", static_cast<int>(count));
      base::WriteIniString(ctx.settings_path, ctx.host_desc_section, "RMValue", "0");
      key.block_count = count > kMaxBlockCount ? 0 : static_cast<int32_t>(count);
      ctx.sleep(2000);
      break;
    }
    case 5: {
      base::WriteLog(1, "AUTH : rfbZAVAllowDenyMsg :%d", static_cast<int>(result));
      Call(ctx.waiting_for_host_user);
      if (has_pipe) ctx.pipe_status(1033);
      Call(ctx.signal_1033);
      if (ctx.set_recv_timeout) ctx.set_recv_timeout(kAllowDenyTimeoutMs);
      uint32_t host_answer = 0;
      // A read that fails leaves no answer: the host user did not allow the connection.
      const bool got = ReadWord(data, host_answer, /*little_endian=*/true);
      base::WriteLog(1, "AUTH : rfbZAVAllowDenyMsg return:%d", static_cast<int>(host_answer));
      if (ctx.set_recv_timeout) ctx.set_recv_timeout(kSessionRecvTimeoutMs);
      outcome = got ? OutcomeForHostUserAnswer(host_answer) : AuthResultOutcome{"1", 3, false, false};
      if (outcome.text == "0") {
        base::WriteLog(1, "AUTH : Authentication Success after allow");
        key.key_attempts = 0;
      } else {
        base::WriteLog(1, "AUTH : Authentication Failed after allow");
      }
      break;
    }
    case 2:
      base::WriteLog(1, "AUTH : 2 Authentication Failed");
      break;
    default:
      base::WriteLog(1, "AUTH : Authentication Failed for unknown reason");
      break;
  }
  win_login_failed = outcome.win_login_failed;
  base::WriteLog(1, "AUTH : Authenticate() End");
  return outcome.text;
}

}  // namespace viewer
