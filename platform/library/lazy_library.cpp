#include "platform/library/lazy_library.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

LazyLibrary::LazyLibrary(std::string file_name) : file_name_(std::move(file_name)) {}

bool LazyLibrary::Load() {
  std::call_once(once_, [this] {
    void* handle = dlopen(file_name_.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::lock_guard<std::mutex> g(mu_);
    handle_ = handle;
    if (!handle) {
      const char* why = dlerror();
      error_ = file_name_ + " cannot be loaded: " + (why ? why : "unknown reason");
    }
  });
  std::lock_guard<std::mutex> g(mu_);
  return handle_ != nullptr;
}

void* LazyLibrary::Find(const char* name) {
  std::lock_guard<std::mutex> g(mu_);
  if (!handle_) {
    if (error_.empty()) error_ = file_name_ + " is not loaded";
    return nullptr;
  }
  void* f = dlsym(handle_, name);
  if (!f) error_ = file_name_ + " has no function " + name;
  return f;
}

std::string LazyLibrary::error() const {
  std::lock_guard<std::mutex> g(mu_);
  return error_;
}

}  // namespace platform
