/* Exports with the peer-to-peer library's names; the binding only looks them up. */
#define EXPORT __attribute__((visibility("default")))
EXPORT int p2p_init(void) { return 1; }
EXPORT int p2p_pair_info(void) { return 2; }
EXPORT int p2p_enable_udp_msg(void) { return 3; }
EXPORT int p2p_connect(void) { return 4; }
EXPORT int p2p_write(void) { return 5; }
#ifndef ZV_WITHOUT_P2P_READ
EXPORT int p2p_read(void) { return 6; }
#endif
EXPORT int p2p_write_msg(void) { return 7; }
EXPORT int p2p_read_msg(void) { return 8; }
EXPORT int p2p_send_udp_msg(void) { return 9; }
EXPORT int p2p_receive_udp_msg(void) { return 10; }
EXPORT int p2p_close(void) { return 11; }
