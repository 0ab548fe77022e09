/* A library whose STUN step reports "Failed" before it answers, and then hands out a session with a
 * pairing text; nothing ever connects. */
#include <stdatomic.h>

#include "common/p2p/p2p_api.h"

#define EXPORT __attribute__((visibility("default")))

static atomic_int g_closes;

EXPORT int64_t p2p_init(uint8_t role, P2PLoopCallback loop_cb, P2PStateCallback state_cb, P2PServerList servers,
                        void* user, const char* text) {
  (void)role;
  (void)loop_cb;
  (void)servers;
  (void)text;
  if (state_cb) state_cb(0, P2P_STATE_FAILED, user);
  return 7;
}
EXPORT P2PPairInfoResult p2p_pair_info(int64_t session) {
  (void)session;
  P2PPairInfoResult r = {"scripted pair text", 0};
  return r;
}
EXPORT int64_t p2p_enable_udp_msg(int64_t session) { return session > 0 ? 0 : -1; }
EXPORT int64_t p2p_connect(int64_t session, P2PText remote, int32_t limit) {
  (void)session;
  (void)remote;
  (void)limit;
  return -1;
}
EXPORT int64_t p2p_write(int64_t stream, P2PBuffer b) {
  (void)stream;
  (void)b;
  return -1;
}
EXPORT P2PReadResult p2p_read(int64_t stream, P2PBuffer b) {
  (void)stream;
  (void)b;
  P2PReadResult r = {-1, 0};
  return r;
}
EXPORT int64_t p2p_write_msg(int64_t stream, P2PBuffer b) { return p2p_write(stream, b); }
EXPORT P2PReadResult p2p_read_msg(int64_t stream, P2PBuffer b) { return p2p_read(stream, b); }
EXPORT int64_t p2p_send_udp_msg(int64_t stream, P2PBuffer b) { return p2p_write(stream, b); }
EXPORT P2PReadResult p2p_receive_udp_msg(int64_t stream, P2PBuffer b) { return p2p_read(stream, b); }
EXPORT int64_t p2p_close(int64_t session) {
  (void)session;
  atomic_fetch_add(&g_closes, 1);
  return 0;
}
/* How many sessions were closed (for the test; not one of the library's functions). */
EXPORT int p2p_failing_stun_closes(void) { return atomic_load(&g_closes); }
