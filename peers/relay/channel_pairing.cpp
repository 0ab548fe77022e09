#include "peers/relay/channel_pairing.h"

#include <poll.h>

#include <cstring>

#include "base/logger.h"
#include "base/text.h"

namespace relay {
namespace {

// A side that sends this much before its partner joins is not a session: it is closed.
constexpr size_t kMaxWaitingBytes = 64 * 1024 * 1024;
constexpr int kPollSliceMs = 100;

}  // namespace

std::optional<easywsclient::Bytes> WaitForMessage(easywsclient::WebSocket& ws, bool* text, const std::atomic<bool>& stop) {
  while (!stop) {
    if (auto m = ws.receiveMessage(text)) return m;
    if (ws.readyState() != easywsclient::ReadyState::Open) return std::nullopt;
    pollfd p{ws.socketHandle(), POLLIN, 0};
    poll(&p, 1, kPollSliceMs);
    ws.pollRx();
  }
  return std::nullopt;
}

void ChannelPairing::Send(easywsclient::WebSocket& ws, const Message& m) {
  if (m.text) ws.sendText(std::string(m.data.begin(), m.data.end()));
  else ws.sendBinaryBytes(m.data);
  ws.flushTx();
}

size_t ChannelPairing::open_pairs() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const auto& [id, slot] : slots_) n += slot.side[0] && slot.side[1];
  return n;
}

void ChannelPairing::Serve(const std::string& machine_id, bool viewer_side, const Socket& ws,
                           const std::atomic<bool>& stop) {
  const int me = viewer_side ? 0 : 1;
  const int other = 1 - me;
  {
    std::lock_guard lock(mu_);
    Slot& slot = slots_[machine_id];
    // A side that connects again replaces its stale self.
    if (slot.side[me]) slot.side[me]->closeConnection();
    slot.side[me] = ws;
    slot.waiting[me].clear();
    slot.waiting_bytes[me] = 0;
    if (slot.side[other]) {
      WriteLog(1, "RELAY : %s joined", base::EscapeForLog(machine_id).c_str());
      slot.side[other]->sendText(kJoinedText);
      slot.side[other]->flushTx();
      ws->sendText(kJoinedText);
      ws->flushTx();
      // What the partner sent before this side came goes out first, in order.
      for (const auto& m : slot.waiting[other]) Send(*ws, m);
      slot.waiting[other].clear();
      slot.waiting_bytes[other] = 0;
    }
  }
  while (true) {
    Message m;
    auto data = WaitForMessage(*ws, &m.text, stop);
    if (!data) break;
    m.data = std::move(*data);
    std::unique_lock lock(mu_);
    Slot& slot = slots_[machine_id];
    if (slot.side[me] != ws) break;  // replaced by a newer connection of this side
    if (Socket partner = slot.side[other]) {
      lock.unlock();
      Send(*partner, m);
    } else {
      slot.waiting_bytes[me] += m.data.size();
      if (slot.waiting_bytes[me] > kMaxWaitingBytes) break;
      slot.waiting[me].push_back(std::move(m));
    }
  }
  Socket partner;
  {
    std::lock_guard lock(mu_);
    Slot& slot = slots_[machine_id];
    if (slot.side[me] == ws) {
      slot.side[me].reset();
      slot.waiting[me].clear();
      slot.waiting_bytes[me] = 0;
      partner = slot.side[other];
    }
    if (!slot.side[0] && !slot.side[1]) slots_.erase(machine_id);
  }
  if (partner) {
    WriteLog(1, "RELAY : %s side %s left", base::EscapeForLog(machine_id).c_str(), viewer_side ? "viewer" : "host");
    partner->sendText(kGoneText);
    partner->flushTx();
  }
}

}  // namespace relay
