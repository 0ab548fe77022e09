#include "peers/session-service/relay_conversions.h"

#include <string_view>
#include <vector>

#include "base/byte_order.h"
#include "base/logger.h"
#include "base/text.h"
#include "common/protocol/service_messages.h"

namespace session_service {

namespace {

std::optional<int32_t> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

void AppendLE32(protocol::Bytes& out, int32_t value) {
  uint8_t b[4];
  base::WriteLE32(b, static_cast<uint32_t>(value));
  out.insert(out.end(), b, b + 4);
}

}  // namespace

std::optional<ResolutionRequest> ParseResolutionText(std::string_view text) {
  std::vector<int32_t> numbers;
  size_t start = 0;
  for (;;) {
    const size_t star = text.find('*', start);
    const auto number = Decimal(text.substr(start, star == std::string_view::npos ? star : star - start));
    if (!number) return std::nullopt;
    numbers.push_back(*number);
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  if (numbers.size() != 4 && numbers.size() != 6) return std::nullopt;
  ResolutionRequest request{numbers[0], numbers[1], numbers[2], numbers[3], 0, 0};
  if (numbers.size() == 6) {
    request.viewer_width = numbers[4];
    request.viewer_height = numbers[5];
  }
  return request;
}

std::optional<protocol::Bytes> ConvertViewerMessageForHost(const ViewerMessage& message) {
  switch (message.type) {
    case 200: {  // viewer: BE32 length, LE32 200, text; host: six LE32 values, height first
      const std::string_view text(reinterpret_cast<const char*>(message.wire.data()) + 9, message.wire.size() - 9);
      const auto request = ParseResolutionText(text);
      if (!request) {
        WriteLog(1, "SERVICE : resolution change not understood : %s", base::EscapeForLog(text).c_str());
        return std::nullopt;
      }
      protocol::Bytes out{200};
      out.reserve(1 + protocol::kResolutionRequestSize);
      for (int32_t v : {request->height, request->width, request->mode, request->screen, request->viewer_width,
                        request->viewer_height})
        AppendLE32(out, v);
      return out;
    }
    case 240: {  // viewer: one option byte, 0 stops; host: LE32 count, 0 stops
      if (message.wire.size() != 2 || message.wire[1] != 0) {
        WriteLog(1, "SERVICE : recording request %d not converted", message.wire.size() == 2 ? message.wire[1] : -1);
        return std::nullopt;
      }
      protocol::Bytes out{240};
      AppendLE32(out, 0);
      return out;
    }
    case 7: {  // a file offer: the viewer ends it with the high half big-endian; the host reads the
               // Windows client's byte '0' and the high half little-endian
      if (message.wire.size() < 14 || message.wire[2] != 8) return message.wire;
      protocol::Bytes out(message.wire.begin(), message.wire.end() - 4);
      out.push_back('0');
      AppendLE32(out, static_cast<int32_t>(base::ReadBE32(message.wire.data() + message.wire.size() - 4)));
      return out;
    }
    case 141: {  // viewer: BE32 length; the service link: LE32 length, the same text
      protocol::Bytes out = message.wire;
      base::WriteLE32(out.data() + 1, base::ReadBE32(message.wire.data() + 1));
      return out;
    }
    // The same numbers mean other messages on the service link: the viewer's copied file paths,
    // paste request, host-to-host copy and session-id request are answered by the service itself.
    case 35: case 115: case 119: case 131:
      WriteLog(0, "SERVICE : viewer message %d is not for the host", message.type);
      return std::nullopt;
    case 112:
      // The host reads the older form only (a little-endian length and the text); the compressed form
      // would take it out of step.
      WriteLog(1, "SERVICE : compressed clipboard from the viewer not passed to the host");
      return std::nullopt;
    default:
      break;
  }
  const auto layout = protocol::ServiceBodyFor(message.type, false);
  if (layout.kind == protocol::ServiceBodyKind::kUnknown) {
    WriteLog(0, "SERVICE : viewer message %d is not for the host", message.type);
    return std::nullopt;
  }
  if (layout.kind == protocol::ServiceBodyKind::kLengthBE && message.wire.size() - 5 > layout.cap) {
    WriteLog(1, "SERVICE : viewer message %d longer than the host takes (%zu)", message.type, message.wire.size() - 5);
    return std::nullopt;
  }
  return message.wire;
}

std::optional<protocol::Bytes> ConvertViewerMessageForOlderHost(const ViewerMessage& message) {
  if (!protocol::OlderHostReadsType(message.type)) {
    WriteLog(1, "SERVICE : viewer message %d is unknown to the older host; not passed", message.type);
    return std::nullopt;
  }
  switch (message.type) {
    case 200: {
      auto converted = ConvertViewerMessageForHost(message);
      if (!converted) return std::nullopt;
      converted->resize(1 + protocol::kOlderResolutionRequestSize);
      return converted;
    }
    default:
      return ConvertViewerMessageForHost(message);
  }
}

}  // namespace session_service
