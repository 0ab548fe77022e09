#include "common/websocket/handshake_keys.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdint>

#include "base/base64.h"

namespace websocket {

std::string MakeClientKey() {
  uint8_t raw[16];
  RAND_bytes(raw, sizeof(raw));
  return base::Base64Encode(raw, sizeof(raw));
}

std::string AcceptKeyFor(std::string_view client_key) {
  const std::string joined = std::string(client_key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(joined.data()), joined.size(), digest);
  return base::Base64Encode(digest, sizeof(digest));
}

}  // namespace websocket
