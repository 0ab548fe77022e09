#pragma once
// In-process SyntheticPen for tests: every record in order, shared by the pens one RecordedPenLog makes.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/input/pen_input.h"

namespace platform::input {

class RecordedPenLog {
 public:
  // A factory whose pens append here; `available` false makes it return none.
  SyntheticPenFactory Factory(bool available = true);
  std::vector<PenPointerInput> records() const;
  int devices_created() const;
  int devices_destroyed() const;
  // `error`: what a failed injection gives as its error number.
  void SetInjectionFails(bool fails, uint32_t error = 0);

 private:
  friend class RecordedPen;
  mutable std::mutex mu_;
  std::vector<PenPointerInput> records_;
  int created_ = 0, destroyed_ = 0;
  bool fails_ = false;
  uint32_t error_ = 0;
};

}  // namespace platform::input
