// The eleven exports of the peer-to-peer library stand-in. Sessions and their streams are named by
// positive handles; every call on an unknown handle fails.
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "common/p2p/p2p_api.h"
#include "peers/p2p/live_threads.h"
#include "peers/p2p/udp_session.h"

using p2pstandin::UdpSession;

namespace {

std::mutex g_mu;
std::map<int64_t, std::shared_ptr<UdpSession>> g_sessions, g_streams;
int64_t g_next_handle = 1;

std::shared_ptr<UdpSession> Find(const std::map<int64_t, std::shared_ptr<UdpSession>>& table, int64_t handle) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = table.find(handle);
  return it == table.end() ? nullptr : it->second;
}

// At unload every session still open is closed, and the library waits briefly for its threads.
struct Unload {
  ~Unload() {
    std::map<int64_t, std::shared_ptr<UdpSession>> sessions;
    {
      std::lock_guard<std::mutex> lock(g_mu);
      sessions.swap(g_sessions);
      g_streams.clear();
    }
    for (auto& [handle, session] : sessions) session->Close();
    sessions.clear();
    p2pstandin::LiveThreads::WaitAll(2000);
  }
} g_unload;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int64_t p2p_init(uint8_t, P2PLoopCallback loop_cb, P2PStateCallback state_cb,
                                                         P2PServerList servers, void* user, const char*) {
  // Loopback peers need no address discovery: the servers are only named.
  for (intptr_t i = 0; servers.entries && i < servers.count && i < 16; ++i) {
    const P2PText& t = servers.entries[i];
    if (t.text && t.length > 0 && t.length < 512)
      std::fprintf(stderr, "p2p: STUN server %.*s not used\n", static_cast<int>(t.length), t.text);
  }
  auto session = std::make_shared<UdpSession>(loop_cb, state_cb, user);
  int64_t handle, stream;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    handle = g_next_handle++;
    stream = g_next_handle++;
  }
  if (!session->Open(stream)) {
    session->Close();
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  g_sessions[handle] = session;
  g_streams[stream] = session;
  return handle;
}

__attribute__((visibility("default"))) P2PPairInfoResult p2p_pair_info(int64_t handle) {
  auto s = Find(g_sessions, handle);
  if (!s) return {nullptr, -1};
  return {s->pair_text().c_str(), 0};
}

__attribute__((visibility("default"))) int64_t p2p_connect(int64_t handle, P2PText remote, int32_t limit) {
  auto s = Find(g_sessions, handle);
  if (!s || !remote.text || remote.length < 0) return -1;
  return s->Connect(std::string_view(remote.text, static_cast<size_t>(remote.length)), limit);
}

__attribute__((visibility("default"))) int64_t p2p_write_msg(int64_t stream, P2PBuffer buffer) {
  auto s = Find(g_streams, stream);
  if (!s || (!buffer.data && buffer.length > 0) || buffer.length < 0) return -1;
  return s->Write(buffer.data, static_cast<size_t>(buffer.length));
}

__attribute__((visibility("default"))) P2PReadResult p2p_read_msg(int64_t stream, P2PBuffer buffer) {
  auto s = Find(g_streams, stream);
  if (!s || !buffer.data || buffer.capacity <= 0) return {-1, 0};
  return {s->Read(buffer.data, static_cast<size_t>(buffer.capacity)), 0};
}

__attribute__((visibility("default"))) int64_t p2p_close(int64_t handle) {
  std::shared_ptr<UdpSession> s;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_sessions.find(handle);
    if (it == g_sessions.end()) return -1;
    s = it->second;
    g_sessions.erase(it);
    std::erase_if(g_streams, [&](const auto& e) { return e.second == s; });
  }
  s->Close();
  return 0;
}

// Exports the programs bind but never call: present, and failing.
__attribute__((visibility("default"))) int64_t p2p_enable_udp_msg(int64_t) { return -1; }
__attribute__((visibility("default"))) int64_t p2p_write(int64_t, P2PBuffer) { return -1; }
__attribute__((visibility("default"))) P2PReadResult p2p_read(int64_t, P2PBuffer) { return {-1, 0}; }
__attribute__((visibility("default"))) int64_t p2p_send_udp_msg(int64_t, P2PBuffer) { return -1; }
__attribute__((visibility("default"))) P2PReadResult p2p_receive_udp_msg(int64_t, P2PBuffer) { return {-1, 0}; }

}  // extern "C"
