#include "platform/library/library_stub.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/logger.h"
#include "base/process_exit.h"

namespace platform {
namespace {

// One per stubbed library a program links: a handful.
constexpr size_t kMaxStubs = 16;
std::array<std::atomic<LibraryStub*>, kMaxStubs> g_stubs{};
std::atomic<size_t> g_stub_count{0};

}  // namespace

bool LibraryStub::Register(LibraryStub* stub) {
  const size_t i = g_stub_count.fetch_add(1);
  if (i >= kMaxStubs) {
    std::fprintf(stderr, "LIBRARY : more than %zu stubbed libraries; %s is not preloaded\n", kMaxStubs,
                 stub->file_name());
    return false;
  }
  g_stubs[i].store(stub, std::memory_order_release);
  return true;
}

std::vector<LibraryStub*> LibraryStub::Registered() {
  std::vector<LibraryStub*> out;
  const size_t n = std::min(g_stub_count.load(), kMaxStubs);
  for (size_t i = 0; i < n; ++i)
    if (LibraryStub* s = g_stubs[i].load(std::memory_order_acquire)) out.push_back(s);
  return out;
}

bool LibraryStub::Load() {
  std::call_once(once_, [this] {
    void* handle = dlopen(file_name_, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      error_ = strdup(why ? why : "unknown reason");  // kept for the process's life, as the failure is
      return;
    }
    handle_.store(handle, std::memory_order_release);
  });
  return loaded();
}

void* LibraryStub::Bind(uint32_t index) {
  if (!Load()) Fail("cannot be loaded:", error_);
  // Each function is looked up at its first call: a few microseconds, once.
  void* f = dlsym(handle_.load(std::memory_order_acquire), names_[index]);
  if (!f) Fail("has no function", names_[index]);
  std::atomic_ref<void*>(table_[index]).store(f, std::memory_order_release);
  return f;
}

void LibraryStub::BindAll() {
  if (!loaded()) return;
  void* handle = handle_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count_; ++i) {
    if (void* f = dlsym(handle, names_[i])) std::atomic_ref<void*>(table_[i]).store(f, std::memory_order_release);
  }
}

void LibraryStub::Fail(const char* what, const char* detail) const {
  // The log may not be open yet (a call from a constructor): standard error says it as well.
  std::fprintf(stderr, "LIBRARY : %s %s %s\n", file_name_, what, detail ? detail : "");
  base::WriteLog(0, "LIBRARY : %s %s %s", file_name_, what, detail ? detail : "");
  base::ProcessExit::Exit(1);
}

PreloadLibraryStubs::PreloadLibraryStubs(std::function<void()> then)
    : thread_([then = std::move(then)] {
        for (LibraryStub* stub : LibraryStub::Registered()) {
          // Bound here, the program's own threads need no look-up, which waits for the loader's lock
          // while another library loads.
          if (stub->Load()) stub->BindAll();
        }
        if (then) then();
      }) {}

PreloadLibraryStubs::~PreloadLibraryStubs() { thread_.join(); }

}  // namespace platform

extern "C" void* zv_library_stub_bind(platform::LibraryStub* stub, uint32_t index) { return stub->Bind(index); }
