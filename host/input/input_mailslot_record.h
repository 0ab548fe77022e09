#pragma once
// The 32-byte record the host writes to the input mailslot while remote input is blocked, so that
// the mailslot's reader (a helper on the interactive desktop) injects the event; and the small
// transport interface the host writes it through.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/input/input.h"

namespace host::input {

inline constexpr size_t kInputMailslotRecordSize = 32;
// Mailslot names of the current host and of the standard edition and older release.
inline constexpr char kInputMailslotName[] = "KVTYTAInputMailSlot";
inline constexpr char kStandardInputMailslotName[] = "ZAVInputMailSlot";

enum InputMailslotKind : uint32_t {
  kMailslotKeyboard = 1,
  kMailslotPointer = 2,
  kMailslotInputBlocked = 4,
  kMailslotInputUnblocked = 5,
};

struct InputMailslotRecord {
  uint32_t kind = 0;
  // kind 1
  uint16_t vk = 0;
  uint16_t scan = 0;  // the UTF-16 code unit with KEYEVENTF_UNICODE
  uint32_t key_flags = 0;
  // kind 2
  uint8_t desktop_switch_pending = 0;
  uint32_t desktop_state = 0;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t mouse_flags = 0;
  int32_t wheel = 0;
  bool operator==(const InputMailslotRecord&) const = default;
};

using InputMailslotBytes = std::array<uint8_t, kInputMailslotRecordSize>;

InputMailslotRecord MakeKeyboardMailslotRecord(const platform::input::KeyboardInput& key);
InputMailslotRecord MakePointerMailslotRecord(bool desktop_switch_pending, uint32_t desktop_state,
                                              int32_t x, int32_t y, uint32_t flags, int32_t wheel);
InputMailslotRecord MakeBlockStateMailslotRecord(bool blocked);

// Little-endian, unused bytes zero.
InputMailslotBytes EncodeInputMailslotRecord(const InputMailslotRecord& record);
// For the reader: nothing unless the bytes are exactly one record of a known kind.
std::optional<InputMailslotRecord> ParseInputMailslotRecord(std::span<const uint8_t> bytes);

// Where records go: one message per record.
class InputMailslot {
 public:
  enum class WriteStatus { kOk, kNoReader, kWriteFailed };
  virtual ~InputMailslot() = default;
  // `error` receives the system error number of a failure.
  virtual WriteStatus Write(const InputMailslotBytes& record, int* error) = 0;
};

// Writes one record; false, with a log line, when there is no mailslot, no reader or the write fails.
bool WriteInputMailslot(InputMailslot* mailslot, const InputMailslotRecord& record);

}  // namespace host::input
