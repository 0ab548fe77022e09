#include "host/input/input_mailslot_record.h"

#include "base/byte_order.h"
#include "base/logger.h"

namespace host::input {

InputMailslotRecord MakeKeyboardMailslotRecord(const platform::input::KeyboardInput& key) {
  InputMailslotRecord r;
  r.kind = kMailslotKeyboard;
  r.vk = key.vk;
  r.scan = key.scan;
  r.key_flags = key.flags;
  return r;
}

InputMailslotRecord MakePointerMailslotRecord(bool desktop_switch_pending, uint32_t desktop_state,
                                              int32_t x, int32_t y, uint32_t flags, int32_t wheel) {
  InputMailslotRecord r;
  r.kind = kMailslotPointer;
  r.desktop_switch_pending = desktop_switch_pending ? 1 : 0;
  r.desktop_state = desktop_state;
  r.x = x;
  r.y = y;
  r.mouse_flags = flags;
  r.wheel = wheel;
  return r;
}

InputMailslotRecord MakeBlockStateMailslotRecord(bool blocked) {
  InputMailslotRecord r;
  r.kind = blocked ? kMailslotInputBlocked : kMailslotInputUnblocked;
  return r;
}

InputMailslotBytes EncodeInputMailslotRecord(const InputMailslotRecord& r) {
  InputMailslotBytes b{};
  base::WriteLE32(&b[0], r.kind);
  if (r.kind == kMailslotKeyboard) {
    base::WriteLE32(&b[12], 1);  // keyboard input
    base::WriteLE16(&b[16], r.vk);
    base::WriteLE16(&b[18], r.scan);
    base::WriteLE32(&b[20], r.key_flags);
  } else if (r.kind == kMailslotPointer) {
    b[4] = r.desktop_switch_pending;
    base::WriteLE32(&b[8], r.desktop_state);
    base::WriteLE32(&b[12], static_cast<uint32_t>(r.x));
    base::WriteLE32(&b[16], static_cast<uint32_t>(r.y));
    base::WriteLE32(&b[20], r.mouse_flags);
    base::WriteLE32(&b[24], static_cast<uint32_t>(r.wheel));
  }
  return b;
}

std::optional<InputMailslotRecord> ParseInputMailslotRecord(std::span<const uint8_t> b) {
  if (b.size() != kInputMailslotRecordSize) return std::nullopt;
  InputMailslotRecord r;
  r.kind = base::ReadLE32(&b[0]);
  switch (r.kind) {
    case kMailslotKeyboard:
      if (base::ReadLE32(&b[12]) != 1) return std::nullopt;
      r.vk = base::ReadLE16(&b[16]);
      r.scan = base::ReadLE16(&b[18]);
      r.key_flags = base::ReadLE32(&b[20]);
      return r;
    case kMailslotPointer:
      r.desktop_switch_pending = b[4];
      r.desktop_state = base::ReadLE32(&b[8]);
      r.x = static_cast<int32_t>(base::ReadLE32(&b[12]));
      r.y = static_cast<int32_t>(base::ReadLE32(&b[16]));
      r.mouse_flags = base::ReadLE32(&b[20]);
      r.wheel = static_cast<int32_t>(base::ReadLE32(&b[24]));
      return r;
    case kMailslotInputBlocked:
    case kMailslotInputUnblocked:
      return r;
    default:
      return std::nullopt;
  }
}

bool WriteInputMailslot(InputMailslot* mailslot, const InputMailslotRecord& record) {
  int error = 0;
  const auto status = mailslot ? mailslot->Write(EncodeInputMailslotRecord(record), &error)
                               : InputMailslot::WriteStatus::kNoReader;
  switch (status) {
    case InputMailslot::WriteStatus::kOk:
      return true;
    case InputMailslot::WriteStatus::kNoReader:
      WriteLog(0, "CreateFile failed with error %d\n", error);
      return false;
    case InputMailslot::WriteStatus::kWriteFailed:
      WriteLog(0, "WriteFile failed with error %d\n", error);
      return false;
  }
  return false;
}

}  // namespace host::input
