/* A library whose stream reads always answer "nothing read" (count 0) and whose writes take every
 * byte; it has no sessions of its own: the test hands the channel a stream through the loop callback. */
#include "common/p2p/p2p_api.h"

#define EXPORT __attribute__((visibility("default")))

EXPORT int64_t p2p_init(uint8_t role, P2PLoopCallback loop_cb, P2PStateCallback state_cb, P2PServerList servers,
                        void* user, const char* text) {
  (void)role;
  (void)loop_cb;
  (void)state_cb;
  (void)servers;
  (void)user;
  (void)text;
  return -1;
}
EXPORT P2PPairInfoResult p2p_pair_info(int64_t session) {
  (void)session;
  P2PPairInfoResult r = {0, 1};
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
  return b.length;
}
EXPORT P2PReadResult p2p_read(int64_t stream, P2PBuffer b) {
  (void)stream;
  (void)b;
  P2PReadResult r = {0, 0};
  return r;
}
EXPORT int64_t p2p_write_msg(int64_t stream, P2PBuffer b) { return p2p_write(stream, b); }
EXPORT P2PReadResult p2p_read_msg(int64_t stream, P2PBuffer b) { return p2p_read(stream, b); }
EXPORT int64_t p2p_send_udp_msg(int64_t stream, P2PBuffer b) { return p2p_write(stream, b); }
EXPORT P2PReadResult p2p_receive_udp_msg(int64_t stream, P2PBuffer b) { return p2p_read(stream, b); }
EXPORT int64_t p2p_close(int64_t session) {
  (void)session;
  return 0;
}
