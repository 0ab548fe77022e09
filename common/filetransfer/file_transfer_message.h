#pragma once
// Message 7, the file-transfer exchange, in both directions: the content types, the framing rules that
// say what follows each header on the wire, and the builders of whole messages. The viewer's and the
// host's engines decide when to send what; the bytes are decided here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/protocol/records.h"

namespace filetransfer {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using protocol::FileTransferHeader;

inline constexpr uint8_t kMessageType = 7;
inline constexpr uint32_t kFailed = 0xFFFFFFFFu;  // status "failed or refused" in `size`

enum ContentType : uint8_t {
  kDirectoryRequest = 1,
  kDirectoryPacket = 2,
  kDownloadRequest = 3,
  kFileHeader = 4,
  kFilePacket = 5,
  kEndOfFile = 6,
  kAbort = 7,  // also the start request, and an old-protocol host's start reply
  kUploadOffer = 8,
  kOfferAccepted = 9,
  kFileCommand = 10,
  kCommandResult = 11,
  kBlockChecksums = 12,
  kStartReplyNew = 14,
  kPrintFileHeader = 15,
  kPrintRequest = 16,
  kPrintEndOfFile = 17,
  kPrintPacket = 18,
  kPrintAbort = 19,
  kEmptyFolder = 20,
  kFolderNotAvailable = 21,
};

// `contentParam` of directory requests (content type 1).
enum DirectoryRequest : uint16_t { kListFolder = 1, kListDrives = 2 };

// `contentParam` of directory packets (content type 2).
enum DirectoryPacket : uint16_t {
  kListingEnd = 0,
  kListingFolderOrEntry = 1,
  kListingEntry = 2,
  kDriveList = 3,
  kFolderCreateResult = 4,
  kFolderDeleteResult = 5,
  kFileDeleteResult = 7,
  kFileRenameResult = 8,
  kFolderRenameResult = 9,
  kCloseRequest = 12,
};

// `contentParam` of file and folder commands (content type 10).
enum FileCommand : uint16_t { kCreateFolder = 1, kDeleteFolder = 2, kDeleteFile = 4, kRename = 5 };

// `size` of packets (content types 5 and 18).
enum PacketMode : uint32_t { kRaw = 0, kZlib = 1, kUnchanged = 2 };

inline constexpr size_t kBlockSize = 8192;     // new protocol
inline constexpr size_t kOldBlockSize = 4096;  // after an old-protocol start reply
// A packet is never longer than a block: a block whose compressed form is longer goes raw.
inline constexpr size_t kMaxPacketLength = 8192;
// Inflating a packet needs at most this much room.
inline constexpr size_t kInflateCapacity = kBlockSize + 1024;

// Bounds of the bodies a receiver accepts (longer ones are read and dropped).
inline constexpr size_t kMaxListedFolder = 260;     // announcement of a listing
inline constexpr size_t kMaxFindDataEntry = 320;    // Windows-host listing entry
inline constexpr size_t kRecordEntrySize = 1796;    // record-form listing entry
inline constexpr size_t kMaxDriveList = 512;
inline constexpr size_t kMaxRenameResult = 520;
inline constexpr size_t kMaxPathText = 260;         // texts use at most this many bytes of a path body

// Who the other end is, as far as the message forms depend on it.
struct Peer {
  bool windows = true;    // Windows host (viewer side) or Windows client (host side)
  bool mac = false;       // Mac host: "/" paths, record-form lists, Mac offers
  bool new_protocol = true;
};

// What follows a header on the wire. (The viewer's reader of host messages applies the host's rules
// itself: protocol::HostMessageReader.)
struct Framing {
  bool body = true;      // `length` bytes follow
  bool trailer = false;  // then a 4-byte big-endian high half of the size
};
// Framing of a message 7 the viewer sends, as the host reads it.
Framing FramingOfViewerMessage(const FileTransferHeader& h, bool windows_client);

// One message 7: the type byte, the header, the body and the trailer, as one byte string.
struct Message {
  FileTransferHeader header;
  Bytes body;
  std::optional<uint32_t> trailer;

  Bytes Serialize() const;
};

Message MakeMessage(uint8_t content_type, uint16_t param, uint32_t size, ByteView body = {});
Message MakeTextMessage(uint8_t content_type, uint16_t param, uint32_t size, std::string_view text);
// A mode-2 packet: no body, `length` is the count the receiver skips.
Message MakeSkipPacket(uint8_t content_type, uint32_t skipped);

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string_view AsText(ByteView b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace filetransfer
