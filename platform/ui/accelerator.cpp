#include "platform/ui/accelerator.h"

#include <mutex>
#include <unordered_map>

#include "platform/ui/ui.h"

namespace ui {
namespace {

struct AccelTable {
  std::mutex mu;
  std::unordered_map<uintptr_t, std::vector<ACCEL>> tables;
  uintptr_t next = 0x40000;
};

AccelTable& T() {
  static AccelTable* t = new AccelTable();
  return *t;
}

}  // namespace

HACCEL CreateAcceleratorTable(const std::vector<ACCEL>& entries) {
  if (entries.empty()) return nullptr;
  std::lock_guard<std::mutex> g(T().mu);
  const uintptr_t id = T().next += 4;
  T().tables[id] = entries;
  return reinterpret_cast<HACCEL>(id);
}

bool DestroyAcceleratorTable(HACCEL table) {
  std::lock_guard<std::mutex> g(T().mu);
  return T().tables.erase(reinterpret_cast<uintptr_t>(table)) > 0;
}

std::optional<uint16_t> MatchAccelerator(const std::vector<ACCEL>& entries, UINT message, WPARAM wParam, bool shift,
                                         bool ctrl, bool alt) {
  const bool key_down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  const bool character = message == WM_CHAR || message == WM_SYSCHAR;
  if (!key_down && !character) return std::nullopt;
  for (const ACCEL& a : entries) {
    if (a.fVirt & FVIRTKEY) {
      if (!key_down || a.key != wParam) continue;
      if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FALT) != 0) != alt) continue;
      return a.cmd;
    }
    if (!character || a.key != wParam) continue;
    if (((a.fVirt & FALT) != 0) != alt) continue;
    return a.cmd;
  }
  return std::nullopt;
}

bool TranslateAccelerator(HWND hwnd, HACCEL table, const MSG* msg) {
  if (!msg || !hwnd) return false;
  std::vector<ACCEL> entries;
  {
    std::lock_guard<std::mutex> g(T().mu);
    auto it = T().tables.find(reinterpret_cast<uintptr_t>(table));
    if (it == T().tables.end()) return false;
    entries = it->second;
  }
  const auto cmd = MatchAccelerator(entries, msg->message, msg->wParam, GetKeyState(VK_SHIFT) < 0,
                                    GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0);
  if (!cmd) return false;
  SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(*cmd, 1), 0);
  return true;
}

}  // namespace ui
