// The receive loops of a channel: each polls the websocket with short sleeps until one message comes,
// and reports a lost channel to the session.
#include <cstring>

#include "base/logger.h"
#include "viewer/connection/zav_web_socket.h"

namespace viewer {
namespace {

constexpr int64_t kPollSleepMs = 40;
constexpr int64_t kPingModeSleepMs = 1'000;
constexpr int64_t kBestProxyTextSleepMs = 30;
constexpr int kPollsPerSecond = 25;
constexpr int kDefaultPolls = 500;  // 20 s of 40 ms sleeps

constexpr char kDisconnectNotice[] = "\"error_code\":\"404\"";
constexpr char kBestProxyMarker[] = "\"type\":\"BestProxy\"";

bool Contains(const easywsclient::Bytes& data, const char* marker) {
  const size_t n = std::strlen(marker);
  if (data.size() < n) return false;
  return std::search(data.begin(), data.end(), marker, marker + n) != data.end();
}

std::string AsString(const easywsclient::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

std::optional<easywsclient::Bytes> ZAVWebSocket::Poll(const WebSocketRef& ws, bool* text) {
  ws->pollRx();
  *text = false;
  return ws->receiveMessage(text);
}

bool ZAVWebSocket::SleepAndCount(int& count, int32_t limit_s, bool ping_aware) {
  if (ping_aware && ping_mode_) {
    clock_->SleepMs(kPingModeSleepMs);
    return false;
  }
  clock_->SleepMs(kPollSleepMs);
  ++count;
  return count > (limit_s > 0 ? kPollsPerSecond * limit_s : kDefaultPolls);
}

std::string ZAVWebSocket::RecieveDataAsString(uint8_t* ended, bool drop_text, int32_t limit_s) {
  try {
    auto ws = websocket();
    if (!ws || ws->readyState() == easywsclient::ReadyState::Closed) return "CLOSED";
    WriteLog(1, "RecieveDataAsString---------m_stop_receiving_data------->%d", stop_receiving_data_ ? 1 : 0);
    if (stop_receiving_data_) {
      *ended = 1;
      return {};
    }
    std::optional<easywsclient::Bytes> held;
    int count = 0;
    while (!held) {
      ws = websocket();
      if (stop_receiving_data_ || Gone(ws)) {
        WriteLog(1, "RecieveDataAsString= inside---------------->%d", stop_receiving_data_ ? 1 : 0);
        if (!stop_receiving_data_) ReportLoss("VIEWER_WEBSOCKET_CLOSED_9", "9");
        *ended = 1;
        break;
      }
      ws->pollRx();
      if (stop_receiving_data_) {
        *ended = 1;
        return {};
      }
      bool text = false;
      auto m = ws->receiveMessage(&text);
      if (stop_receiving_data_) {
        *ended = 1;
        return {};
      }
      if (!m) {
        if (SleepAndCount(count, limit_s, true)) {
          if (limit_s > 0) {
            WriteLog(1, "WebSocket RecieveDataAsString dint get any msg for %d secs.. user set", limit_s);
          } else {
            WriteLog(1, "WebSocket RecieveDataAsString dint get any msg for 20 secs.. ");
            WriteRetryNote("Slow connection. Timeout happened");
          }
          *ended = 1;
          break;
        }
        continue;
      }
      if (text) {
        const bool notice = Contains(*m, kDisconnectNotice);
        if (notice) {
          *ended = 1;
          WriteLog(1, "%d WebSocket recvd msg Viewer2 Disconnected Recieved.. %s", ws->socketHandle(), AsString(*m).c_str());
          if (auto* l = listener_.load()) {
            l->DecrementOpenWebSocketCount();
            ReportLoss("HOST_DISCONNECTED_11", "11");
          }
        }
        if (drop_text) continue;
      }
      held = std::move(m);
    }
    return held ? AsString(*held) : std::string();
  } catch (...) {
    return "CLOSED";
  }
}

std::optional<protocol::WebSocketChannel::Message> ZAVWebSocket::BinaryLoop(int32_t limit_s, bool usb_mode) {
  auto ws = websocket();
  if (!ws || ws->readyState() == easywsclient::ReadyState::Closed) return std::nullopt;
  int count = 0;
  while (true) {
    ws = websocket();
    if (Gone(ws)) {
      if (!usb_mode) ReportLoss("VIEWER_WEBSOCKET_CLOSED_9", "9");
      return std::nullopt;
    }
    ws->pollRx();
    if (Gone(ws)) {
      if (!usb_mode) {
        ReportLoss("VIEWER_WEBSOCKET_CLOSED_9", "9");
      } else if (auto* l = listener_.load()) {
        WriteLog(1, "WebSocket RecieveDataAsBinary USB unbinding=1");
        l->UnbindDeviceOnTcpChannelClose();
      }
      // What was read before the close still comes out (USB mode takes no text, as below).
      bool text = false;
      auto m = ws->receiveMessage(&text);
      if (m && !(usb_mode && text)) return Message{text, std::move(*m)};
      return std::nullopt;
    }
    bool text = false;
    auto m = ws->receiveMessage(&text);
    if (!m) {
      if (SleepAndCount(count, limit_s, true)) {
        if (limit_s > 0) {
          if (!usb_mode) {
            WriteLog(1, "WebSocket RecieveDataAsBinary 2 dint get any msg for %d secs..", limit_s);
            ReportLoss("HOST_DATA_RECEIVE_TIMEOUT_13", "13");
          } else if (Gone(websocket())) {
            if (auto* l = listener_.load()) {
              WriteLog(1, "WebSocket RecieveDataAsBinary USB unbinding=2");
              l->UnbindDeviceOnTcpChannelClose();
            }
          }
        } else {
          WriteLog(1, "WebSocket RecieveDataAsBinary dint get any msg for 20 secs.. ");
          WriteRetryNote("Slow connection. Timeout happened");
          if (!usb_mode) ReportLoss("HOST_DATA_RECEIVE_TIMEOUT_20SEC_12", "12");
        }
        return std::nullopt;
      }
      continue;
    }
    if (text && Contains(*m, kDisconnectNotice)) {
      if (!usb_mode) {
        WriteLog(1, "%d WebSocket recvd msg Viewer1 Disconnected Recieved.. %s", ws->socketHandle(), AsString(*m).c_str());
        if (auto* l = listener_.load()) {
          l->DecrementOpenWebSocketCount();
          ReportLoss("HOST_DISCONNECTED_11", "11");
        }
      } else if (auto* l = listener_.load()) {
        WriteLog(1, "WebSocket RecieveDataAsBinary USB unbinding=3");
        l->UnbindDeviceOnTcpChannelClose();
      }
    }
    if (usb_mode && text) return std::nullopt;
    return Message{text, std::move(*m)};
  }
}

std::vector<uint8_t> ZAVWebSocket::RecieveDataAsBinary(int32_t limit_s, uint8_t usb_mode) {
  auto m = BinaryLoop(limit_s, usb_mode != 0);
  return m ? std::move(m->data) : std::vector<uint8_t>();
}

std::optional<protocol::WebSocketChannel::Message> ZAVWebSocket::ReceiveMessage() {
  // The sound channel's silence or loss ends the sound channel only, never the session.
  if (kind_ == kChannelKindSound) {
    auto data = RecieveSoundDataAsString(receive_limit_s_);
    if (data.empty()) return std::nullopt;
    return Message{false, std::move(data)};
  }
  return BinaryLoop(receive_limit_s_, false);
}

std::vector<uint8_t> ZAVWebSocket::RecieveSoundDataAsString(int32_t limit_s) {
  auto ws = websocket();
  if (!ws || ws->readyState() == easywsclient::ReadyState::Closed) return {};
  int count = 0;
  while (true) {
    ws = websocket();
    if (Gone(ws)) return {};
    bool text = false;
    auto m = Poll(ws, &text);
    if (!m) {
      if (SleepAndCount(count, limit_s, true)) {
        if (limit_s > 0) {
          WriteLog(1, "WebSocket sound RecieveSoundDataAsString dint get any msg for %d secs.. ", limit_s);
        } else {
          WriteLog(1, "WebSocket sound RecieveSoundDataAsString dint get any msg for 20 secs.. ");
          WriteRetryNote("Slow connection. Timeout happened");
        }
        if (auto* l = listener_.load()) l->OnSessionOverridden();
        return {};
      }
      continue;
    }
    if (text && Contains(*m, kDisconnectNotice)) {
      WriteLog(1, "%d WebSocket sound recvd msg Viewer Disconnected Recieved.. %s", ws->socketHandle(), AsString(*m).c_str());
      if (auto* l = listener_.load()) l->OnSessionOverridden();
    }
    return std::move(*m);
  }
}

std::string ZAVWebSocket::RecieveDataAsStringForBestProxy(uint8_t* ended, bool drop_text, int32_t limit_s) {
  auto ws = websocket();
  if (!ws || ws->readyState() == easywsclient::ReadyState::Closed) {
    WriteLog(1, "GET_HOST_BEST_PROXY : WebSocket RecieveDataAsStringForBestProxy SOCKET is CLOSED");
    *ended = 1;
    return "ConnectionClosed";
  }
  int count = 0;
  int without_text = 0;
  std::optional<std::string> result;
  std::optional<easywsclient::Bytes> held;
  const auto timed_out = [&] {
    WriteLog(1, "GET_HOST_BEST_PROXY : WebSocket RecieveDataAsStringForBestProxy dint get msg for %d secs.. ", limit_s);
    *ended = 1;
    result = "ConnectionTimeout";
  };
  while (!held && !result) {
    ws = websocket();
    if (Gone(ws)) {
      *ended = 1;
      if (auto* l = listener_.load()) l->SetConnectionErrorReason("VIEWER_WEBSOCKET_CLOSED_9", "9");
      WriteLog(1, "GET_HOST_BEST_PROXY : WebSocket RecieveDataAsStringForBestProxy SOCKET is CLOSED or CLOSING");
      break;
    }
    bool text = false;
    auto m = Poll(ws, &text);
    if (!m) {
      if (SleepAndCount(count, limit_s, false)) {
        timed_out();
        break;
      }
    }
    if (m && text) {
      WriteLog(1, "GET_HOST_BEST_PROXY : going with textframe");
      const bool notice = Contains(*m, kDisconnectNotice);
      const bool rejected = Contains(*m, "Host Rejected");
      const bool best = Contains(*m, kBestProxyMarker);
      if (notice) {
        *ended = 1;
        if (!ping_mode_) {
          WriteLog(1, "GET_HOST_BEST_PROXY : %d WebSocket recvd msg Viewer4 Disconnected Recieved.. %s", ws->socketHandle(),
                   AsString(*m).c_str());
          if (auto* l = listener_.load()) {
            l->DecrementOpenWebSocketCount();
            ReportLoss("HOST_DISCONNECTED_11", "11");
          }
        }
        if (!drop_text) held = std::move(m);
      } else if (rejected) {
        *ended = 1;
        result = "HOST_DENIED";
      } else if (best) {
        WriteLog(1, "GET_HOST_BEST_PROXY : found type : BestProxy at retry count : %d", without_text);
        if (!drop_text) held = std::move(m);
      } else {
        clock_->SleepMs(kBestProxyTextSleepMs);
        if (++count > kPollsPerSecond * limit_s) {
          timed_out();
          break;
        }
      }
      continue;
    }
    // A poll without text (nothing, or binary data, which is dropped).
    if (without_text >= 10 * limit_s) break;
    clock_->SleepMs(kBestProxyTextSleepMs);
    ++without_text;
  }
  if (result) return *result;
  std::string out = held ? AsString(*held) : std::string();
  WriteLog(1, "GET_HOST_BEST_PROXY : retrycount : [%d], Raw data from host : %s", without_text, out.c_str());
  return out;
}

}  // namespace viewer
