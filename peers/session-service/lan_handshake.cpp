#include "peers/session-service/lan_handshake.h"

#include "base/byte_order.h"
#include "base/logger.h"
#include "base/text.h"
#include "common/protocol/framing.h"

namespace session_service {

namespace {

using protocol::Bytes;

bool ReadBytes(protocol::ByteStream& stream, Bytes& out, size_t n) {
  out.assign(n, 0);
  return protocol::ReadExact(stream, out) == static_cast<long>(n);
}

void AppendText(Bytes& out, const std::string& text) {
  uint8_t length[4];
  base::WriteBE32(length, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), length, length + 4);
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::optional<Bytes> SerializeScreenDescription(const ScreenDescription& d) {
  if (d.desktop_name.empty() || d.desktop_name.size() > kMaxDesktopName || d.display_text.size() > kMaxDisplayText ||
      d.display_text.find("||") == std::string::npos) {
    WriteLog(1, "SERVICE : screen description refused : name %zu bytes, display text %zu bytes",
             d.desktop_name.size(), d.display_text.size());
    return std::nullopt;
  }
  Bytes out;
  AppendText(out, d.desktop_name);
  AppendText(out, d.display_text);
  return out;
}

bool KeysMatch(const std::string& expected, const std::string& offered) {
  uint8_t diff = expected.size() == offered.size() ? 0 : 1;
  const size_t n = std::max(expected.size(), offered.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = i < expected.size() ? static_cast<uint8_t>(expected[i]) : 0;
    const uint8_t b = i < offered.size() ? static_cast<uint8_t>(offered[i]) : 0;
    diff |= static_cast<uint8_t>(a ^ b);
  }
  return diff == 0;
}

protocol::AuthResult DecideAuthResult(bool key_matches, bool session_busy) {
  if (!key_matches) return protocol::AuthResult::kWrongKey;
  return session_busy ? protocol::AuthResult::kRefused : protocol::AuthResult::kAccepted;
}

std::optional<protocol::InitialInformation> ServiceHandshake::ReadInitialInformation() {
  auto level = protocol::InitialInfoLevelFor(settings_.host);
  Bytes record;
  size_t prefix = 0;
  Bytes first;
  if (!ReadBytes(viewer_, first, 1)) {
    WriteLog(1, "SERVICE : initial information : nothing received");
    return std::nullopt;
  }
  if (level.digit != 0) {
    if (first[0] != static_cast<uint8_t>(level.digit)) {
      // A viewer told an older version of this host sends that version's record.
      const auto older = protocol::InitialInfoLevelForDigit(static_cast<char>(first[0]), level);
      if (older.digit == 0) {
        WriteLog(1, "SERVICE : initial information : level digit %d, expected %c", first[0], level.digit);
        return std::nullopt;
      }
      WriteLog(0, "SERVICE : initial information : the viewer sends level %d", older.level);
      level = older;
    }
  } else {
    record.push_back(first[0]);  // level 0 has no digit: this is the record's first byte
    prefix = 1;
  }
  Bytes rest;
  if (!ReadBytes(viewer_, rest, level.length - prefix)) {
    WriteLog(1, "SERVICE : initial information : record of %zu bytes not received", level.length);
    return std::nullopt;
  }
  record.insert(record.end(), rest.begin(), rest.end());
  Bytes confirmation;
  if (!ReadBytes(viewer_, confirmation, 1) || confirmation[0] != protocol::kInitialInfoConfirmation) {
    WriteLog(1, "SERVICE : initial information : confirmation missing");
    return std::nullopt;
  }
  auto info = protocol::InitialInformation::Parse(record);
  if (!info) WriteLog(1, "SERVICE : initial information : level %d record malformed", level.level);
  else WriteLog(0, "SERVICE : initial information : level %d, viewer version %s", level.level, base::EscapeForLog(info->viewer_version).c_str());
  return info;
}

bool ServiceHandshake::ExchangeVersion() {
  const protocol::ProtocolVersion own{protocol::VersionMajorForHost(settings_.host.os), settings_.minor};
  const std::string text = protocol::FormatVersionText(own);
  if (protocol::WriteExact(viewer_, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}) < 0) return false;
  Bytes answer;
  if (!ReadBytes(viewer_, answer, protocol::kVersionTextSize)) {
    WriteLog(1, "SERVICE : version : no answer");
    return false;
  }
  const auto version = protocol::ParseVersionText({reinterpret_cast<const char*>(answer.data()), answer.size()});
  const bool minor_ok = version && ((version->minor >= protocol::kViewerMinorLowest &&
                                     version->minor <= protocol::kViewerMinorHighest) ||
                                    version->minor == own.minor);
  if (!version || version->major != own.major || !minor_ok) {
    WriteLog(1, "SERVICE : version : answer not accepted");
    return false;
  }
  viewer_version_ = *version;
  WriteLog(0, "SERVICE : version : viewer speaks %d.%d", version->major, version->minor);
  return true;
}

bool ServiceHandshake::WriteWord(uint32_t word) {
  uint8_t bytes[4];
  base::WriteBE32(bytes, word);
  return protocol::WriteExact(viewer_, bytes) == 4;
}

AuthOutcome ServiceHandshake::Authenticate(const AuthGate& gate) {
  const size_t block_size = protocol::KeyBlockSize(settings_.host);
  for (int attempt = 1; attempt <= settings_.max_attempts; ++attempt) {
    if (!WriteWord(settings_.scheme)) return AuthOutcome::kFailed;
    Bytes block;
    if (!ReadBytes(viewer_, block, protocol::kExitMessageSize)) return AuthOutcome::kFailed;
    if (protocol::IsExitMessage(block)) {
      WriteLog(0, "SERVICE : authentication : viewer cancelled");
      return AuthOutcome::kCancelled;
    }
    if (block_size > block.size()) {
      Bytes rest;
      if (!ReadBytes(viewer_, rest, block_size - block.size())) return AuthOutcome::kFailed;
      block.insert(block.end(), rest.begin(), rest.end());
    }
    if (const auto seconds = gate.blocked_seconds ? gate.blocked_seconds() : std::nullopt) {
      // The viewer reads the block count in little-endian order and tries no further.
      WriteLog(0, "SERVICE : authentication : address blocked for %u s", *seconds);
      uint8_t count[4];
      base::WriteLE32(count, *seconds);
      if (WriteWord(static_cast<uint32_t>(protocol::AuthResult::kAddressBlocked))) protocol::WriteExact(viewer_, count);
      return AuthOutcome::kRejected;
    }
    const bool match = KeysMatch(settings_.key.substr(0, block_size),
                                 protocol::ReverseKeyBlock(block, settings_.scheme));
    if (gate.record) gate.record(match);
    const auto result = DecideAuthResult(match, match && gate.busy && gate.busy());
    WriteLog(0, "SERVICE : authentication : attempt %d result %u", attempt, static_cast<unsigned>(result));
    if (!WriteWord(static_cast<uint32_t>(result))) return AuthOutcome::kFailed;
    if (result == protocol::AuthResult::kAccepted) return AuthOutcome::kAccepted;
  }
  // After its last attempt the viewer writes the cancel message and goes; take it if it comes.
  Bytes exit;
  ReadBytes(viewer_, exit, protocol::kExitMessageSize);
  return AuthOutcome::kRejected;
}

bool ServiceHandshake::SendScreenDescription(const ScreenDescription& description) {
  const auto bytes = SerializeScreenDescription(description);
  return bytes && protocol::WriteExact(viewer_, *bytes) == static_cast<long>(bytes->size());
}

}  // namespace session_service
