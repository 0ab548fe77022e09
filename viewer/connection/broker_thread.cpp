#include "viewer/connection/broker_thread.h"

#include <strings.h>

#include "base/base64.h"
#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "viewer/app/pipe_client.h"
#include "viewer/connection/relay_route.h"
#include "viewer/connection/web_service_client.h"
#include "viewer/session/route_session.h"
#include "viewer/session/ini_safe_name.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

constexpr char kHostDetailsKey[] = "\"host_details\":";
constexpr char kTypeKey[] = "\"type\":";
constexpr char kAckKey[] = "\"ack\":";
constexpr char kPasswordChanged[] = "Error: Invalid combination of username and/or password";
constexpr int32_t kFirstMessageLimitS = 10;

bool TextHas(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

}  // namespace

std::string BrokerValue(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const size_t open = text.find('"', at + key.size());
  if (open == std::string::npos) return {};
  const size_t close = text.find('"', open + 1);
  if (close == std::string::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

std::string ParseBrokerMessage(const std::string& answer, std::string& second, BrokerState& state) {
  second.clear();
  if (TextHas(answer, "\"hostname\":"))
    base::WriteLog(1, "BROKER : MESSAGE PARSE : hostname : %s", BrokerValue(answer, "\"hostname\":").c_str());
  if (TextHas(answer, "\"bestproxy\":")) {
    second = BrokerValue(answer, "\"bestproxy\":");
    state.relay_host = second;
    state.relay_host_known = true;
    base::WriteLog(1, "BROKER : MESSAGE PARSE : bestproxy : %s", second.c_str());
  }
  if (TextHas(answer, "\"Error\":")) {
    second = BrokerValue(answer, "\"Error\":");
    base::WriteLog(1, "BROKER : MESSAGE PARSE : Error : %s", second.c_str());
  }
  if (TextHas(answer, "\"screencount\":"))
    base::WriteLog(1, "BROKER : MESSAGE PARSE : screencount : %s", BrokerValue(answer, "\"screencount\":").c_str());
  if (TextHas(answer, kAckKey) && BrokerValue(answer, kAckKey) == "1") {
    state.ack = true;
    base::WriteLog(1, "BROKER : MESSAGE PARSE : ack : %s", "1");
  }
  const std::string desc = BrokerValue(answer, "\"desc\":");
  base::WriteLog(1, "BROKER : MESSAGE PARSE : desc : %s", desc.c_str());
  base::WriteLog(1, "BROKER : MESSAGE PARSE : %s", desc.c_str());
  return desc;
}

BrokerAnswer ExamineBrokerAnswer(const std::string& text, const std::string& host_desc, BrokerState& state) {
  if (text.empty()) return BrokerAnswer::kListenAgain;
  const size_t type_at = text.find(kTypeKey);
  if (type_at != std::string::npos) {
    const size_t q1 = text.find('"', type_at + 7);
    const size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
    if (q1 == std::string::npos || q2 == std::string::npos || q1 == 0 ||
        strcasecmp(text.substr(q1 + 1, q2 - q1 - 1).c_str(), "bestproxy") != 0)
      return BrokerAnswer::kListenAgain;
  } else if (state.relay_host.empty()) {
    return BrokerAnswer::kListenAgain;
  }
  const std::string answer_desc = BrokerValue(text, "\"hostdesc\":");
  const std::string proposed = BrokerValue(text, "\"bestproxy\":");
  state.ack = true;
  const size_t ack_at = text.find(kAckKey);
  if (ack_at != std::string::npos) {
    if (text.compare(ack_at + 6, 3, "\"0\"") == 0) {
      state.ack = false;
      base::WriteLog(1, "BROKER : Setting ack false at step1.");
    }
    const size_t colon = text.find(':', ack_at);
    const size_t comma = text.find(',', colon);
    const size_t end = comma != std::string::npos ? comma : text.find('}', colon);
    std::string value = text.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    std::string bare;
    for (char ch : value)
      if (ch != '"' && ch != ' ' && ch != '\t') bare += ch;
    if (bare == "0") {
      state.ack = false;
      base::WriteLog(1, comma != std::string::npos ? "BROKER : Setting ack false at spte2."
                                                   : "BROKER : Setting ack false at step3.");
    } else {
      base::WriteLog(1, "BROKER : ACK %s", bare.c_str());
    }
  }
  base::WriteLog(1, "BROKER : Received HostDesc : %s, ValueDecider : %s", answer_desc.c_str(), proposed.c_str());
  if (answer_desc == host_desc || !state.relay_host.empty()) {
    base::WriteLog(1, "BROKER : Event set");
    if (state.relay_host.empty()) state.relay_host = proposed;
    state.relay_host_known = true;
    state.retry_count = 0;
    return BrokerAnswer::kAccepted;
  }
  base::WriteLog(1, "BROKER : Event not set due to missmatch in HostDesc %s - %s", answer_desc.c_str(),
                 host_desc.c_str());
  base::WriteLog(1, "BROKER : next try");
  return BrokerAnswer::kListenAgain;
}

BrokerThread::BrokerThread(BrokerContext context, BrokerState state)
    : c_(std::move(context)), state_(std::move(state)) {
  thread_ = std::thread([this] { Run(); });
}

BrokerThread::~BrokerThread() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void BrokerThread::Stop() {
  abandoned_ = true;
  std::shared_ptr<ZAVWebSocket> channel;
  {
    std::lock_guard lock(mu_);
    channel = channel_;
  }
  if (channel) {
    channel->StopReceivingData();
    channel->CloseWebSocket();
  }
}

bool BrokerThread::Wait(int64_t limit_ms, base::Event& stop, BrokerState& state) {
  const int64_t until = base::GetClock().NowMs() + limit_ms;
  while (!done_.IsSet() && !stop.IsSet()) {
    const int64_t left = until - base::GetClock().NowMs();
    if (left <= 0) break;
    done_.Wait(std::min<int64_t>(left, 100));
  }
  if (!done_.IsSet()) return false;
  std::lock_guard lock(mu_);
  if (!channel_ || !channel_->IsConnected()) return false;
  state = result_;
  return true;
}

std::shared_ptr<ZAVWebSocket> BrokerThread::OpenChannel(const std::string& user, const std::string& owner,
                                                        const std::string& machine) {
  int32_t connected = 0;
  std::shared_ptr<ZAVWebSocket> ch;
  try {
    ch = std::make_shared<ZAVWebSocket>(user, owner, c_.broker_host, c_.unicode_mode, c_.host_mac_id, &connected, true,
                                        c_.access_token, machine, c_.debug, kChannelKindBroker, " ", c_.channel);
  } catch (const std::exception&) {
    return nullptr;
  }
  std::shared_ptr<ZAVWebSocket> old;
  {
    std::lock_guard lock(mu_);
    if (abandoned_) return nullptr;
    old = std::move(channel_);
    channel_ = ch;
  }
  // A channel left by a restart is closed: the broker only ever answers the current one.
  if (old) old->CloseWebSocket();
  return ch;
}

void BrokerThread::ExitUnlessAbandoned() {
  if (!Abandoned() && c_.exit_process) c_.exit_process();
}

void BrokerThread::Run() {
  base::WriteLog(1, "WEBSOCKET : BROKER : Started broker thread.");
  std::string user = c_.relay_topic;
  base::WriteLog(1, "WEBSOCKET : BROKER : Reading Viewer MAC ID from Ini : %s", c_.viewer_id.c_str());
  const std::string machine = c_.viewer_id + "_" + c_.host_desc.substr(0, 3);
  std::string owner;
  if (!c_.web_launch) {
    base::WriteLog(1, "WEBSOCKET : BROKER : Normal connection");
    if (c_.host_desc == c_.relay_topic) {
      owner = c_.relay_topic;
    } else {
      const std::string name = base::ReadIniString(c_.settings_path, "DesktopIconClick", "Username", "", 256);
      owner = name.empty() ? "" : base::ReadIniString(c_.settings_path, "AT", IniSafeName(name), "", 256);
    }
  } else {
    base::WriteLog(1, "WEBSOCKET : BROKER : Applauncher or Darezodove connection.");
    if (c_.host_desc == user) {
      owner = c_.relay_topic;
    } else if (!c_.owner_topic.empty() && c_.owner_topic != user) {
      owner = c_.owner_topic;
    } else {
      base::WriteLog(1, "WEBSOCKET : BROKER : Assigning tokenowner [%s] to username [%s]", owner.c_str(), user.c_str());
      owner = base::ReadIniString(c_.settings_path, IniSafeName(c_.host_desc), "TokenOwner", "", 256);
      base::WriteLog(1, "WEBSOCKET : BROKER : TokenOwner [%s] step 1.", owner.c_str());
      if (!owner.empty()) user = owner;
      base::WriteLog(1, "WEBSOCKET : BROKER : TokenOwner [%s] step 2.", owner.c_str());
    }
  }

  int refreshes = 0;
  auto finish = [this] {
    {
      std::lock_guard lock(mu_);
      if (!abandoned_) result_ = state_;
    }
    done_.Set();
  };
  for (;;) {
    base::WriteLog(1, "WEBSOCKET : BROKER : Start launch broker connection object.");
    auto ch = OpenChannel(user, owner, machine);
    if (ch && !ch->IsConnected()) ch = OpenChannel(user, owner, machine);
    if (!ch || !ch->IsConnected()) return finish();

    uint8_t ended = 0;
    const std::string first = ch->RecieveDataAsString(&ended, false, kFirstMessageLimitS);
    if (Abandoned()) return finish();
    if (TextHas(first, kHostDetailsKey)) {
      std::string logged;
      const std::string request = c_.build_request(state_.relay_host, state_.proxy_no, logged);
      state_.proxy_no = state_.proxy_no + 1 > c_.best_proxy_count ? 1 : state_.proxy_no + 1;
      ch->SendDataAsText(request);
      base::WriteLog(1, "BROKER : MESSAGE_TO Sending to Broker : %s", logged.c_str());
      bool restart = false;
      while (!restart) {
        base::WriteLog(1, "BROKER : START LISTEN BROKER MESSAGES.");
        ended = 0;
        std::string text = ch->RecieveDataAsStringForBestProxy(&ended, false, c_.host_os == 3 ? 50 : 20);
        base::WriteLog(1, "BROKER : Received Message from Broker :  %s", text.c_str());
        if (Abandoned()) return finish();
        if (text != "HOST_DENIED") {
          std::string second;
          text = ParseBrokerMessage(text, second, state_);
        }
        if (text.empty()) {
          base::WriteLog(1, "BROKER : Message is empty after Parseinf string.");
          return finish();
        }
        if (!state_.relay_host.empty()) text = state_.relay_host;
        if (ended) {
          if (text == "CLOSED") {
            if (c_.signal_close) c_.signal_close();
            return finish();
          }
          if (text == "ConnectionTimeout" || text == "ConnectionClosed") {
            base::WriteLog(1, "BROKER : CheckForWebsockBrokerThread received break");
            return finish();
          }
          if (TextHas(text, "HOST_DENIED")) {
            base::WriteLog(1, "BROKER : CheckForWebsockBrokerThread HOST_DENIED break");
            if (!Abandoned()) {
              if (c_.pipe) c_.pipe->SendMessageToPipe(1032, c_.host_desc);
              if (c_.signal_1032) c_.signal_1032();
            }
            ExitUnlessAbandoned();
            return finish();
          }
          ++state_.retry_count;
          if (state_.retry_count == 3 || state_.retry_count >= 5) return finish();
          restart = true;
          continue;
        }
        if (ExamineBrokerAnswer(text, c_.host_desc, state_) == BrokerAnswer::kAccepted) return finish();
      }
      continue;
    }

    // No host details: the token may have expired.
    base::WriteLog(1, "BROKER : host_details not found from broker connection message");
    if (!TextHas(first, kInvalidTokenMarker)) {
      base::WriteLog(1, "BROKER : invalid token not found");
      return finish();
    }
    base::WriteLog(1, "BROKER : found invalid token");
    std::string answer;
    c_.web_service(5, c_.access_token, "", "", "", answer);
    if (!TextHas(answer, kNoActiveToken)) return finish();
    std::string id = UrlEncode(c_.host_mac_id), name, password;
    if (c_.host_desc == c_.relay_topic) {
      name = password = UrlEncode(c_.relay_topic);
    } else {
      name = UrlEncode(base::ReadIniString(c_.settings_path, "DesktopIconClick", "Username", "", 1024));
      const std::string stored = base::ReadIniString(c_.settings_path, "RegSettings", "Password", "", 256);
      password = UrlEncode(base::Base64DecodeString(stored.c_str()));
    }
    answer.clear();
    c_.web_service(99, "", id, name, password, answer);
    if (TextHas(answer, "\"access_token\"")) {
      base::WriteLog(1, "BROKER : found access_token");
      const auto token = AccessTokenOfAnswer(answer);
      if (!token || Abandoned()) return finish();
      c_.access_token = *token;
      if (c_.store_token) c_.store_token(*token);
      if (++refreshes < 2) {
        base::WriteLog(1, "BROKER : Retrying again with new ACCESS TOKEN");
        ch->CloseWebSocket();
        continue;
      }
      return finish();
    }
    if (TextHas(answer, kPasswordChanged)) {
      if (c_.pipe && !Abandoned()) c_.pipe->SendPipeMessageWithArgs(2004, c_.host_desc, kPasswordChanged);
      base::WriteLog(1, "BROKER : Exiting Viewer as Password has changed");
      if (c_.sleep) c_.sleep(1000);
      ExitUnlessAbandoned();
      return finish();
    }
    // The answer may hold a token or a password: only that it failed is logged.
    base::WriteLog(1, "BROKER : AT failed %s", answer.empty() ? "(no answer)" : "(refused)");
    return finish();
  }
}

}  // namespace viewer
