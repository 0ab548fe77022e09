#include "common/p2p/p2p_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "base/logger.h"
#include "base/paths.h"

namespace common {
namespace {

// The binding is written on the main thread while no channel exists; the wrappers read it from any
// thread without a lock, so each entry is atomic.
std::mutex g_library_mu;
void* g_module = nullptr;
std::array<std::atomic<void*>, kP2PExports.size()> g_entries{};

enum Export { kInit = 0, kPairInfo = 1, kConnect = 3, kWriteMsg = 6, kReadMsg = 7, kClose = 10 };

template <typename Fn>
Fn Entry(Export e) {
  return reinterpret_cast<Fn>(g_entries[e].load(std::memory_order_acquire));
}

}  // namespace

bool initP2PLib(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_library_mu);
  void* module = nullptr;
  if (!folder.empty() && folder.front() == '/') {
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + std::string(kP2PLibraryFile);
    module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) WriteLog(0, "P2P : dlopen %s : %s", path.c_str(), ::dlerror());
  }
  if (!module) {
    WriteLog(0, "LoadLibrary p2p-win32.dll==========================failed");
    return false;
  }
  g_module = module;
  bool all = true;
  for (size_t i = 0; i < kP2PExports.size(); ++i) {
    void* entry = ::dlsym(module, std::string(kP2PExports[i]).c_str());
    g_entries[i].store(entry, std::memory_order_release);
    if (!entry) all = false;
  }
  WriteLog(0, "P2P: initP2PLib %d", all ? 1 : 0);
  return all;
}

bool initP2PLib() { return initP2PLib(base::GetExeDirectory()); }

void DestroyP2PLib() {
  std::lock_guard<std::mutex> lock(g_library_mu);
  if (!g_module) return;
  g_module = nullptr;
  for (auto& e : g_entries) e.store(nullptr, std::memory_order_release);
  WriteLog(0, "P2P: DestroyP2PLib---->completed");
}

void UnloadP2PLib() {
  void* module = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_library_mu);
    module = g_module;
    g_module = nullptr;
    for (auto& e : g_entries) e.store(nullptr, std::memory_order_release);
  }
  if (module) ::dlclose(module);
}

void* P2PEntryPoint(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_library_mu);
  for (size_t i = 0; i < kP2PExports.size(); ++i) {
    if (kP2PExports[i] == name) return g_entries[i].load(std::memory_order_acquire);
  }
  return nullptr;
}

bool IsP2PLibraryLoaded() {
  std::lock_guard<std::mutex> lock(g_library_mu);
  return g_module != nullptr;
}

int64_t P2PLibInit(uint8_t role, P2PLoopCallback loop_cb, P2PStateCallback state_cb, P2PServerList servers, void* user,
                   const std::string& text) {
  auto fn = Entry<p2p_init_fn>(kInit);
  return fn ? fn(role, loop_cb, state_cb, servers, user, text.c_str()) : -1;
}

P2PPairInfoResult P2PLibPairInfo(int64_t session) {
  auto fn = Entry<p2p_pair_info_fn>(kPairInfo);
  return fn ? fn(session) : P2PPairInfoResult{};
}

int64_t P2PLibConnect(int64_t session, P2PText remote_pair_info, int32_t limit_seconds) {
  auto fn = Entry<p2p_connect_fn>(kConnect);
  return fn ? fn(session, remote_pair_info, limit_seconds) : -1;
}

int64_t P2PLibWriteMsg(int64_t stream, P2PBuffer buffer) {
  auto fn = Entry<p2p_write_msg_fn>(kWriteMsg);
  return fn ? fn(stream, buffer) : -1;
}

P2PReadResult P2PLibReadMsg(int64_t stream, P2PBuffer buffer) {
  auto fn = Entry<p2p_read_msg_fn>(kReadMsg);
  return fn ? fn(stream, buffer) : P2PReadResult{};
}

int64_t P2PLibClose(int64_t session) {
  auto fn = Entry<p2p_close_fn>(kClose);
  return fn ? fn(session) : -1;
}

const char* P2PStateName(int64_t state) {
  static constexpr const char* kNames[] = {"New", "Checking", "Connected", "Completed", "Failed",
                                           "Disconnected", "Closed", "Invalid", "Other"};
  return state >= 1 && state <= 9 ? kNames[state - 1] : "";
}

bool InitializeP2P(const std::string& folder) {
  const bool bound = initP2PLib(folder);
  WriteLog(0, bound ? "P2P initialization success." : "P2P initialization failded.");
  return bound;
}

void ShutdownP2P() {
  WriteLog(0, "P2P: Shutdown-->started");
  DestroyP2PLib();
  WriteLog(0, "P2P: Shutdown!");
}

P2PLibraryScope::P2PLibraryScope(const std::string& folder) : bound_(InitializeP2P(folder)) {}

P2PLibraryScope::~P2PLibraryScope() { ShutdownP2P(); }

}  // namespace common
