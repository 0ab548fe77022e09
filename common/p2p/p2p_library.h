#pragma once
// The peer-to-peer library is an outside component bound at run time: one module and eleven entry
// points, process-wide, written on the main thread before the first channel exists and after the
// message loop has ended. A missing library or entry point leaves that entry point unbound; the
// program then runs without peer-to-peer channels.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/p2p/p2p_api.h"

namespace common {

// The library's file beside the program (the Windows build's "p2p-win.dll").
inline constexpr std::string_view kP2PLibraryFile = "libp2p-win.so";

inline constexpr std::array<std::string_view, 11> kP2PExports = {
    "p2p_init",     "p2p_pair_info", "p2p_enable_udp_msg", "p2p_connect",      "p2p_write",          "p2p_read",
    "p2p_write_msg", "p2p_read_msg", "p2p_send_udp_msg",   "p2p_receive_udp_msg", "p2p_close"};

// Loads `folder`/kP2PLibraryFile (absolute folders only: the library is never searched for) and binds
// every export that it has. True only when all eleven were found. Logs
// "LoadLibrary p2p-win32.dll==========================failed" when the file cannot be loaded, else
// "P2P: initP2PLib %d".
bool initP2PLib(const std::string& folder);
// The same for the program's own folder.
bool initP2PLib();

// Forgets the module and every entry point ("P2P: DestroyP2PLib---->completed"); the module stays
// loaded, since a library thread may still be running in it. Nothing when unbound.
void DestroyP2PLib();

// The host's shutdown: forgets every entry point and unloads the module, which closes what is left
// open and waits for its own threads. Only after every channel has closed. Nothing when unbound.
void UnloadP2PLib();

// The bound address of an export, or null.
void* P2PEntryPoint(std::string_view name);
bool IsP2PLibraryLoaded();

// Wrappers over the bound entry points. Each reads only its own entry point, takes no lock and writes
// no log; unbound, the handle-returning ones answer -1 and the record-returning ones all zero.
int64_t P2PLibInit(uint8_t role, P2PLoopCallback loop_cb, P2PStateCallback state_cb, P2PServerList servers, void* user,
                   const std::string& text);
P2PPairInfoResult P2PLibPairInfo(int64_t session);
int64_t P2PLibConnect(int64_t session, P2PText remote_pair_info, int32_t limit_seconds);
int64_t P2PLibWriteMsg(int64_t stream, P2PBuffer buffer);
P2PReadResult P2PLibReadMsg(int64_t stream, P2PBuffer buffer);
int64_t P2PLibClose(int64_t session);

// "New", "Checking", … for the library's state codes 1..9; "" for any other.
const char* P2PStateName(int64_t state);

// Start-up's binding: initP2PLib, then "P2P initialization success." or "P2P initialization failded."
// (the program goes on either way).
bool InitializeP2P(const std::string& folder);
// After the message loop: "P2P: Shutdown-->started", DestroyP2PLib, "P2P: Shutdown!".
void ShutdownP2P();

// Start-up's scope over the binding: InitializeP2P on construction, ShutdownP2P on destruction.
class P2PLibraryScope {
 public:
  explicit P2PLibraryScope(const std::string& folder);
  ~P2PLibraryScope();
  P2PLibraryScope(const P2PLibraryScope&) = delete;
  P2PLibraryScope& operator=(const P2PLibraryScope&) = delete;
  bool bound() const { return bound_; }

 private:
  bool bound_ = false;
};

}  // namespace common
