/* The peer-to-peer library's C interface, shared by the programs' binding and the library stand-in.
 * Records cross the boundary by value; integers are pointer-sized and signed unless the type says
 * otherwise. Handles are signed 64-bit: positive when valid. */
#ifndef ZV_COMMON_P2P_P2P_API_H
#define ZV_COMMON_P2P_P2P_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct P2PText {
  const char* text;
  intptr_t length; /* bytes, no terminating NUL */
} P2PText;

typedef struct P2PBuffer {
  uint8_t* data;
  intptr_t length;   /* bytes to write, or room to read into */
  intptr_t capacity; /* the callers pass length == capacity */
} P2PBuffer;

typedef struct P2PServerList {
  const P2PText* entries;
  intptr_t count;
  intptr_t capacity;
} P2PServerList;

typedef struct P2PPairInfoResult {
  const char* text; /* NUL-terminated, owned by the library until the session is closed */
  intptr_t error;   /* 0 = success */
} P2PPairInfoResult;

typedef struct P2PReadResult {
  intptr_t count; /* negative = error, 0 = nothing read */
  intptr_t reserved;
} P2PReadResult;

/* Connection states reported through the state callback. */
enum {
  P2P_STATE_NEW = 1,
  P2P_STATE_CHECKING = 2,
  P2P_STATE_CONNECTED = 3,
  P2P_STATE_COMPLETED = 4,
  P2P_STATE_FAILED = 5,
  P2P_STATE_DISCONNECTED = 6,
  P2P_STATE_CLOSED = 7,
  P2P_STATE_INVALID = 8,
  P2P_STATE_OTHER = 9
};

/* Both run on the library's own threads. The loop callback gets the stream handle once the stream
 * exists and may block until the stream ends. */
typedef int64_t (*P2PLoopCallback)(int64_t reserved, int64_t stream_handle, void* user);
typedef void (*P2PStateCallback)(int64_t reserved, int64_t state, void* user);

typedef int64_t (*p2p_init_fn)(uint8_t role, P2PLoopCallback loop_cb, P2PStateCallback state_cb, P2PServerList servers,
                               void* user, const char* text);
typedef P2PPairInfoResult (*p2p_pair_info_fn)(int64_t session);
typedef int64_t (*p2p_enable_udp_msg_fn)(int64_t session);
/* Blocks until the attempt fails (nonzero) or the connection, once made, has ended (0). */
typedef int64_t (*p2p_connect_fn)(int64_t session, P2PText remote_pair_info, int32_t limit_seconds);
typedef int64_t (*p2p_write_fn)(int64_t stream, P2PBuffer buffer);
typedef P2PReadResult (*p2p_read_fn)(int64_t stream, P2PBuffer buffer);
/* Queues all of buffer.length bytes on the ordered, reliable stream; the count, or -1. */
typedef int64_t (*p2p_write_msg_fn)(int64_t stream, P2PBuffer buffer);
/* Blocks until at least one byte is available and returns 1 to capacity bytes; negative once the
 * stream has ended and nothing is left. */
typedef P2PReadResult (*p2p_read_msg_fn)(int64_t stream, P2PBuffer buffer);
typedef int64_t (*p2p_send_udp_msg_fn)(int64_t stream, P2PBuffer buffer);
typedef P2PReadResult (*p2p_receive_udp_msg_fn)(int64_t stream, P2PBuffer buffer);
/* Ends the session and its stream; frees a blocked connect or read. Never waits for other threads. */
typedef int64_t (*p2p_close_fn)(int64_t session);

#ifdef __cplusplus
}
#endif

#endif
