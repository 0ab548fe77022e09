#pragma once
// Joins the viewer's and the host's websocket of one machine id (side channels carry their suffix in
// the id, so each pairs with its own kind) and relays text and binary messages both ways in order.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/websocket/web_socket.h"
#include "peers/relay/access_guard.h"

namespace relay {

inline constexpr char kJoinedText[] = "{\"success_code\":\"202\",\"message\":\"joined\"}";
inline constexpr char kInvalidTokenText[] = "{\"status\":\"error\",\"message\":\"invalid token\"}";
inline constexpr char kBusyText[] = "{\"status\":\"error\",\"message\":\"There is some problem. Try later.\"}";
inline constexpr char kGoneText[] = "{\"error_code\":\"404\",\"message\":\"the other side has left\"}";

// Who opened a side, as the guard admitted it.
struct SideAccess {
  std::string account;
  bool verified = true;
  uint64_t grant = 0;
};

class ChannelPairing {
 public:
  using Socket = std::shared_ptr<easywsclient::WebSocket>;
  // Without a guard every admitted side pairs (tests of the relaying alone).
  explicit ChannelPairing(AccessGuard* guard = nullptr) : guard_(guard) {}
  // Runs one side until its websocket closes or `stop` is set: announces the join to both sides
  // once the partner is there, relays what this side sends, and tells the partner when it leaves.
  // A side that may not take its place is answered the invalid-token text at once: false.
  // `joined`, when given, is set when the side had a partner at some time.
  bool Serve(const std::string& machine_id, bool viewer_side, const Socket& ws, const std::atomic<bool>& stop,
             const SideAccess& access = {}, bool* joined = nullptr);
  size_t open_pairs() const;
  // The machine ids whose host side is open, at most `limit` of them.
  std::vector<std::string> OpenHostSides(size_t limit) const;

 private:
  struct Message {
    bool text = false;
    easywsclient::Bytes data;
  };
  struct Slot {
    Socket side[2];
    SideAccess access[2];
    uint64_t joined[2] = {0, 0};  // access sequence of each side's join
    // What a side sent before its partner came, in order.
    std::deque<Message> waiting[2];
    size_t waiting_bytes[2] = {0, 0};
  };
  static void Send(easywsclient::WebSocket& ws, const Message& m);
  static void Refuse(easywsclient::WebSocket& ws);

  AccessGuard* const guard_;
  mutable std::mutex mu_;
  std::map<std::string, Slot> slots_;
};

// Waits for the next whole message on `ws`; nothing when it closed or `stop` was set.
std::optional<easywsclient::Bytes> WaitForMessage(easywsclient::WebSocket& ws, bool* text, const std::atomic<bool>& stop);

}  // namespace relay
