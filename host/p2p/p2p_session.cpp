#include "host/p2p/p2p_session.h"

#include <cstring>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "common/p2p/p2p_callback_targets.h"
#include "common/p2p/p2p_library.h"
#include "platform/memory/large_pages.h"

namespace host {

std::atomic<unsigned> P2PSession::retry_count_{0};

namespace {

// A channel the library may still call back after it has gone: see P2PCallbackTargets.
P2PSession* Enter(void* user) {
  return common::P2PCallbackTargets::Enter(user) ? static_cast<P2PSession*>(user) : nullptr;
}

void Leave(void* user) { common::P2PCallbackTargets::Leave(user); }

int64_t p2pLoopCallback(int64_t, int64_t stream_handle, void* user) {
  if (P2PSession* s = Enter(user)) {
    s->loopCallback(stream_handle);
    Leave(user);
  }
  return 1;
}

void p2pStateCallback(int64_t, int64_t state, void* user) {
  if (P2PSession* s = Enter(user)) {
    s->stateChangeCallback(state);
    Leave(user);
  }
}

// Pairing texts hold the library's credential: logs carry only their size.
std::string Redacted(const std::string& text) { return "<" + std::to_string(text.size()) + " bytes>"; }

}  // namespace

bool InitializeP2P(const std::string& folder) {
  const bool bound = common::initP2PLib(folder);
  WriteLog(0, bound ? "P2P initialization success." : "P2P initialization failded.");
  return bound;
}

void ShutdownP2P() {
  common::UnloadP2PLib();
  WriteLog(0, "P2P =========================================================================shutdown!");
}

P2PSession::P2PSession(int channel, std::string stun_host, base::Clock* clock)
    : channel_(channel), stun_host_(std::move(stun_host)), clock_(clock),
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kHostP2PReadBufferSize))) {
  platform::memory::AvoidLargePages(buffer_.get(), static_cast<size_t>(kHostP2PReadBufferSize));
  common::P2PCallbackTargets::Add(this);
}

P2PSession::~P2PSession() {
  Close();
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ~P2PSession destructor called", channel_);
  common::P2PCallbackTargets::Remove(this);
}

void P2PSession::Close() {
  destroying_ = true;
  stopping_ = true;
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    ++generation_;
    ++timer_generation_;
    wake_cv_.notify_all();
  }
  // Closing the library session frees a blocked connect and read; the loop callback is woken.
  disconnect();
  std::lock_guard<std::mutex> threads(threads_mu_);
  JoinThread(hole_punch_thread_);
  JoinThread(stop_thread_);
  JoinThread(timer_thread_);
}

void P2PSession::JoinThread(std::thread& t) {
  if (t.joinable()) t.join();
}

void P2PSession::Wake(bool& flag) {
  std::lock_guard<std::mutex> lock(wake_mu_);
  flag = true;
  wake_cv_.notify_all();
}

void P2PSession::setCallback(IP2PSessionCallback* owner) {
  owner_ = owner;
  if (!owner || !owner->TimerP2PRestartThreadRequired()) return;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    generation = ++timer_generation_;  // a running timer ends: it belongs to an older generation
    wake_cv_.notify_all();
  }
  std::lock_guard<std::mutex> threads(threads_mu_);
  JoinThread(timer_thread_);
  timer_thread_ = std::thread([this, generation] { TimerThread(generation); });
}

void P2PSession::TimerThread(uint64_t generation) {
  WriteLog(0, "P2P:CHANNEL_TYPE[%d] StartTimerThread index running ", channel_);
  {
    std::unique_lock<std::mutex> lock(wake_mu_);
    if (clock().WaitFor(wake_cv_, lock, kRestartTimerMs,
                        [&] { return destroying_.load() || generation != timer_generation_; }))
      return;
  }
  updateConnectionStatus(false);
}

void P2PSession::updateRemotePairInfo(const std::string& text) {
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] updateRemotePairInfo viewer pair info received: ==%s", channel_,
           Redacted(text).c_str());
  std::lock_guard<std::mutex> lock(text_mu_);
  remote_pair_info_ = text;
}

void P2PSession::updateRemoteReady(bool state) {
  remote_ready_ = state;
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] updateRemoteReady state:==%d", channel_, state ? 1 : 0);
  Wake(udp_connect_released_);
}

bool P2PSession::isConnected() const {
  return connected_.load() && session_handle_.load() >= 0 && stream_handle_.load() >= 0;
}

bool P2PSession::isRemoteReady() const {
  std::lock_guard<std::mutex> lock(text_mu_);
  return !remote_pair_info_.empty() && remote_ready_.load();
}

std::string P2PSession::OwnPairInfo() const {
  std::lock_guard<std::mutex> lock(text_mu_);
  return own_pair_info_;
}

bool P2PSession::startHolePunching() {
  std::lock_guard<std::mutex> threads(threads_mu_);
  if (destroying_) return false;
  if (isConnected()) {
    // The event exists before the stop starts, so its completion cannot be missed.
    {
      std::lock_guard<std::mutex> lock(wake_mu_);
      disconnect_done_ = false;
    }
    StopLocked();
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] startHolePunching() waiting for p2p disconnect", channel_);
    std::unique_lock<std::mutex> lock(wake_mu_);
    if (clock().WaitFor(wake_cv_, lock, kDisconnectWaitMs, [&] { return disconnect_done_ || destroying_.load(); }))
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] startHolePunching() disconnect done==proceed for holepunching", channel_);
    else
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] startHolePunching() disconnect not done in time, punching anyway", channel_);
  }
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] startHolePunching()  startHolePunching", channel_);
  // An earlier attempt ends: one waiting for the viewer is woken, one still connecting has its library
  // session closed (the new attempt makes its own).
  uint64_t generation;
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    generation = ++generation_;
    wake_cv_.notify_all();
  }
  if (hole_punch_thread_.joinable()) {
    if (session_handle_.load() > 0) disconnect();
    hole_punch_thread_.join();
  }
  JoinThread(stop_thread_);
  stopping_ = false;
  hole_punch_thread_ = std::thread([this, generation] { ThreadFunction(generation); });
  return true;
}

void P2PSession::ThreadFunction(uint64_t generation) {
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction for holepunching called", channel_);
  hole_punching_in_progress_ = true;
  const bool punched = _doHolePunch();
  hole_punching_in_progress_ = false;
  if (!punched) {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction Hole punch failed", channel_);
    return;
  }
  if (stopping_) {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction P2P Session stop, exiting", channel_);
    return;
  }
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunctionHole punch  successful", channel_);
  // Armed before the text goes out, so that a ready notice arriving at once is not lost.
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    udp_connect_released_ = false;
  }
  sendPairInfo();
  if (stopping_) {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction P2P Session stop, exiting===2", channel_);
    return;
  }
  if (IP2PSessionCallback* cb = owner()) cb->SendPairInfoIfRequierd(channel_);
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction waiting for m_udp_connect_event_handle", channel_);
  if (!destroying_) {
    {
      std::unique_lock<std::mutex> lock(wake_mu_);
      clock().WaitFor(wake_cv_, lock, -1, [&] {
        return udp_connect_released_ || destroying_.load() || generation != generation_;
      });
      udp_connect_released_ = false;
      if (generation != generation_ || destroying_) return;
    }
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction m_udp_connect_event_handle triggered", channel_);
    if (isRemoteReady()) {
      if (stopping_) {
        WriteLog(0, "P2P CHANNEL_TYPE[%d] Session stop, exiting====3", channel_);
        return;
      }
      if (!_doConnect()) {
        WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction Connect failed", channel_);
        return;
      }
    }
  }
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] ThreadFunction  exited", channel_);
}

bool P2PSession::_doHolePunch() {
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] _doHolePunch-start", channel_);
  const std::string stun = "stun:" + stun_host_;
  const P2PText server{stun.c_str(), static_cast<intptr_t>(stun.size())};
  const P2PServerList servers{&server, 1, 1};
  const std::string exe_dir = base::GetExeDirectory();
  const std::string data_dir =
      exe_dir.empty() ? std::string() : base::ReadIniString(exe_dir + "/LMAPath.ini", "Path", "path", "", 257);
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] p2p init log path==%s", channel_, (data_dir + "p2p-win.log").c_str());
  const int64_t handle = common::P2PLibInit(1, &p2pLoopCallback, &p2pStateCallback, servers, this, "");
  session_handle_ = handle;
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] _doHolePunch p2p_init completed handle==%s", channel_,
           std::to_string(handle).c_str());
  return handle > 0;
}

void P2PSession::sendPairInfo() {
  const int64_t handle = session_handle_.load();
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] sendPairInfo-start with p2phandle===%s", channel_,
           std::to_string(handle).c_str());
  if (handle == -1 || stopping_) return;
  const P2PPairInfoResult r = common::P2PLibPairInfo(handle);
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] sendPairInfo p2p_pair_info returns:=====%s", channel_,
           std::to_string(r.error).c_str());
  if (r.error != 0 || !r.text) return;
  std::string text = r.text;
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    own_pair_info_ = text;
  }
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] sendPairInfo host p2p_pair_info is =%s", channel_, Redacted(text).c_str());
  if (IP2PSessionCallback* cb = owner()) cb->onP2PHolePunchData(text, channel_);
}

bool P2PSession::_doConnect() {
  std::string remote;
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    remote = remote_pair_info_;
  }
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] _doConnect-start Connecting with viewer pairing info:====%s ", channel_,
           Redacted(remote).c_str());
  const int64_t result = common::P2PLibConnect(session_handle_.load(),
                                               P2PText{remote.c_str(), static_cast<intptr_t>(remote.size())}, 15);
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] _doConnect returned=====%s", channel_, std::to_string(result).c_str());
  if (result != 0 && !connected_ && !stopping_) {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] _doConnect connection is not established at all.", channel_);
    ++retry_count_;
    connect_failed_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    own_pair_info_ = " ";
  }
  hole_punching_required_ = true;
  updateConnectionStatus(false);
  return result == 0;
}

void P2PSession::loopCallback(int64_t stream_handle) {
  stream_handle_ = stream_handle;
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] loopCallback entered", channel_);
  {
    std::lock_guard<std::mutex> lock(wake_mu_);
    loop_released_ = false;
  }
  static const uint8_t kPing[4] = {'p', 'i', 'n', 'g'};
  common::P2PLibWriteMsg(stream_handle, P2PBuffer{const_cast<uint8_t*>(kPing), 4, 4});
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] loopCallback host send:= %s", channel_, "ping");
  // A stream read may return the answer in pieces: four bytes are gathered.
  char answer[512] = {};
  int64_t got = 0;
  while (got < 4) {
    const P2PReadResult r = common::P2PLibReadMsg(
        stream_handle, P2PBuffer{reinterpret_cast<uint8_t*>(answer) + got, static_cast<intptr_t>(4 - got),
                                 static_cast<intptr_t>(4 - got)});
    if (r.count <= 0) break;
    got += r.count;
  }
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] loopCallback host read:=%s", channel_, answer);
  if (got != 4 || std::memcmp(answer, "pong", 4) != 0) {
    WriteLog(0,
             "P2PSession::CHANNEL_TYPE[%d] loopCallback host didnt received pong from viewer so going for restart p2p "
             "channel",
             channel_);
    if (IP2PSessionCallback* cb = owner()) cb->ResumeTCP(true, true, channel_);
    return;
  }
  if (stopping_) return;
  updateConnectionStatus(true);
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d]loopCallback waiting till connection closed", channel_);
  {
    std::unique_lock<std::mutex> lock(wake_mu_);
    clock().WaitFor(wake_cv_, lock, -1, [&] { return loop_released_ || destroying_.load(); });
  }
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] loopCallback exiting since connection closed", channel_);
}

void P2PSession::stateChangeCallback(int64_t state) {
  switch (state) {
    case P2P_STATE_CHECKING:
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback checking ", channel_);
      break;
    case P2P_STATE_CONNECTED:
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback connected ", channel_);
      break;
    case P2P_STATE_FAILED:
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback connection failed ", channel_);
      if (OwnPairInfo() == " ") updateConnectionStatus(false);
      disconnect();
      break;
    case P2P_STATE_DISCONNECTED:
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback disconnected ", channel_);
      if (IP2PSessionCallback* cb = owner()) {
        cb->ResumeTCP(false, false, channel_);
        disconnect();
      }
      break;
    case P2P_STATE_CLOSED:
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback closed ", channel_);
      break;
    default:
      break;
  }
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] stateChangeCallback===%s", channel_, common::P2PStateName(state));
}

void P2PSession::updateConnectionStatus(bool connected) {
  if (destroying_) return;
  std::lock_guard<std::mutex> lock(status_lock_);
  WriteLog(0,
           "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus  m_p2p_retry_count===%u====connected===%d===m_p2p_"
           "connect_failed==%d",
           channel_, retry_count_.load(), connected ? 1 : 0, connect_failed_ ? 1 : 0);
  if (connected == connected_ && !connect_failed_ && !hole_punching_required_) {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus returning as connected state was =%d connection failed===%d",
             channel_, connected_ ? 1 : 0, connect_failed_ ? 1 : 0);
    return;
  }
  connected_ = connected;
  IP2PSessionCallback* cb = owner();
  if (!cb) return;
  if (connected) {
    retry_count_ = 0;
    cb->onP2PConnected(stream_handle_.load(), channel_);
    hole_punching_required_ = false;
  } else {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus restart  m_p2p_connect_failed ==%d", channel_,
             connect_failed_ ? 1 : 0);
    if (!connect_failed_ || retry_count_ <= 10) {
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus restart when disconnected from viewer", channel_);
      cb->onP2PDisconnected(channel_);
    }
  }
  connect_failed_ = false;
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] updateConnectionStatus-end", channel_);
}

void P2PSession::stop() {
  std::lock_guard<std::mutex> threads(threads_mu_);
  StopLocked();
}

void P2PSession::StopLocked() {
  stopping_ = true;
  if (session_handle_.load() <= 0) return;
  // The stop runs on a thread of its own: a library callback may be the caller, and the close must
  // not wait for it. An earlier stop thread has finished its one disconnect and is joined first.
  std::thread previous;
  previous.swap(stop_thread_);
  if (previous.joinable()) previous.join();
  stop_thread_ = std::thread([this] { StopP2PChannelThread(); });
}

void P2PSession::StopP2PChannelThread() {
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] StopP2PChannelThread disconnect started", channel_);
  disconnect();
  Wake(disconnect_done_);
  WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] StopP2PChannelThread disconnect completed", channel_);
}

void P2PSession::disconnect() {
  Wake(loop_released_);
  const int64_t handle = session_handle_.exchange(-1);
  if (handle > 0) {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] disconnect p2p_close start", channel_);
    common::P2PLibClose(handle);
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] disconnect p2p_close end", channel_);
  }
  stream_handle_ = -1;
  remote_ready_ = false;
  connected_ = false;
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    remote_pair_info_.clear();
  }
  connect_failed_ = false;
  Wake(udp_connect_released_);
}

// Always paired: a writer that took the lock before a close lets go of it after.
void P2PSession::lockWrite() { write_lock_.lock(); }

void P2PSession::unlockWrite() { write_lock_.unlock(); }

int32_t P2PSession::write(const uint8_t* data, int64_t length) {
  const int64_t stream = stream_handle_.load();
  if (stream < 0) return 0;
  const int64_t n = common::P2PLibWriteMsg(
      stream, P2PBuffer{const_cast<uint8_t*>(data), static_cast<intptr_t>(length), static_cast<intptr_t>(length)});
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t P2PSession::receive(uint8_t* buffer, int64_t length) {
  if (stream_handle_.load() < 0) {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] receive streamHandle lessthan 0 ", channel_);
    return 0;
  }
  int64_t got = 0;
  while (got < length) {
    const int64_t stream = stream_handle_.load();
    if (stream < 0) break;
    const intptr_t room = static_cast<intptr_t>(length - got);
    const P2PReadResult r = common::P2PLibReadMsg(stream, P2PBuffer{buffer + got, room, room});
    if (r.count < 0) {
      WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] receive data read not done", channel_);
      break;
    }
    if (r.count == 0 || r.count > room) break;  // ended, or an unbound library that reads nothing
    got += r.count;
  }
  return got;
}

bool P2PSession::readData(int64_t length) {
  requested_read_length_ = length;
  IP2PSessionCallback* cb = owner();
  if (length < 0 || length > kHostP2PReadBufferSize) {
    WriteLog(0, "P2PSession::CHANNEL_TYPE[%d] readData discard delayed p2p frame ==%s", channel_,
             std::to_string(length).c_str());
    if (cb) cb->OnP2PReadData(nullptr, 0, channel_);
    return false;
  }
  const int64_t got = receive(buffer_.get(), length);
  if (cb) {
    if (got > 0)
      cb->OnP2PReadData(buffer_.get(), got, channel_);
    else
      cb->OnP2PReadData(nullptr, 0, channel_);
  }
  return got != 0;
}

}  // namespace host
