#include "platform/input/local_keys.h"

#include <mutex>

namespace platform::input {
namespace {

std::mutex& Mutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<LocalKeySynthesiser>& Installed() {
  static std::shared_ptr<LocalKeySynthesiser> keys;
  return keys;
}

}  // namespace

void SetLocalKeySynthesiser(std::shared_ptr<LocalKeySynthesiser> keys) {
  std::lock_guard lock(Mutex());
  Installed() = std::move(keys);
}

std::shared_ptr<LocalKeySynthesiser> GetLocalKeySynthesiser() {
  std::lock_guard lock(Mutex());
  return Installed();
}

}  // namespace platform::input
