#include "common/p2p/p2p_library.h"

#include <dlfcn.h>

#include <mutex>

#include "base/logger.h"
#include "base/paths.h"

namespace common {
namespace {

struct Binding {
  void* module = nullptr;
  std::array<void*, kP2PExports.size()> entries{};
};

std::mutex g_mu;
Binding g_binding;

}  // namespace

bool initP2PLib(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_mu);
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
  g_binding.module = module;
  bool all = true;
  for (size_t i = 0; i < kP2PExports.size(); ++i) {
    g_binding.entries[i] = ::dlsym(module, std::string(kP2PExports[i]).c_str());
    if (!g_binding.entries[i]) all = false;
  }
  WriteLog(0, "P2P: initP2PLib %d", all ? 1 : 0);
  return all;
}

bool initP2PLib() { return initP2PLib(base::GetExeDirectory()); }

void DestroyP2PLib() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_binding.module) return;
  g_binding = Binding{};
  WriteLog(0, "P2P: DestroyP2PLib---->completed");
}

void* P2PEntryPoint(std::string_view name) {
  std::lock_guard<std::mutex> lock(g_mu);
  for (size_t i = 0; i < kP2PExports.size(); ++i) {
    if (kP2PExports[i] == name) return g_binding.entries[i];
  }
  return nullptr;
}

bool IsP2PLibraryLoaded() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_binding.module != nullptr;
}

P2PLibraryScope::P2PLibraryScope(const std::string& folder) : bound_(initP2PLib(folder)) {
  WriteLog(0, bound_ ? "P2P initialization success." : "P2P initialization failded.");
}

P2PLibraryScope::~P2PLibraryScope() {
  WriteLog(0, "P2P: Shutdown-->started");
  DestroyP2PLib();
  WriteLog(0, "P2P: Shutdown!");
}

}  // namespace common
