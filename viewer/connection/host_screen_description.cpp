#include "viewer/connection/host_screen_description.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/framing.h"
#include "viewer/connection/resolution_lists.h"

namespace viewer {

using protocol::HostOs;

bool UsesNewerScreenDescription(const protocol::HostIdentity& h) {
  const int32_t v = h.build;
  return (v > 754 && h.os == HostOs::kWindows && protocol::IsWindowsAbove60(h)) || (v > 757 && h.os == HostOs::kMac) ||
         h.os == HostOs::kLinux || h.os == HostOs::kIos || h.os == HostOs::kAndroid;
}

std::string FrameWindowTitle(const std::string& host_desc) { return host_desc + " - Zovizuvo\u2122"; }

namespace {

bool ReadLength(protocol::ByteStream& data, uint32_t& n) {
  uint8_t b[4];
  if (protocol::ReadExact(data, b) <= 0) return false;
  n = base::ReadBE32(b);
  return true;
}

std::optional<std::string> ReadText(protocol::ByteStream& data, uint32_t n, size_t cap, const char* what,
                                    bool partial_ok = false) {
  if (n > cap) {
    base::WriteLog(1, "ReadHostScreenDimensions: %s of %u bytes is past its cap of %zu", what, n, cap);
    return std::nullopt;
  }
  std::string text(n, '\0');
  if (n > 0 && protocol::ReadExact(data, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), n)) <= 0 &&
      !partial_ok)
    return std::nullopt;
  // The text ends at its first zero byte, as the host writes it.
  text.resize(std::strlen(text.c_str()));
  return text;
}

bool ReadRemoteDesktopName(protocol::ByteStream& data, const std::string& host_desc, HostScreenDescription& out,
                           const ScreenDescriptionHooks& hooks) {
  uint32_t n = 0;
  if (!ReadLength(data, n)) {
    base::WriteLog(1, "Failed to read remote desktop size");
    return false;
  }
  // A name that did not come whole is taken as far as it came; only the length decides.
  auto name = ReadText(data, n, kDesktopNameMax, "desktop name", /*partial_ok=*/true);
  if (!name) return false;
  out.desktop_name = *name;
  base::WriteLog(1, "m_desktopName = %s", out.desktop_name.c_str());
  out.host_machine_name = out.desktop_name.substr(0, kHostMachineNameLength);
  if (hooks.set_title) hooks.set_title(FrameWindowTitle(host_desc));
  return true;
}

bool SetFramebuffer(HostScreenDescription& out, const char* failure_line) {
  out.fb_width = FramebufferWidth(out.width);
  out.fb_height = static_cast<uint16_t>(out.height);
  if (out.fb_width == 0 || out.fb_height == 0 || out.width <= 0 || out.height <= 0) {
    base::WriteLog(1, "%s", failure_line);
    return false;
  }
  base::WriteLog(1, "Screen Size in use :: %dX%d", static_cast<int>(out.fb_width), static_cast<int>(out.fb_height));
  return true;
}

}  // namespace

bool ReadHostScreenDimensions(protocol::ByteStream& data, const protocol::HostIdentity& host,
                              const std::string& host_desc, HostScreenDescription& out,
                              const ScreenDescriptionHooks& hooks) {
  if (UsesNewerScreenDescription(host)) {
    if (!ReadRemoteDesktopName(data, host_desc, out, hooks)) {
      base::WriteLog(1, "Failed to read remote desktop info");
      return false;
    }
    uint32_t n = 0;
    if (!ReadLength(data, n)) {
      base::WriteLog(1, "ZAV : ReadHostScreenDimensions 1 : Read : Failed");
      return false;
    }
    const auto text = ReadText(data, n, kDisplayTextMax, "display text");
    if (!text) {
      base::WriteLog(1, "ZAV : ReadHostScreenDimensions 2 : Read : Failed ");
      return false;
    }
    base::WriteLog(1, "ReadHostScreenDimensions(): Data Received : %s", text->c_str());
    if (*text == kMonitorlessDisplayText) {
      base::WriteLog(1, "ReadHostScreenDimensions: Received string resolution is |||||||||| i.e monitor less!");
      if (hooks.monitorless) hooks.monitorless();
      if (hooks.sleep) hooks.sleep(1000);
      return false;
    }
    const auto parsed = hooks.parse_display ? hooks.parse_display(*text) : std::nullopt;
    if (!parsed) {
      // The host's display arrives again with its next display-change message.
      base::WriteLog(1, "Parsing Display String failed ReadHostScreenDimensions");
      return true;
    }
    out.parsed_display = true;
    out.monitor_count = parsed->monitor_count;
    out.width = parsed->width;
    out.height = parsed->height;
    if (hooks.remote_rect) hooks.remote_rect(out.width, out.height);
    out.multiple_monitors = parsed->monitor_count > 1;
    if (parsed->resolution_text.size() > 10)
      base::WriteLog(1, "ReadHostScreenDimensions(): Data Received : %s", parsed->resolution_text.c_str());
    else
      base::WriteLog(1, "Resolution string is empty");
    ResolutionLists::Get().ParseDescriptionResolutions(parsed->resolution_text, ResolutionLists::Description::kLan);
    return SetFramebuffer(out, "Screen Resolution not received correctly ReadHostScreenDimensions");
  }

  uint8_t record[24];
  if (protocol::ReadExact(data, record) <= 0) {
    base::WriteLog(1, "Read Host Dimensions failed: Expected a structure of size 24 (6 variables of CARD32)");
    return false;
  }
  out.width = static_cast<int32_t>(base::ReadBE32(record));
  out.height = static_cast<int32_t>(base::ReadBE32(record + 4));
  out.third = base::ReadBE32(record + 8);
  out.second_width = base::ReadBE32(record + 12);
  out.second_height = base::ReadBE32(record + 16);
  out.sixth = base::ReadBE32(record + 20);
  if (out.second_width != 0 && out.second_height != 0) out.multiple_monitors = true;
  if (!ReadRemoteDesktopName(data, host_desc, out, hooks)) {
    base::WriteLog(1, "Failed to read remote desktop info");
    return false;
  }
  if (!ReadMutipleResolutions(data)) {
    base::WriteLog(1, "Failed to read multiple supported Resolution info");
    return false;  // the rest of the stream is out of step
  }
  return SetFramebuffer(out, "Screen Resolution not received correctly");
}

namespace {

constexpr int32_t kRelayDescriptionLimitS = 20;
constexpr int32_t kRelayOlderRecordLimitS = 120;

// A length message then the text message; the first n characters (within the cap) are the name. The
// newer form asks for the length twice and says which reader failed; the older form asks once.
bool ReadRelayDesktopName(IRelayMessages& channel, bool newer, const std::string& host_desc,
                          HostScreenDescription& out, const ScreenDescriptionHooks& hooks) {
  const int32_t limit_s = newer ? kRelayDescriptionLimitS : kRelayOlderRecordLimitS;
  auto length = channel.ReceiveBinary(limit_s);
  if (!length && newer) length = channel.ReceiveBinary(limit_s);
  if (newer)
    base::WriteLog(1, "ZAV : ReadHostScreenDimensionsWebSocket  received size  %d",
                   length ? static_cast<int>(length->size()) : 0);
  if (!length || length->size() < 4) {
    base::WriteLog(1, newer ? "Failed to read remote desktop size - NULL ReadHostScreenDimensionsWebSocket"
                            : "Failed to read remote desktop size - NULL");
    return false;
  }
  const uint32_t n = base::ReadBE32(length->data());
  if (n == 0) {
    base::WriteLog(1, newer ? "Failed to read remote desktop size ReadHostScreenDimensionsWebSocket"
                            : "Failed to read remote desktop size");
    return false;
  }
  auto text = channel.ReceiveString(kRelayDescriptionLimitS);
  if (!text) return false;
  out.desktop_name = text->substr(0, std::min<size_t>(n, kDesktopNameMax));
  out.desktop_name.resize(std::strlen(out.desktop_name.c_str()));
  out.host_machine_name = out.desktop_name.substr(0, kHostMachineNameLength);
  if (newer) {
    base::WriteLog(1, "Received Host machine name : = %s", out.desktop_name.c_str());
  } else {
    base::WriteLog(1, "m_desktopName = %s", out.desktop_name.c_str());
    base::WriteLog(1, "m_hostMachineName = %s", out.host_machine_name.c_str());
  }
  if (hooks.set_title) hooks.set_title(FrameWindowTitle(host_desc));
  return true;
}

}  // namespace

bool ReadHostScreenDimensionsWebSocket(IRelayMessages& channel, const protocol::HostIdentity& host,
                                       const std::string& host_desc, HostScreenDescription& out,
                                       const ScreenDescriptionHooks& hooks) {
  base::WriteLog(1, "ReadHostScreenDimensions() Start:%d", static_cast<int>(host.os));
  if (UsesNewerScreenDescription(host)) {
    if (!ReadRelayDesktopName(channel, true, host_desc, out, hooks)) {
      base::WriteLog(1, "Failed to read remote desktop info 2");
      return false;
    }
    base::WriteLog(1, "waiting for data from websocket==1");
    if (!channel.ReceiveBinary(kRelayDescriptionLimitS)) {
      base::WriteLog(1, "ZAV : ReadHostScreenDimensionsWebSocket 1 : Read : Failed");
      return false;
    }
    base::WriteLog(1, "received data from websocket==1");
    base::WriteLog(1, "waiting for string data from websocket==1");
    auto text = channel.ReceiveString(kRelayDescriptionLimitS);
    base::WriteLog(1, "received string  data from websocket==1");
    if (!text || text->empty()) {
      base::WriteLog(1, "ZAV : ReadHostScreenDimensionsWebSocket 2 : Read : Failed");
      return false;
    }
    if (text->size() > kDisplayTextMax) {
      base::WriteLog(1, "ReadHostScreenDimensionsWebSocket: display text of %zu bytes is past its cap", text->size());
      return false;
    }
    text->resize(std::strlen(text->c_str()));
    if (*text == kMonitorlessDisplayText) {
      base::WriteLog(1, "ReadHostScreenDimensionWebSocket: Received string resolution is |||||||||| i.e monitor less!");
      if (hooks.monitorless) hooks.monitorless();
      if (hooks.sleep) hooks.sleep(1000);
      return false;
    }
    const auto parsed = hooks.parse_display ? hooks.parse_display(*text) : std::nullopt;
    if (!parsed) {
      base::WriteLog(1, "Parsing Display String failed ReadHostScreenDimensionsWebSocket");
      return true;
    }
    out.parsed_display = true;
    out.monitor_count = parsed->monitor_count;
    out.width = parsed->width;
    out.height = parsed->height;
    if (hooks.remote_rect) hooks.remote_rect(out.width, out.height);
    out.multiple_monitors = parsed->monitor_count > 1;
    if (parsed->resolution_text.size() > 10)
      base::WriteLog(1, "ReadHostScreenDimensionsWebSocket(): Data Received : %s\n", parsed->resolution_text.c_str());
    else
      base::WriteLog(1, "Resolution string is empty");
    ResolutionLists::Get().ParseDescriptionResolutions(parsed->resolution_text, ResolutionLists::Description::kRelay);
    return SetFramebuffer(out, "Screen Resolution not received correctly ReadHostScreenDimensionsWebSocket");
  }

  const auto record = channel.ReceiveBinary(kRelayOlderRecordLimitS);
  if (!record || record->size() < 24) return false;
  const uint8_t* r = record->data();
  out.width = static_cast<int32_t>(base::ReadBE32(r));
  out.height = static_cast<int32_t>(base::ReadBE32(r + 4));
  out.third = base::ReadBE32(r + 8);
  out.second_width = base::ReadBE32(r + 12);
  out.second_height = base::ReadBE32(r + 16);
  out.sixth = base::ReadBE32(r + 20);
  if (out.second_width != 0 && out.second_height != 0) out.multiple_monitors = true;
  base::WriteLog(1, "Reading host dimensions (1)%d:%d:%d", out.width, out.height, static_cast<int>(out.third));
  base::WriteLog(1, "Reading host dimensions (2)%d:%d:%d", static_cast<int>(out.second_width),
                 static_cast<int>(out.second_height), static_cast<int>(out.sixth));
  if (!ReadRelayDesktopName(channel, false, host_desc, out, hooks)) {
    base::WriteLog(1, "Failed to read remote desktop info");
    return false;
  }
  // A lost list is the relay's loss, which its listener reports; the description itself stands.
  if (!ReadMutipleResolutions(channel)) base::WriteLog(1, "Failed to read multiple supported Resolution info");
  return SetFramebuffer(out, "Screen Resolution not received correctly");
}

}  // namespace viewer
