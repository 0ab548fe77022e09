#include "viewer/connection/version_negotiation.h"

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "base/logger.h"
#include "common/protocol/framing.h"
#include "platform/ui/menu.h"

namespace viewer {

using protocol::FormatVersionText;
using protocol::kVersionTextSize;
using protocol::ParseVersionText;
using protocol::ProtocolVersion;

PlatformStep ApplyPlatformStep(VersionRoute route, ProtocolVersion peer, int32_t host_os) {
  PlatformStep s;
  s.minor = peer.minor;
  const bool lan = route == VersionRoute::kLan;
  if (peer.major == 7) {
    s.host_platform = 1;
    if (peer.minor == 9) {
      s.outdated_warning = true;
      s.disable_sticky_command = lan;
    }
  } else if ((lan && peer.minor == 10) || peer.major == 8 || peer.major == 5) {
    s.host_platform = 2;
    if (peer.minor == 10) {
      s.outdated_warning = true;
      s.disable_sticky_command = true;
    }
    if (!lan && host_os == 3) s.host_platform = 3;
  } else if (peer.major == 3) {
    s.minor = 37;
    s.host_platform = 3;
  } else if (peer.major == 4) {
    s.host_platform = 4;
  } else if (peer.major == 6) {
    s.minor = 37;
    s.host_platform = 6;
  }
  return s;
}

AnswerMinor ChooseAnswerMinor(VersionRoute route, const protocol::HostIdentity& host, int32_t minor_after_step) {
  const int32_t v = host.build;
  const int32_t os = static_cast<int32_t>(host.os);
  if (os == 6 || os == 3) return {37, 1};
  if ((v > 754 && os == 1 && protocol::IsWindowsAbove60(host)) || (v > 757 && os == 2)) return {38, 2};
  if (v >= 740) return {36, 3};
  if (v >= 728 || (v == 727 && os == 2)) return {35, 4};
  if (route == VersionRoute::kLan || os == 4) return {minor_after_step, 5};
  return {38, 6};
}

void DisableHostUpdateCommand(ui::HWND__* frame) {
  if (frame) ui::EnableMenuItem(ui::GetMenu(frame), kHostUpdateCommand, ui::MF_DISABLED);
}

namespace {

// Common steps after a text parsed: level flags, platform step, answer.
std::string ApplyPeerVersion(VersionRoute route, ProtocolVersion peer, const protocol::HostIdentity& host,
                             int32_t host_os, VersionState& state, const VersionHooks& hooks) {
  const bool lan = route == VersionRoute::kLan;
  const char* tag = lan ? "LAN_ENHANCEMENT : " : "ZAV : ";
  state.major = peer.major;
  if (peer.minor < 23) state.level23 = false;
  if (peer.minor < 24) state.level24 = false;
  base::WriteLog(1, "%sNegotiate : majorVersion = %d : minorVersion = %d ", tag, peer.major, peer.minor);
  const PlatformStep step = ApplyPlatformStep(route, peer, host_os);
  if (step.host_platform) state.host_platform = *step.host_platform;
  if (step.outdated_warning) {
    if (hooks.outdated_warning) hooks.outdated_warning();
    base::WriteLog(1, "%s The Remote Computer is using an outdated version of Zovizuvo. You may download and install "
                      "the latest version on your remote computer.", tag);
  }
  if (step.disable_sticky_command && hooks.disable_sticky_command) hooks.disable_sticky_command();
  if (peer.major == 3) base::WriteLog(1, "%sSENDING IOS 37 AS MINOR VERSION TO HOST", lan ? tag : "");
  if (peer.major == 6) base::WriteLog(1, "%sSENDING linux 37 AS MINOR VERSION TO HOST", lan ? tag : "");
  const AnswerMinor answer = ChooseAnswerMinor(route, host, step.minor);
  state.minor = answer.minor;
  const std::string text = FormatVersionText({peer.major, answer.minor});
  if (lan) {
    if (answer.rule <= 2) base::WriteLog(1, "LAN_ENHANCEMENT : SENDING %d AS MINOR VERSION TO HOST ", answer.minor);
    else if (answer.rule <= 4) base::WriteLog(1, "LAN_ENHANCEMENT : SENDING %d AS MINOR VERSION TO HOST", answer.minor);
  } else if (answer.rule == 5) {
    base::WriteLog(1, "SENDING ANDROID m_minorVersion AS MINOR VERSION TO HOST %s", text.c_str());
  } else {
    base::WriteLog(1, "SENDING %d AS MINOR VERSION TO HOST %s", answer.minor, text.c_str());
  }
  return text;
}

// The read thread's hand-over: the buffer is read by the waiter only after the event.
struct VersionRead {
  std::array<uint8_t, kVersionTextSize> buffer{};
  std::atomic<bool> ok{false};
  base::Event done{base::ResetKind::kManual};
};

}  // namespace

bool NegotiateProtocolVersion(protocol::ByteStream& data, const std::function<void()>& release,
                              const protocol::HostIdentity& host, int32_t host_os, VersionState& state,
                              const VersionHooks& hooks) {
  base::WriteLog(1, "NegotiateProtocolVersion() start");
  state.arrived_in_time = false;
  auto read = std::make_shared<VersionRead>();
  std::thread reader([read, &data] {
    if (protocol::ReadExact(data, read->buffer) > 0) {
      base::WriteLog(1, "LAN_ENHANCEMENT : read protocol success.");
      read->ok.store(true);
    }
    read->done.Set();
  });
  bool on_time = read->done.Wait(kVersionReadLimitMs);
  if (!on_time) {
    base::WriteLog(1, "LAN_ENHANCEMENT : read protocol : timeout of 3 sec : moving to TCP.");
    // The read would otherwise outlive this attempt's socket.
    if (release) release();
  } else {
    base::WriteLog(1, "LAN_ENHANCEMENT : read protocol on time");
  }
  reader.join();
  on_time = on_time && read->ok.load();
  bool result = false;
  if (!on_time) {
    base::WriteLog(1, "LAN_ENHANCEMENT : Failed to negotiate protocol");
  } else {
    state.arrived_in_time = true;
    const std::string_view text(reinterpret_cast<const char*>(read->buffer.data()), kVersionTextSize);
    const auto peer = ParseVersionText(text);
    if (!peer) {
      base::WriteLog(1, "LAN_ENHANCEMENT : Negotiate : Invalid : Protocol Version : Exit");
    } else {
      const std::string answer = ApplyPeerVersion(VersionRoute::kLan, *peer, host, host_os, state, hooks);
      base::WriteLog(1, "LAN_ENHANCEMENT : SENDING version %s", answer.c_str());
      const auto* bytes = reinterpret_cast<const uint8_t*>(answer.data());
      result = protocol::WriteExact(data, protocol::ByteView(bytes, answer.size())) > 0;
    }
  }
  base::WriteLog(1, "LAN_ENHANCEMENT : NegotiateProtocolVersion completed.");
  return result;
}

bool NegotiateProtocolVersionWebSocket(IRelayMessages& channel, const protocol::HostIdentity& host, int32_t host_os,
                                       VersionState& state, const VersionHooks& hooks) {
  const bool level24 = state.level24;
  std::string text = channel.ReceiveText(!level24, level24 ? kRelayVersionLimitS : 0).value_or("");
  auto peer = ParseVersionText(text);
  if (!peer) {
    base::WriteLog(1, "ZAV : Negotiate : Invalid : Protocol Version : Exit");
    base::WriteLog(1, "ZAV : strProtocolVersion Revd %s", text.c_str());
    text = channel.ReceiveText(false, kRelayVersionLimitS).value_or("");
    peer = ParseVersionText(text);
    if (!peer) {
      base::WriteLog(1, "ZAV : Negotiate : Invalid : Protocol Version1 : Exit");
      base::WriteLog(1, "ZAV : strProtocolVersion Revd1: %s", text.c_str());
      return false;
    }
    base::WriteLog(1, "ZAV : Negotiate success");
  }
  const std::string answer = ApplyPeerVersion(VersionRoute::kRelay, *peer, host, host_os, state, hooks);
  if (channel.SendString(answer) <= 0) {
    base::WriteLog(1, "ZAV : Negotiate : sending the version answer failed");
    return false;
  }
  return true;
}

}  // namespace viewer
