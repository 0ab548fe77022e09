#include "common/p2p/p2p_session.h"

#include <cstring>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "common/p2p/p2p_callback_targets.h"
#include "common/p2p/p2p_library.h"
#include "platform/memory/large_pages.h"

namespace common {

std::atomic<int> P2PSession::retry_count_{0};

namespace {

// A channel the library may still call back after it has gone: see P2PCallbackTargets.
P2PSession* Enter(void* user) {
  return common::P2PCallbackTargets::Enter(user) ? static_cast<P2PSession*>(user) : nullptr;
}

void Leave(void* user) { common::P2PCallbackTargets::Leave(user); }

int64_t p2pLoopCallback(int64_t, int64_t stream_handle, void* user) {
  WriteLog(1, "P2PSession::p2pLoopCallback called");
  if (!user) return 0;
  if (P2PSession* s = Enter(user)) {
    s->loopCallback(stream_handle);
    Leave(user);
  }
  return 1;
}

void p2pStateCallback(int64_t, int64_t state, void* user) {
  if (!user) return;
  if (P2PSession* s = Enter(user)) {
    s->stateChangeCallback(state);
    Leave(user);
  }
}

// Pairing texts hold the library's credential: logs carry only their size.
std::string Redacted(const std::string& text) { return "<" + std::to_string(text.size()) + " bytes>"; }

}  // namespace

P2PSession::P2PSession(int32_t channel_type, std::string stun_host, base::Clock* clock, uint8_t role)
    : channel_(channel_type), stun_host_(std::move(stun_host)), clock_(clock), role_(role),
      read_buffer_(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kP2PReadBufferSize))) {
  platform::memory::AvoidLargePages(read_buffer_.get(), static_cast<size_t>(kP2PReadBufferSize));
  common::P2PCallbackTargets::Add(this);
}

P2PSession::~P2PSession() {
  closing_ = true;
  stop();
  Release(udp_connect_released_);
  Release(restart_released_);
  Release(loop_released_);
  JoinAll();
  callback_ = nullptr;
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ~P2PSession destructor called", channel_);
  // A channel still open when it goes: its library session ends here.
  if (session_handle_.load() > 0) disconnect();
  common::P2PCallbackTargets::Remove(this);
  JoinAll();
}

void P2PSession::JoinAll() {
  // Threads may start one another while they end; take what is there until nothing is left.
  for (;;) {
    std::vector<Worker> ending;
    {
      std::lock_guard<std::mutex> lock(threads_mu_);
      for (Worker* w : {&hole_punch_thread_, &stop_thread_, &restart_thread_, &timer_thread_})
        if (w->thread.joinable()) ending.push_back(std::move(*w));
      for (Worker& w : retired_) ending.push_back(std::move(w));
      retired_.clear();
    }
    if (ending.empty()) return;
    for (Worker& w : ending) w.thread.join();
  }
}

void P2PSession::Launch(Worker& slot, void (P2PSession::*body)()) {
  std::vector<Worker> finished;
  {
    std::lock_guard<std::mutex> lock(threads_mu_);
    if (slot.thread.joinable()) retired_.push_back(std::move(slot));
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (it->done->load() && it->thread.get_id() != std::this_thread::get_id()) {
        finished.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    slot.done = done;
    slot.thread = std::thread([this, body, done] {
      (this->*body)();
      *done = true;
    });
  }
  for (Worker& w : finished) w.thread.join();
}

bool P2PSession::WaitReleased(bool& released, int64_t timeout_ms) {
  std::unique_lock<std::mutex> lock(wake_mu_);
  const bool woken = clock().WaitFor(wake_cv_, lock, timeout_ms, [&] { return released || closing_.load(); });
  released = false;
  return woken;
}

void P2PSession::Release(bool& released) {
  std::lock_guard<std::mutex> lock(wake_mu_);
  released = true;
  wake_cv_.notify_all();
}

bool P2PSession::IsP2PConnected() const {
  // Once its disconnect has begun the channel carries nothing more, though its handles stay a moment
  // for a read under way: a new reader must not start on it.
  return connected_ && !stop_ && session_handle_.load() >= 0 && stream_handle_.load() >= 0;
}

std::string P2PSession::LocalPairInfo() const {
  std::lock_guard<std::mutex> lock(text_mu_);
  return local_pair_info_;
}

void P2PSession::ClearLocalPairInfo() {
  std::lock_guard<std::mutex> lock(text_mu_);
  local_pair_info_ = " ";
}

void P2PSession::OnHostpairinfo(std::string host_pair_info) {
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] OnHostpairinfo Recv called", channel_);
  updateRemotePairInfo(host_pair_info);
  remote_ready_ = true;
  WriteLog(1, "Remote ready state CHANNEL_TYPE[%d]:==%d", channel_, 1);
  Release(udp_connect_released_);
}

void P2PSession::updateRemotePairInfo(const std::string& text) {
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] updateRemotePairInfo Remote pair info received from host : ==%s", channel_,
           Redacted(text).c_str());
  std::lock_guard<std::mutex> lock(text_mu_);
  remote_pair_info_ = text;
}

bool P2PSession::isRemoteInfoReady() const {
  std::lock_guard<std::mutex> lock(text_mu_);
  return !remote_pair_info_.empty() && remote_ready_;
}

int32_t P2PSession::write(const uint8_t* data, int64_t length) {
  const int64_t stream = stream_handle_.load();
  if (stream < 0) return 0;
  P2PBuffer b{const_cast<uint8_t*>(data), static_cast<intptr_t>(length), static_cast<intptr_t>(length)};
  return static_cast<int32_t>(P2PLibWriteMsg(stream, b));
}

int P2PSession::WriteData(protocol::ByteView data) { return write(data.data(), static_cast<int64_t>(data.size())); }

std::optional<protocol::Bytes> P2PSession::ReadData(size_t max_bytes) {
  if (!readData(static_cast<int64_t>(max_bytes)) || !getData()) return std::nullopt;
  return protocol::Bytes(getData(), getData() + getDataLength());
}

int64_t P2PSession::ReceiveLoop(uint8_t* buffer) {
  if (stream_handle_.load() < 0) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] receive streamHandle lessthan 0 ", channel_);
    return 0;
  }
  const int64_t want = pending_read_length_.load();
  int64_t got = 0;
  while (got < want) {
    const int64_t stream = stream_handle_.load();
    if (stream < 0) {
      WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] receivestreamHandle 2 lessthan 0", channel_);
      return 0;
    }
    const intptr_t room = static_cast<intptr_t>(want - got);
    const P2PReadResult r = P2PLibReadMsg(stream, P2PBuffer{buffer + got, room, room});
    if (r.count < 0) {
      WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] receive data read not done", channel_);
      break;
    }
    got += r.count;
    if (r.count == 0) break;  // an unbound library reads nothing, ever
  }
  return got;
}

int64_t P2PSession::receive(uint8_t* buffer, int64_t length) {
  pending_read_length_ = length;
  const int64_t got = ReceiveLoop(buffer);
  pending_read_length_ = 0;
  return got;
}

bool P2PSession::readData(int64_t length) {
  pending_read_length_ = length;
  IP2PSessionCallback* cb = callback();
  if (length < 0 || length > kP2PReadBufferSize) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] readData discard delayed p2p frame ==%s", channel_,
             std::to_string(length).c_str());
    last_data_ = nullptr;
    last_data_length_ = 0;
    if (cb) cb->processData(nullptr, 0, channel_);
    return false;
  }
  const int64_t got = ReceiveLoop(read_buffer_.get());
  if (got == 0) {
    last_data_ = nullptr;
    last_data_length_ = 0;
    if (cb) cb->processData(nullptr, 0, channel_);
  } else {
    last_data_ = read_buffer_.get();
    last_data_length_ = got;
    if (cb) cb->processData(read_buffer_.get(), static_cast<size_t>(got), channel_);
  }
  pending_read_length_ = 0;
  return got > 0;
}

void P2PSession::lock() {
  if (!closing_) write_lock_.lock();
}
void P2PSession::unlock() {
  if (!closing_) write_lock_.unlock();
}

void P2PSession::setP2PCallback(IP2PSessionCallback* cb) {
  if (!cb) Release(restart_released_);
  callback_ = cb;
  if (cb && cb->StartP2PRestartTimer(channel_)) {
    // A running timer ends: it belongs to an older generation.
    {
      std::lock_guard<std::mutex> lock(wake_mu_);
      ++timer_generation_;
      wake_cv_.notify_all();
    }
    Launch(timer_thread_, &P2PSession::StartTimerThread);
  }
}

bool P2PSession::startHolePunching() {
  IP2PSessionCallback* cb = callback();
  if (cb && !cb->DisableP2P()) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d]startHolePunching UDP settings disabled from the ini/preference setting",
             channel_);
    return false;
  }
  if (!cb) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d]startHolePunching pCallback is null", channel_);
    return false;
  }
  if (closing_) return false;
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d]startHolePunching holepunching started", channel_);
  // An earlier attempt gives way: one still waiting for the peer's text ends, one still connecting
  // has its library session closed (a new library session replaces it).
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    ++generation_;
    wake_cv_.notify_all();
  }
  if (in_connect_) disconnect();
  stop_ = false;
  Launch(hole_punch_thread_, &P2PSession::ThreadFunction);
  ++retry_count_;
  return true;
}

void P2PSession::ThreadFunction() {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    generation = generation_;
  }
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction for holepunching called", channel_);
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    local_pair_info_ = " ";
  }
  hole_punch_in_progress_ = true;
  const bool punched = _doHolePunch();
  hole_punch_in_progress_ = false;
  if (!punched) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction Hole punch failed", channel_);
    return;
  }
  if (stop_) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction P2P Session stop, exiting", channel_);
    return;
  }
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunctionHole punch  successful", channel_);
  sendPairInfo();
  if (stop_) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction P2P Session stop, exiting===2", channel_);
    return;
  }
  // Armed before the text goes out, so that an answer arriving at once is not lost.
  if (!closing_) {
    std::lock_guard<std::mutex> lock(wake_mu_);
    udp_connect_released_ = false;
  }
  IP2PSessionCallback* cb = callback();
  if (send_pair_info_ && cb) {
    cb->SendPairInfoToHost(LocalPairInfo(), channel_);
    send_pair_info_ = false;
  }
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction waiting for m_udp_connect_event_handle", channel_);
  if (!closing_) {
    {
      std::unique_lock<std::mutex> lock(wake_mu_);
      clock().WaitFor(wake_cv_, lock, -1,
                      [&] { return udp_connect_released_ || closing_.load() || generation != generation_; });
      udp_connect_released_ = false;
      if (generation != generation_) return;
    }
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction m_udp_connect_event_handle triggered", channel_);
    if (isRemoteInfoReady() && !closing_) {
      if (stop_) {
        WriteLog(1, "P2P CHANNEL_TYPE[%d] Session stop, exiting 3", channel_);
        return;
      }
      // The peer needs a moment to start its own connect after it sent its text.
      bool never = false;
      WaitReleased(never, 2000);
      if (!stop_ && !closing_ && !_doConnect(generation)) {
        WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction Connect failed", channel_);
        return;
      }
    }
  }
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction  exited", channel_);
}

bool P2PSession::_doHolePunch() {
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] _doHolePunch-start", channel_);
  const std::string stun = "stun:" + stun_host_;
  const P2PText server{stun.c_str(), static_cast<intptr_t>(stun.size())};
  const P2PServerList servers{&server, 1, 1};
  const std::string exe_dir = base::GetExeDirectory();
  const std::string data_dir =
      exe_dir.empty() ? std::string() : base::ReadIniString(exe_dir + "/Path.ini", "Path", "path", "", 257);
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] p2p init log path==%s", channel_, (data_dir + "p2p-win.log").c_str());
  const int64_t handle = P2PLibInit(role_, &p2pLoopCallback, &p2pStateCallback, servers, this, "");
  session_handle_ = handle;
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] _doHolePunch p2p_init completed handle==%s", channel_,
           std::to_string(handle).c_str());
  return handle > 0;
}

void P2PSession::sendPairInfo() {
  const int64_t handle = session_handle_.load();
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] sendPairInfo-start with p2phandle===%s", channel_,
           std::to_string(handle).c_str());
  if (handle == -1 || stop_) return;
  const P2PPairInfoResult r = P2PLibPairInfo(handle);
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] sendPairInfo p2p_pair_info returns:--->%s", channel_,
           std::to_string(r.error).c_str());
  if (r.error != 0 || !r.text) return;
  std::lock_guard<std::mutex> lock(text_mu_);
  local_pair_info_ = r.text;
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] sendPairInfo viewer p2p_pair_info is =%s", channel_,
           Redacted(local_pair_info_).c_str());
}

bool P2PSession::_doConnect(uint64_t generation) {
  std::string remote;
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    remote = remote_pair_info_;
  }
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] _doConnect-start Connecting with remote pairing info:--->%s", channel_,
           Redacted(remote).c_str());
  if (IP2PSessionCallback* cb = callback()) cb->startHostP2PConnect(channel_);
  in_connect_ = true;
  const int64_t result =
      P2PLibConnect(session_handle_.load(), P2PText{remote.c_str(), static_cast<intptr_t>(remote.size())}, 15);
  in_connect_ = false;
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] _doConnect returned --->%s", channel_, std::to_string(result).c_str());
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    if (generation != generation_) return result == 0;  // replaced by a newer attempt, which reports for itself
  }
  if (result != 0 && !connected_ && !stop_) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] _doConnect connection is not established at all.", channel_);
    p2p_connect_failed_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    local_pair_info_ = " ";
  }
  hole_punching_required_ = true;
  updateConnectionStatus(false);
  return result == 0;
}

void P2PSession::loopCallback(int64_t stream_handle) {
  stream_handle_ = stream_handle;
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] loopCallback entered", channel_);
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    loop_released_ = false;
  }
  char ping[513] = {};
  P2PLibReadMsg(stream_handle, P2PBuffer{reinterpret_cast<uint8_t*>(ping), 512, 512});
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] loopCallback viewer read: =%s", channel_, ping);
  static const char kPong[] = "pong";
  P2PLibWriteMsg(stream_handle, P2PBuffer{reinterpret_cast<uint8_t*>(const_cast<char*>(kPong)), 4, 4});
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] loopCallback viewer send: =%s", channel_, kPong);
  if (stop_) return;
  updateConnectionStatus(true);
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] loopCallback waiting till connection closed", channel_);
  WaitReleased(loop_released_, -1);
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] loopCallback exiting since connection closed", channel_);
  stop_ = true;
}

void P2PSession::stateChangeCallback(int64_t state) {
  IP2PSessionCallback* cb = callback();
  switch (state) {
    case P2P_STATE_CHECKING:
      WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback checking ", channel_);
      break;
    case P2P_STATE_CONNECTED:
      WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback connected ", channel_);
      break;
    case P2P_STATE_FAILED: {
      WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback connection failed ", channel_);
      if (!hole_punch_in_progress_) {
        send_pair_info_ = false;
        disconnect();
      }
      if (LocalPairInfo() == " ") updateConnectionStatus(false);
      break;
    }
    case P2P_STATE_DISCONNECTED:
      WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback disconnected ", channel_);
      if (cb && !closing_ && !hole_punch_in_progress_) {
        send_pair_info_ = false;
        disconnect();
      }
      break;
    case P2P_STATE_CLOSED:
      WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback closed ", channel_);
      send_pair_info_ = false;
      break;
    default:
      break;
  }
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback===%s", channel_, P2PStateName(state));
}

void P2PSession::stop() {
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] stop called", channel_);
  stop_ = true;
  if (session_handle_.load() > 0) {
    Launch(stop_thread_, &P2PSession::StopP2PChannelThread);
  }
}

void P2PSession::StopP2PChannelThread() {
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d]StopP2PChannelThread p2p disconnect started", channel_);
  disconnect();
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d]StopP2PChannelThread p2p disconnect completed", channel_);
}

void P2PSession::disconnect() {
  stop_ = true;
  // A read under way gets a moment to take what the stream still holds before the session ends.
  if (pending_read_length_.load() > 0) clock().SleepMs(100);
  Release(loop_released_);
  Release(udp_connect_released_);
  const int64_t handle = session_handle_.exchange(-1);
  if (handle > 0) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] disconnect p2p_close start", channel_);
    P2PLibClose(handle);
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] disconnect p2p_close end", channel_);
  }
  stream_handle_ = -1;
  remote_ready_ = false;
  connected_ = false;
  std::lock_guard<std::mutex> lock(text_mu_);
  remote_pair_info_.clear();
  local_pair_info_ = " ";
}

void P2PSession::updateConnectionStatus(bool connected) {
  if (closing_) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus viewer already closed so returning", channel_);
    return;
  }
  std::lock_guard<std::mutex> lock(status_lock_);
  WriteLog(1,
           "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus  m_p2p_retry_count-->%d connected %d "
           "m_p2p_connect_failed==%d===hole_punching_required==%d",
           channel_, retry_count_.load(), connected ? 1 : 0, p2p_connect_failed_ ? 1 : 0,
           hole_punching_required_ ? 1 : 0);
  if (connected == connected_ && !p2p_connect_failed_ && !hole_punching_required_) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus host side disconnection happened", channel_);
    return;
  }
  p2p_connect_failed_ = false;
  connected_ = connected;
  IP2PSessionCallback* cb = callback();
  if (!cb) return;
  if (connected) {
    send_pair_info_ = false;
    retry_count_ = 0;
    cb->P2PConnected(channel_);
    cb->SetChannelSession(channel_, this);
    hole_punching_required_ = false;
  } else if (retry_count_ > 10) {
    WriteLog(1,
             "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus tried holepunching/connect  ===%d= times but couldnt "
             "connect to P2P",
             channel_, retry_count_.load());
    return;
  } else {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus p2p disconnected", channel_);
    if (channel_ == kP2PMain && cb->onP2PDisconnected(channel_)) {
      send_pair_info_ = true;
      RestartP2PChannel(true);
    } else {
      WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus could't send 138 so skip", channel_);
    }
  }
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus-end", channel_);
}

void P2PSession::RestartP2PChannel(bool restart) {
  if (!restart) {
    connected_ = false;
    send_pair_info_ = true;
    return;
  }
  if (hole_punch_in_progress_) {
    WriteLog(1, "P2PSession::CHANNEL_TYPE[%d]RestartP2PChannel holepunch already in progress", channel_);
    return;
  }
  connected_ = false;
  if (closing_) return;
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    restart_released_ = false;
  }
  Launch(restart_thread_, &P2PSession::RestartP2PThreadFunction);
}

void P2PSession::RestartP2PThreadFunction() {
  WriteLog(1, "P2PSession::CHANNEL_TYPE[%d] RestartP2PThreadFunction RestartP2PChannel after 15 sec ,handle===%s",
           channel_, std::to_string(session_handle_.load()).c_str());
  if (IP2PSessionCallback* cb = callback()) cb->StartP2PListener();
  WaitReleased(restart_released_, 15'000);
  if (send_pair_info_ && !closing_) startHolePunching();
}

void P2PSession::StartTimerThread() {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    generation = timer_generation_;
  }
  WriteLog(1, "P2P:CHANNEL_TYPE[%d] StartTimerThread index running ", channel_);
  {
    std::unique_lock<std::mutex> lock(wake_mu_);
    if (clock().WaitFor(wake_cv_, lock, 20'000, [&] { return closing_.load() || generation != timer_generation_; }))
      return;  // replaced by a newer timer, or the channel closes
  }
  updateConnectionStatus(false);
  WriteLog(1, "StartTimerThread closed CHANNEL_TYPE[%d]", channel_);
}

}  // namespace common
