#include "host/input/input_mailslot_record.h"

#include <gtest/gtest.h>

namespace host::input {
namespace {

using platform::input::KeyboardInput;

std::string Hex(const InputMailslotBytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

TEST(InputMailslotRecordTest, ByteLayoutOfEachKind) {
  struct Case {
    InputMailslotRecord record;
    const char* hex;
  } cases[] = {
      {MakeKeyboardMailslotRecord(KeyboardInput{0x41, 0x1E, 0x03}),
       "01000000" "00000000" "00000000" "01000000" "4100" "1e00" "03000000" "00000000" "00000000"},
      {MakeKeyboardMailslotRecord(KeyboardInput{0, 0x20AC, 0x04}),
       "01000000" "00000000" "00000000" "01000000" "0000" "ac20" "04000000" "00000000" "00000000"},
      {MakePointerMailslotRecord(true, 1, -5, 7, 0x8003, -120),
       "02000000" "01000000" "01000000" "fbffffff" "07000000" "03800000" "88ffffff" "00000000"},
      {MakeBlockStateMailslotRecord(true), "04000000000000000000000000000000" "00000000000000000000000000000000"},
      {MakeBlockStateMailslotRecord(false), "05000000000000000000000000000000" "00000000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    const InputMailslotBytes bytes = EncodeInputMailslotRecord(c.record);
    EXPECT_EQ(Hex(bytes), c.hex);
    const auto parsed = ParseInputMailslotRecord(bytes);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.record);
  }
}

TEST(InputMailslotRecordTest, ParseRejectsWrongSizeAndKinds) {
  InputMailslotBytes good = EncodeInputMailslotRecord(MakeBlockStateMailslotRecord(true));
  EXPECT_FALSE(ParseInputMailslotRecord(std::span<const uint8_t>(good.data(), 31)).has_value());
  std::vector<uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  EXPECT_FALSE(ParseInputMailslotRecord(longer).has_value());
  InputMailslotBytes unknown = good;
  unknown[0] = 3;
  EXPECT_FALSE(ParseInputMailslotRecord(unknown).has_value());
  InputMailslotBytes not_keyboard = EncodeInputMailslotRecord(MakeKeyboardMailslotRecord({0x41, 0, 0}));
  not_keyboard[12] = 0;  // input type must be "keyboard"
  EXPECT_FALSE(ParseInputMailslotRecord(not_keyboard).has_value());
}

class ScriptedMailslot : public InputMailslot {
 public:
  WriteStatus status = WriteStatus::kOk;
  std::vector<InputMailslotBytes> written;
  WriteStatus Write(const InputMailslotBytes& record, int* error) override {
    if (status != WriteStatus::kOk) {
      *error = 2;
      return status;
    }
    written.push_back(record);
    return status;
  }
};

TEST(InputMailslotRecordTest, WriteReportsEachFailure) {
  ScriptedMailslot slot;
  EXPECT_TRUE(WriteInputMailslot(&slot, MakeBlockStateMailslotRecord(true)));
  EXPECT_EQ(slot.written.size(), 1u);
  slot.status = InputMailslot::WriteStatus::kNoReader;
  EXPECT_FALSE(WriteInputMailslot(&slot, MakeBlockStateMailslotRecord(true)));
  slot.status = InputMailslot::WriteStatus::kWriteFailed;
  EXPECT_FALSE(WriteInputMailslot(&slot, MakeBlockStateMailslotRecord(true)));
  EXPECT_FALSE(WriteInputMailslot(nullptr, MakeBlockStateMailslotRecord(true)));
  EXPECT_EQ(slot.written.size(), 1u);
}

}  // namespace
}  // namespace host::input
