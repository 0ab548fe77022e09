#include "platform/input/recorded_pen.h"

namespace platform::input {

class RecordedPen final : public SyntheticPen {
 public:
  explicit RecordedPen(RecordedPenLog& log) : log_(log) {}
  ~RecordedPen() override {
    std::lock_guard<std::mutex> lock(log_.mu_);
    ++log_.destroyed_;
  }
  bool Inject(const PenPointerInput& input) override {
    std::lock_guard<std::mutex> lock(log_.mu_);
    if (log_.fails_) return false;
    log_.records_.push_back(input);
    return true;
  }
  uint32_t LastError() const override {
    std::lock_guard<std::mutex> lock(log_.mu_);
    return log_.fails_ ? log_.error_ : 0;
  }

 private:
  RecordedPenLog& log_;
};

SyntheticPenFactory RecordedPenLog::Factory(bool available) {
  return [this, available]() -> std::unique_ptr<SyntheticPen> {
    if (!available) return nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    ++created_;
    return std::make_unique<RecordedPen>(*this);
  };
}

std::vector<PenPointerInput> RecordedPenLog::records() const {
  std::lock_guard<std::mutex> lock(mu_);
  return records_;
}

int RecordedPenLog::devices_created() const {
  std::lock_guard<std::mutex> lock(mu_);
  return created_;
}

int RecordedPenLog::devices_destroyed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return destroyed_;
}

void RecordedPenLog::SetInjectionFails(bool fails, uint32_t error) {
  std::lock_guard<std::mutex> lock(mu_);
  fails_ = fails;
  error_ = error;
}

}  // namespace platform::input
