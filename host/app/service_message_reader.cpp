#include "host/app/service_message_reader.h"

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/protocol_limits.h"

namespace host {

const char* ServiceReadStatusName(ServiceReadStatus status) {
  switch (status) {
    case ServiceReadStatus::kOk: return "ok";
    case ServiceReadStatus::kClosed: return "closed";
    case ServiceReadStatus::kTimeout: return "time-out";
    case ServiceReadStatus::kFailed: return "failed";
    case ServiceReadStatus::kOverCap: return "length over cap";
    case ServiceReadStatus::kUnknownType: return "unknown type";
  }
  return "?";
}

ServiceReadStatus ServiceMessageReader::Read(void* data, size_t size) {
  if (size == 0) return ServiceReadStatus::kOk;
  switch (source_.ReadExact(data, size)) {
    case IoStatus::kOk: return ServiceReadStatus::kOk;
    case IoStatus::kEndOfStream: return ServiceReadStatus::kClosed;
    case IoStatus::kTimeout: return ServiceReadStatus::kTimeout;
    case IoStatus::kError: return ServiceReadStatus::kFailed;
  }
  return ServiceReadStatus::kFailed;
}

ServiceReadStatus ServiceMessageReader::ReadType(uint8_t& type) { return Read(&type, 1); }

ServiceReadStatus ServiceMessageReader::ReadAnnounced(uint32_t length, size_t cap, ServiceMessage& out) {
  if (length > cap) {
    WriteLog(0, "SERVICE_LINK : protocol %d announces %u bytes, more than %zu", out.type, length, cap);
    return ServiceReadStatus::kOverCap;
  }
  out.has_data = true;
  out.data.resize(length);
  return Read(out.data.data(), length);
}

ServiceReadStatus ServiceMessageReader::ReadBody(uint8_t type, bool session_alive_has_body, ServiceMessage& out) {
  out = ServiceMessage{};
  out.type = type;
  const protocol::ServiceBodyLayout layout = protocol::ServiceBodyFor(type, session_alive_has_body);
  using protocol::ServiceBodyKind;
  ServiceReadStatus s = ServiceReadStatus::kOk;
  switch (layout.kind) {
    case ServiceBodyKind::kUnknown:
      return ServiceReadStatus::kUnknownType;
    case ServiceBodyKind::kNone:
      return ServiceReadStatus::kOk;
    case ServiceBodyKind::kFixed:
      out.fixed.resize(layout.fixed);
      return Read(out.fixed.data(), layout.fixed);
    case ServiceBodyKind::kLengthBE:
    case ServiceBodyKind::kLengthLE:
    case ServiceBodyKind::kLoginName: {
      uint8_t length[4];
      if ((s = Read(length, 4)) != ServiceReadStatus::kOk) return s;
      if (layout.kind == ServiceBodyKind::kLengthLE) return ReadAnnounced(base::ReadLE32(length), layout.cap, out);
      const uint32_t n = base::ReadBE32(length);
      // The login name's length is signed: zero or less carries no text.
      if (layout.kind == ServiceBodyKind::kLoginName && static_cast<int32_t>(n) <= 0) return ServiceReadStatus::kOk;
      return ReadAnnounced(n, layout.cap, out);
    }
    case ServiceBodyKind::kClipboardText:
    case ServiceBodyKind::kChat: {
      out.fixed.resize(8);
      if ((s = Read(out.fixed.data(), 8)) != ServiceReadStatus::kOk) return s;
      const uint32_t n = base::ReadBE32(&out.fixed[4]);
      if (layout.kind == ServiceBodyKind::kChat && static_cast<int32_t>(n) < 0) {
        out.chat_code = static_cast<int32_t>(n);
        return ServiceReadStatus::kOk;
      }
      return ReadAnnounced(n, layout.cap, out);
    }
    case ServiceBodyKind::kHostClipboard: {
      out.fixed.resize(13);
      if ((s = Read(out.fixed.data(), 13)) != ServiceReadStatus::kOk) return s;
      if (out.fixed[1 + 10] != 0) return ServiceReadStatus::kOk;
      return ReadAnnounced(base::ReadLE32(&out.fixed[1]), layout.cap, out);
    }
    case ServiceBodyKind::kRecording: {
      uint8_t count[4];
      if ((s = Read(count, 4)) != ServiceReadStatus::kOk) return s;
      out.recording_count = static_cast<int32_t>(base::ReadLE32(count));
      if (out.recording_count == 0) return ServiceReadStatus::kOk;
      uint8_t size[8];
      if ((s = Read(size, 8)) != ServiceReadStatus::kOk) return s;
      out.recording_width = static_cast<int32_t>(base::ReadLE32(size));
      out.recording_height = static_cast<int32_t>(base::ReadLE32(size + 4));
      return ServiceReadStatus::kOk;
    }
    case ServiceBodyKind::kFileTransfer: {
      out.fixed.resize(protocol::FileTransferHeader::kSize);
      if ((s = Read(out.fixed.data(), out.fixed.size())) != ServiceReadStatus::kOk) return s;
      auto header = protocol::FileTransferHeader::Parse(out.fixed);
      if (header) out.file_transfer = *header;
      return ServiceReadStatus::kOk;
    }
  }
  return ServiceReadStatus::kUnknownType;
}

bool OlderReleaseKnowsType(uint8_t type) { return protocol::OlderHostReadsType(type); }

ServiceReadStatus ServiceMessageReader::ReadOlderBody(uint8_t type, bool session_alive_has_body, ServiceMessage& out) {
  if (!OlderReleaseKnowsType(type)) return ServiceReadStatus::kUnknownType;
  switch (type) {
    case 88: case 139: case 203:
      out = ServiceMessage{};
      out.type = type;
      return ServiceReadStatus::kOk;
    case 200: case 205: {
      out = ServiceMessage{};
      out.type = type;
      out.fixed.resize(type == 200 ? protocol::kOlderResolutionRequestSize : 1);
      return Read(out.fixed.data(), out.fixed.size());
    }
    case 90: case 131: {
      // Read whole so the stream stays in step; only the first 100 bytes are kept.
      out = ServiceMessage{};
      out.type = type;
      uint8_t length[4];
      ServiceReadStatus s = Read(length, 4);
      if (s != ServiceReadStatus::kOk) return s;
      if ((s = ReadAnnounced(base::ReadBE32(length), protocol::kMaxOlderNameText, out)) != ServiceReadStatus::kOk)
        return s;
      if (out.data.size() > kOlderNameTextMax) out.data.resize(kOlderNameTextMax);
      return s;
    }
    default:
      return ReadBody(type, session_alive_has_body, out);
  }
}

}  // namespace host
