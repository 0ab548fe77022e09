#include "common/protocol/service_messages.h"

#include <array>

#include "common/protocol/protocol_limits.h"

namespace protocol {
namespace {

constexpr ServiceBodyLayout None() { return {ServiceBodyKind::kNone, 0, 0}; }
constexpr ServiceBodyLayout Fixed(size_t n) { return {ServiceBodyKind::kFixed, n, 0}; }
constexpr ServiceBodyLayout BE(size_t cap) { return {ServiceBodyKind::kLengthBE, 0, cap}; }
constexpr ServiceBodyLayout LE(size_t cap) { return {ServiceBodyKind::kLengthLE, 0, cap}; }

constexpr std::array<uint8_t, 78> kCatalogue = {
    4,   5,   6,   7,   9,   10,  11,  12,  14,  15,  16,  20,  22,  30,  32,  35,  60,  64,  66,
    68,  70,  72,  74,  78,  80,  81,  83,  84,  85,  86,  87,  88,  89,  90,  97,  110, 111, 112,
    115, 119, 121, 122, 123, 124, 126, 127, 128, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139,
    141, 143, 144, 147, 148, 149, 150, 153, 171, 173, 174, 192, 193, 200, 201, 202, 203, 205, 206,
    240, 251};

}  // namespace

ServiceBodyLayout ServiceBodyFor(uint8_t type, bool session_alive_has_body) {
  switch (type) {
    case 4: return Fixed(8);
    case 5: return Fixed(6);
    case 6: return {ServiceBodyKind::kClipboardText, 8, kMaxClipboardData};
    case 7: return {ServiceBodyKind::kFileTransfer, 12, 0};
    case 9: case 12: return Fixed(4);
    case 10: return Fixed(6);
    case 11: return {ServiceBodyKind::kChat, 8, kMaxChatText};
    case 14: case 15: case 16: case 22: case 30: case 66: case 72: case 87: case 97: case 110:
    case 121: case 124: case 135: case 147: case 149: case 153: case 171: case 173: case 206:
      return Fixed(1);
    case 60: return session_alive_has_body ? Fixed(2) : None();
    case 64: return LE(kMaxSoundServerBlock);
    case 74: case 78: case 85: case 88: return Fixed(4);
    case 83: return BE(kMaxClipboardData);
    case 84: return Fixed(8);
    case 86: return {ServiceBodyKind::kLoginName, 0, kMaxLoginName};
    case 90: case 131: return BE(kMaxShortServiceText);
    case 111: return {ServiceBodyKind::kHostClipboard, 13, kMaxClipboardData};
    case 112: case 141: return LE(kMaxClipboardData);
    case 127: case 128: return Fixed(2);
    case 137: case 143: case 148: return BE(kMaxPairInfo);
    case 174: return Fixed(kStylusRecordSize);
    case 200: return Fixed(kResolutionRequestSize);
    case 205: return Fixed(6);
    case 240: return {ServiceBodyKind::kRecording, 4, 0};
    case 20: case 32: case 35: case 68: case 70: case 80: case 81: case 89: case 115: case 119:
    case 122: case 123: case 126: case 130: case 132: case 133: case 134: case 136: case 138:
    case 139: case 144: case 150: case 192: case 193: case 201: case 202: case 203: case 251:
      return None();
    default: return {};
  }
}

ServiceBodyLayout ServiceNoticeBodyFor(uint8_t type) {
  switch (type) {
    case 36: case 77: case 79: case 82: case 207: return None();
    case 35: case 80: case 113: case 114: case 116: case 123: case 125: case 204: return None();
    case 73: case 93: case 94: case 95: case 98: case 124: case 128: return Fixed(4);
    case 14: case 88: case 109: case 117: case 118: case 127: case 173: case 199: return Fixed(1);
    case 10: return Fixed(2);
    case 76: case 92: return BE(kMaxMonitorText);
    case 90: return LE(kMaxShortServiceText);
    case 129: return LE(kMaxForwardedWhiteboardText);
    // The host sends the host-to-viewer messages of these numbers on the channel only, so on this
    // stream they are the viewer's, passed on.
    case 131: case 140: return None();
    case 66: return Fixed(1);
    case 62: case 145: return Fixed(4);
    case 119: return LE(kMaxForwardedOtherHostInfo);
    default: return {};
  }
}

const uint8_t* ServiceCatalogue(size_t* count) {
  *count = kCatalogue.size();
  return kCatalogue.data();
}

bool OlderHostReadsType(uint8_t type) {
  switch (type) {
    case 4: case 5: case 6: case 7: case 9: case 10: case 11: case 12: case 14: case 15: case 16: case 20:
    case 30: case 32: case 35: case 60: case 64: case 66: case 68: case 72: case 74: case 78: case 80: case 81:
    case 83: case 84: case 85: case 86: case 87: case 88: case 89: case 90: case 97: case 110: case 111:
    case 112: case 121: case 123: case 124: case 126: case 127: case 128: case 130: case 131: case 136:
    case 137: case 138: case 139: case 141: case 149: case 153: case 192: case 193: case 200: case 201:
    case 202: case 203: case 205: case 206: case 251:
      return true;
    default:
      return false;
  }
}

}  // namespace protocol
