#pragma once
// What the service changes on the way from the viewer to the host. Most viewer messages pass as they
// are; the resolution change (200), the recording stop (240) and the typed clipboard (141) reach the
// host in the service link's form; what the host does not read, or reads as another message of the same
// number, stays here; and the service adds messages of its own: a keep-alive and the end of the session.
#include <cstdint>
#include <optional>

#include "common/protocol/channel.h"
#include "common/protocol/message_types.h"
#include "peers/session-service/viewer_message_reader.h"

namespace session_service {

// The host ends its session after this long without a byte from the service; the keep-alive goes out
// after a quarter of it without any message, so a live session never comes near it.
inline constexpr int64_t kHostSilenceLimitMs = 20'000;
inline constexpr int64_t kKeepAliveIdleMs = 5'000;

// The host reads no body for either: 251 it ignores, 123 ends its session.
inline constexpr uint8_t kServiceKeepAlive = protocol::ToByte(protocol::ViewerMsg::kFtLockStatus);
inline constexpr uint8_t kServiceSessionEnd = protocol::ToByte(protocol::ViewerMsg::kExit);
// To the viewer, with '1': the host can play a redirected microphone.
inline constexpr uint8_t kViewerMicOption = protocol::ToByte(protocol::HostMsg::kRedirectMicInput);
// The host's print-job notice, and the type the viewer opens its print window on (a frame follows).
inline constexpr uint8_t kHostPrintJobReady = protocol::ToByte(protocol::HostMsg::kPrintJobReady);
inline constexpr uint8_t kViewerPrintJobFrame = protocol::ToByte(protocol::HostMsg::kOpenFileTransfer);

// The resolution request of message 200 as the viewer's text "W*H*M*S" or "W*H*M*S*VW*VH" carries it.
struct ResolutionRequest {
  int32_t width = 0;
  int32_t height = 0;
  int32_t mode = 0;
  int32_t screen = 0;
  int32_t viewer_width = 0;   // the viewer's content area; 0 when the text has none
  int32_t viewer_height = 0;
};
// Four or six decimal numbers joined by "*"; anything else is refused.
std::optional<ResolutionRequest> ParseResolutionText(std::string_view text);

// The message to write to the host for one viewer message, or nothing when it must not reach the host
// (the host does not read it, reads another message of that number, or could not take its body; logged).
std::optional<protocol::Bytes> ConvertViewerMessageForHost(const ViewerMessage& message);
// The same for the older release: types its loop does not know stay here (one would end its session),
// and 200 goes in its 16-byte form.
std::optional<protocol::Bytes> ConvertViewerMessageForOlderHost(const ViewerMessage& message);

// Whether the keep-alive is due: nothing was written to the host for kKeepAliveIdleMs.
inline bool KeepAliveDue(int64_t last_write_ms, int64_t now_ms) { return now_ms - last_write_ms >= kKeepAliveIdleMs; }

}  // namespace session_service
