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

void ChannelPairing::Refuse(easywsclient::WebSocket& ws) {
  ws.sendText(kInvalidTokenText);
  ws.flushTx();
}

std::vector<std::string> ChannelPairing::OpenHostSides(size_t limit) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  for (const auto& [id, slot] : slots_)
    if (slot.side[1] && ids.size() < limit) ids.push_back(id);
  return ids;
}

bool ChannelPairing::Serve(const std::string& machine_id, bool viewer_side, const Socket& ws,
                           const std::atomic<bool>& stop, const SideAccess& access, bool* joined) {
  const int me = viewer_side ? 0 : 1;
  const int other = 1 - me;
  const std::string logged_id = base::EscapeForLog(machine_id);
  {
    std::lock_guard lock(mu_);
    Slot& slot = slots_[machine_id];
    if (slot.side[me] && guard_) {
      // A second viewer of a session needs a connection request made after the first one joined; a
      // side channel may also be opened again by the account that has it (its stale self).
      const bool may_replace = viewer_side ? access.grant > slot.joined[me] ||
                                                 (AccessGuard::IsSideChannel(machine_id) &&
                                                  slot.access[me].account == access.account)
                                           : slot.access[me].account == access.account;
      if (!may_replace) {
        WriteLog(1, "RELAY : refused a second %s side for %s: invalid token (no connection request for this session)",
                 viewer_side ? "viewer" : "host", logged_id.c_str());
        Refuse(*ws);
        return false;
      }
    }
    if (guard_ && slot.side[other]) {
      const SideAccess& viewer = viewer_side ? access : slot.access[other];
      const SideAccess& host = viewer_side ? slot.access[other] : access;
      if (!viewer.verified && !guard_->MayPair(machine_id, viewer.account, host.account)) {
        WriteLog(1, "RELAY : refused the viewer side for %s: invalid token (the account neither owns the machine nor was granted it)",
                 logged_id.c_str());
        if (viewer_side) {
          Refuse(*ws);
          return false;
        }
        // The viewer came before the machine's owner opened it, and is not the owner's.
        Refuse(*slot.side[other]);
        slot.side[other]->closeConnection();
        slot.side[other].reset();
        slot.waiting[other].clear();
        slot.waiting_bytes[other] = 0;
      }
    }
    // A side that connects again replaces its stale self.
    if (slot.side[me]) slot.side[me]->closeConnection();
    slot.side[me] = ws;
    slot.access[me] = access;
    if (slot.side[other]) slot.access[me].verified = true;
    slot.joined[me] = NextAccessSequence();
    slot.waiting[me].clear();
    slot.waiting_bytes[me] = 0;
    if (slot.side[other]) {
      if (joined) *joined = true;
      slot.access[other].verified = true;
      WriteLog(1, "RELAY : %s joined", logged_id.c_str());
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
      if (joined) *joined = true;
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
      if (partner && joined) *joined = true;
    }
    if (!slot.side[0] && !slot.side[1]) slots_.erase(machine_id);
  }
  if (partner) {
    WriteLog(1, "RELAY : %s side %s left", logged_id.c_str(), viewer_side ? "viewer" : "host");
    partner->sendText(kGoneText);
    partner->flushTx();
  }
  return true;
}

}  // namespace relay
