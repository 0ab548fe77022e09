#pragma once
// A test reader of the input mailslot: keeps every record written while it is "open".
#include <vector>

#include "host/input/input_mailslot_record.h"

namespace host::input {

class FakeMailslot : public InputMailslot {
 public:
  bool reader_present = true;
  std::vector<InputMailslotRecord> records;

  WriteStatus Write(const InputMailslotBytes& bytes, int* error) override {
    if (!reader_present) {
      *error = 2;  // no such file: nobody has the mailslot open
      return WriteStatus::kNoReader;
    }
    auto parsed = ParseInputMailslotRecord(bytes);
    if (!parsed) {
      *error = 22;
      return WriteStatus::kWriteFailed;
    }
    records.push_back(*parsed);
    return WriteStatus::kOk;
  }
};

}  // namespace host::input
