#include "viewer/connection/lan_handshake.h"

#include <thread>

#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/framing.h"

namespace viewer {

HandshakeBranch ChooseHandshakeBranch(int32_t v, int32_t p) {
  HandshakeBranch b;
  b.newer = (v >= 727 && p == 1) || (v >= 724 && p == 2) || p == 3 || p == 4 || p == 6;
  b.better_quality = !b.newer || (v < 728 && p == 1) || (v < 727 && p == 2);
  return b;
}

WebLaunchReport WebLaunchReportFor(int32_t win_login_failed, int32_t block_count) {
  WebLaunchReport r;
  switch (win_login_failed) {
    case 1:
      if (block_count > 0) {
        r.block_seconds = std::to_string(block_count);
        r.error_message = "Blocked";
      } else {
        r.error_message = "WrongAuth";
      }
      r.signal_close = true;
      r.rm_value_zero = true;
      break;
    case 2:
      r.error_message = "IP_Blocked";
      r.signal_close = true;
      break;
    case 3:
      r.signal_1032 = true;
      break;
    default:
      break;
  }
  return r;
}

std::string BlockedStatusText(const std::string& host_desc, int32_t block_count) {
  return block_count > 0 ? host_desc + "|" + std::to_string(block_count) : host_desc;
}

namespace {

struct Reporter {
  const HandshakeContext& ctx;
  const HostKeyState& key;
  bool has_pipe() const { return ctx.auth.has_pipe && ctx.auth.has_pipe(); }
  void Status(int code) const {
    if (has_pipe()) ctx.auth.pipe_status(code);
  }
  void BlockedStatus(int code) const {
    if (has_pipe() && ctx.pipe_status_text) ctx.pipe_status_text(code, BlockedStatusText(ctx.auth.host_desc, key.block_count));
  }
  void ClosePipe() const {
    if (has_pipe() && ctx.auth.close_pipe) ctx.auth.close_pipe();
  }
  void Ini(const char* key_name, const std::string& value) const {
    base::WriteIniString(ctx.auth.settings_path, ctx.auth.host_desc_section, key_name, value);
  }
  void WebLaunch(int32_t win_login_failed) const {
    if (!ctx.auth.web_launch) return;
    base::WriteLog(1, "winLoginFailed %d", win_login_failed);
    const WebLaunchReport r = WebLaunchReportFor(win_login_failed, key.block_count);
    if (!r.block_seconds.empty()) Ini("Applauncher_BlockConenctSeconds", r.block_seconds);
    if (!r.error_message.empty()) Ini("Applauncher_ErrorMessage", r.error_message);
    if (r.signal_close && ctx.auth.signal_close) ctx.auth.signal_close();
    if (r.signal_1032 && ctx.auth.signal_1032) ctx.auth.signal_1032();
    if (r.rm_value_zero) Ini("RMValue", "0");
  }
  // The failure statuses by winLoginFailed; `final_1015` sends 1015 for any other value.
  bool RefusalStatus(int32_t win_login_failed, bool final_1015) const {
    switch (win_login_failed) {
      case 1: BlockedStatus(1030); return true;
      case 2: BlockedStatus(1031); return true;
      case 3:
        Status(1032);
        if (ctx.auth.signal_1032) ctx.auth.signal_1032();
        return true;
      default:
        if (final_1015) Status(1015);
        return false;
    }
  }
};

// EXIT, then the end of the viewer; false only when EXIT could not be written.
bool SendExitAndEnd(const HandshakeContext& ctx) {
  const auto exit_message = protocol::ExitMessage();
  if (protocol::WriteExact(*ctx.auth.data, exit_message) <= 0) return false;
  ctx.auth.sleep(1000);
  if (ctx.auth.exit_process) ctx.auth.exit_process();
  return false;
}

}  // namespace

HandshakeResult DoHandshake(const HandshakeContext& ctx, HostKeyState& key, const VersionState& version) {
  HandshakeResult result;
  result.version = version;
  const Reporter report{ctx, key};
  auto repaint = [&ctx] {
    if (ctx.repaint) ctx.repaint();
  };

  repaint();
  if (!NegotiateProtocolVersion(*ctx.auth.data, ctx.release_data, ctx.auth.host, ctx.host_os, result.version,
                                ctx.version_hooks)) {
    if (result.version.arrived_in_time && report.has_pipe()) {
      if (!ctx.auth.host_os_username.empty()) {
        base::WriteLog(1, "Failed to recv auth winAuthFailed ");
        report.BlockedStatus(1030);
      } else if (!ctx.instant) {
        report.Status(1015);
      }
      report.ClosePipe();
    }
    repaint();
    return result;
  }
  repaint();
  report.Status(1004);

  const int32_t v = ctx.host_version_number;
  base::WriteLog(1, "%d", v);
  const HandshakeBranch branch = ChooseHandshakeBranch(v, result.version.host_platform);
  if (branch.better_quality && ctx.set_better_quality) ctx.set_better_quality();

  int32_t failed = 0;
  if (!branch.newer) {
    result.attempts = 1;
    result.last_auth = Authenticate(ctx.auth, key, false, failed, "2");
    if (result.last_auth != "0") {
      // The older host's refusals know no host user's denial: any other value is the wrong key.
      report.RefusalStatus(failed == 3 ? 0 : failed, /*final_1015=*/true);
      report.ClosePipe();
      SendExitAndEnd(ctx);
      return result;
    }
    result.ok = true;
    return result;
  }

  std::string r = "1";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    result.attempts = attempt;
    r = Authenticate(ctx.auth, key, attempt == 1, failed, attempt == 1 ? "1" : r);
    if (attempt == 2) report.Ini("RMValue", "0");
    report.WebLaunch(failed);
    if (attempt == 3) report.Ini("RMValue", "0");
    if (attempt == 1 && failed != 0) {
      report.RefusalStatus(failed, false);
      report.ClosePipe();
      result.last_auth = r;
      return result;
    }
    if (r == "0") break;
  }
  result.last_auth = r;
  if (r != "0") {
    report.RefusalStatus(failed, /*final_1015=*/true);
    report.ClosePipe();
    if (ctx.auth.web_launch && failed == 0) {
      report.Ini("Applauncher_ErrorMessage", "Blocked");
      report.Ini("Applauncher_BlockConenctSeconds", "0");
    }
    if (ctx.auth.signal_close) ctx.auth.signal_close();
    SendExitAndEnd(ctx);
    return result;
  }

  // Success: the key was accepted in attempt 1, 2 or 3; each attempt has its own order of steps.
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  auto described = [&] {  // D
    result.screen_read =
        ReadHostScreenDimensions(*ctx.auth.data, ctx.auth.host, ctx.auth.host_desc, result.screen, ctx.screen_hooks);
    if (!result.screen_read) {
      result.ok = false;
      return false;
    }
    base::WriteLog(1, "DECODE : Initialize called at DoHandshake - %d.",
                   result.attempts == 1 ? 4 : result.attempts == 2 ? 3 : 2);
    return true;
  };
  const int32_t attempts = result.attempts;
  result.ok = true;
  call(ctx.start_whiteboard_events);
  if (attempts == 3) {
    base::WriteLog(1, "AUTHENTICATE %s %s", ctx.auth.host_mac_section.c_str(), ctx.auth.settings_path.c_str());
    base::WriteIniString(ctx.auth.settings_path, ctx.auth.host_mac_section, "IsConnected", "1");
    report.Ini("RMValue", "1");
  } else {
    report.Status(1002);
    if (attempts == 1) report.Ini("RMValue", "1");
  }
  call(ctx.start_print_screen_events);
  call(ctx.start_copy_paste_events);
  if (attempts == 3) report.Status(1002);
  base::WriteLog(1, attempts == 1 ? "Handshake 3 mmm" : attempts == 2 ? "Handshake 2" : "Handshake 1");
  std::thread decoders;
  if (described() && ctx.initialize_decoders) {
    // The decoder's set-up takes tens of milliseconds: inside the pause that follows the first attempt
    // it costs the first picture nothing. Nothing else touches the decoders until the handshake returns.
    const int32_t w = result.screen.width, h = result.screen.height;
    if (attempts == 1) decoders = std::thread([&ctx, w, h] { ctx.initialize_decoders(w, h); });
    else ctx.initialize_decoders(w, h);
  }
  if (attempts == 2) report.Ini("RMValue", "1");
  if (attempts == 1) {
    call(ctx.start_print_screen_events);
    base::WriteLog(1, "Handshake 3 mmm 2 ");
    ctx.auth.sleep(100);
  }
  if (decoders.joinable()) decoders.join();
  const bool delivered = ctx.apply_lock_on_session_end ? ctx.apply_lock_on_session_end() : true;
  if (!delivered && !ctx.instant) result.ok = false;
  call(ctx.repaint);
  return result;
}

}  // namespace viewer
