#pragma once
// Fixed-layout records carried inside session messages. Each has one Serialize and one Parse; Parse
// checks the size and is the only place the record's byte order is spelled out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace protocol {

using ByteView = std::span<const uint8_t>;

// Message 4 body: kind, down, code hint (LE16, not read by Windows hosts), X11 keysym (BE32).
struct KeyEventRecord {
  static constexpr size_t kSize = 8;
  static constexpr uint8_t kKindKeysym = 4;
  static constexpr uint8_t kKindLayout = 5;
  static constexpr uint8_t kKindMacNonEnglish = 6;

  uint8_t kind = kKindKeysym;
  bool down = false;
  uint16_t code_hint = 0;
  uint32_t keysym = 0;

  std::array<uint8_t, kSize> Serialize() const;
  static std::optional<KeyEventRecord> Parse(ByteView bytes);
  bool operator==(const KeyEventRecord&) const = default;
};

// Message 5 body: the type repeated, button mask, x and y as BE16.
struct PointerEventRecord {
  static constexpr size_t kSize = 6;
  static constexpr uint8_t kLeft = 1, kMiddle = 2, kRight = 4, kWheelUp = 8, kWheelDown = 16;
  static constexpr uint8_t kExtra1 = 32, kExtra2 = 64;

  uint8_t type = 5;
  uint8_t button_mask = 0;
  uint16_t x = 0;
  uint16_t y = 0;

  std::array<uint8_t, kSize> Serialize() const;
  static std::optional<PointerEventRecord> Parse(ByteView bytes);
  bool operator==(const PointerEventRecord&) const = default;
};

enum class ClipboardFormat : uint16_t {
  kText = 1,  // accepted on receipt as kUnicodeText
  kPicture = 2,  // accepted on receipt as kJpeg
  kRtf = 4000,
  kHtml = 4001,
  kFileList = 4002,
  kUnicodeText = 4003,
  kJpeg = 4005,
};

// Header of the compressed clipboard messages 111 and 112, all little-endian.
struct ClipboardHeader {
  static constexpr size_t kSize = 12;
  // A Linux host's header over the peer-to-peer channel lacks the reserved byte.
  static constexpr size_t kShortSize = 11;

  uint32_t compressed_length = 0;
  uint32_t uncompressed_length = 0;
  uint16_t format = 0;
  uint8_t chunk_count = 0;
  uint8_t reserved = 0;

  std::array<uint8_t, kSize> Serialize() const;
  // Accepts kSize or kShortSize bytes.
  static std::optional<ClipboardHeader> Parse(ByteView bytes);
  bool operator==(const ClipboardHeader&) const = default;
};

// Message 7 header: the type repeated, content type, content parameter (LE16), size and length (BE32).
struct FileTransferHeader {
  static constexpr size_t kSize = 12;
  static constexpr uint32_t kFailed = 0xFFFFFFFFu;

  uint8_t type = 7;
  uint8_t content_type = 0;
  uint16_t content_param = 0;
  uint32_t size = 0;
  uint32_t length = 0;

  std::array<uint8_t, kSize> Serialize() const;
  static std::optional<FileTransferHeader> Parse(ByteView bytes);
  bool operator==(const FileTransferHeader&) const = default;
};

// The 16 bytes before each microphone packet and each newer sound frame: LE32 length, 4 padding bytes,
// LE64 time stamp. The padding is written as zero and ignored on receipt.
struct DataLengthAndTimeStampStruct {
  static constexpr size_t kSize = 16;

  uint32_t data_length = 0;
  int64_t time_stamp = 0;

  std::array<uint8_t, kSize> Serialize() const;
  static std::optional<DataLengthAndTimeStampStruct> Parse(ByteView bytes);
  bool operator==(const DataLengthAndTimeStampStruct&) const = default;
};

// The 48-byte packet record at the head of message 63 data and of older sound frames; little-endian.
struct MediaPacketRecord {
  static constexpr size_t kSize = 48;

  int64_t pts = 0;
  int64_t dts = 0;
  int32_t stream_index = 0;
  int64_t duration = 0;
  int64_t pos = 0;
  int32_t flags = 0;

  std::array<uint8_t, kSize> Serialize() const;
  static std::optional<MediaPacketRecord> Parse(ByteView bytes);
  bool operator==(const MediaPacketRecord&) const = default;
};

// The 48-byte lead-in of message 63 and of older sound frames carries the total length T (BE32) at
// bytes 4 to 7; the rest is not used.
struct MediaLeadIn {
  static constexpr size_t kSize = 48;
  static uint32_t TotalLength(ByteView lead_in);  // lead_in.size() >= 8
  static std::array<uint8_t, kSize> Make(uint32_t total_length);
};

}  // namespace protocol
