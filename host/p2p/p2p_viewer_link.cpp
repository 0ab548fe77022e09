#include "host/p2p/p2p_viewer_link.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"

namespace host {

bool IsCurrentViewer(int viewer_type, int viewer_build) {
  switch (viewer_type) {
    case 11: return viewer_build >= 7678;
    case 12: return viewer_build >= 7729;
    case 13: return viewer_build >= 789;
    case 14: return viewer_build >= 558;
    case 16: return viewer_build >= 4176;
    default: return false;
  }
}

namespace {

bool HasCurrentTable(int viewer_type) {
  return viewer_type == 11 || viewer_type == 12 || viewer_type == 13 || viewer_type == 14 || viewer_type == 16;
}

const char* ChannelTag(int channel) {
  return channel == kP2PUsbChannel ? "HOLEPUNCHING : USB_CHANNEL"
         : channel == kP2PStylusChannel ? "HOLEPUNCHING : STYLUS_CHANNEL" : "HOLEPUNCHING : MAIN_CHANNEL";
}

struct Piece {
  const uint8_t* data;
  int64_t length;
};

// A message's pieces up to this size go out as one write: each write is a datagram and an
// acknowledgement on the channel, and an idle screen's frame is three small pieces.
constexpr int64_t kGatherBytes = 2048;

// Under the caller's hold of the write lock. The pieces before the last are gathered, and the last
// too when the whole fits; the result is what the last piece got, as when each is written alone.
int32_t WritePieces(P2PSession& s, std::span<const Piece> pieces) {
  int64_t before = 0;
  for (const Piece& p : pieces.first(pieces.size() - 1)) before += p.length;
  const Piece& last = pieces.back();
  if (before > kGatherBytes) {  // no caller's: their leading pieces are a type and a short header
    int32_t n = 0;
    for (const Piece& p : pieces) n = s.write(p.data, p.length);
    return n;
  }
  uint8_t gathered[kGatherBytes];
  int64_t at = 0;
  const bool whole = before + last.length <= kGatherBytes;
  for (const Piece& p : whole ? pieces : pieces.first(pieces.size() - 1)) {
    if (p.length > 0) std::memcpy(gathered + at, p.data, static_cast<size_t>(p.length));
    at += p.length;
  }
  if (!whole) {
    if (at > 0) s.write(gathered, at);
    return s.write(last.data, last.length);
  }
  const int64_t n = s.write(gathered, at);
  return static_cast<int32_t>(std::clamp<int64_t>(n - before, 0, last.length));
}

}  // namespace

P2PViewerLink::P2PViewerLink(P2PLinkDeps deps) : deps_(std::move(deps)), lock_state_(deps_.initial_lock_state) {
  for (int channel = 0; channel < 3; ++channel)
    sessions_[channel] = std::make_unique<P2PSession>(channel, deps_.stun_host, deps_.clock);
  for (auto& s : sessions_) s->setCallback(this);
}

P2PViewerLink::~P2PViewerLink() { Shutdown(); }

void P2PViewerLink::SetSessionOwner(IP2PSessionCallback* owner) {
  for (auto& s : sessions_) s->setCallback(owner ? owner : this);
}

void P2PViewerLink::Shutdown() {
  if (shutting_down_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(alive_mu_);
    alive_cv_.notify_all();
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(threads_mu_);
    threads.swap(punch_threads_);
    for (auto& t : alive_threads_) threads.push_back(std::move(t));
    alive_threads_.clear();
  }
  for (auto& t : threads) t.join();
  p2p_active_ = false;
  listener_event_.Set();  // a listener waiting for a connection looks at its running flag
  // Closed, not destroyed: a USB or stylus reader may still be inside a read of its channel; the
  // sessions go with the link, after their readers.
  for (auto& s : sessions_) s->Close();
}

void P2PViewerLink::StartHolePunchingThread(const std::string& viewer_pair_info, int channel) {
  if (shutting_down_) return;
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    viewer_pair_info_[Index(channel)] = viewer_pair_info;
  }
  std::lock_guard<std::mutex> lock(threads_mu_);
  punch_threads_.emplace_back([this, channel] { HolePunchingThread(channel); });
}

void P2PViewerLink::HolePunchingThread(int channel) {
  if (channel < 0 || channel > 2) return;
  if (channel == kP2PMainChannel) p2p_active_ = false;
  WriteLog(0, "%s", ChannelTag(channel));
  sessions_[Index(channel)]->startHolePunching();
}

void P2PViewerLink::UpdateRemotePairInfoForChannel(int channel) {
  if (channel < 0 || channel > 2 || shutting_down_) return;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    text = viewer_pair_info_[channel];
  }
  sessions_[channel]->updateRemotePairInfo(text);
  sessions_[channel]->updateRemoteReady(true);
}

void P2PViewerLink::OnServiceRestart() { p2p_active_ = false; }

void P2PViewerLink::Send73(uint32_t value) {
  uint8_t body[4];
  base::WriteLE32(body, value);
  if (deps_.service) deps_.service->SendMsgWithDataToService(body, sizeof(body), 73);
}

void P2PViewerLink::onP2PHolePunchData(const std::string& pair_info, int channel) {
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    host_pair_info_[Index(channel)] = pair_info;
  }
  WriteLog(0, "onP2PHolePunchData====pair info========<%zu bytes>, CHANNEL_TYPE=%d", pair_info.size(), channel);
}

void P2PViewerLink::SendPairInfoIfRequierd(int channel) {
  const uint8_t type = channel == kP2PUsbChannel ? 143 : channel == kP2PStylusChannel ? 148 : 137;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    text = host_pair_info_[Index(channel)];
  }
  WriteLog(0, "SendPairInfoIfRequierd====================================sending===========%d to ===viewer===CHANNEL_TYPE=%d",
           type, channel);
  std::vector<uint8_t> message(5 + text.size());
  message[0] = type;
  base::WriteBE32(&message[1], static_cast<uint32_t>(text.size()));
  std::memcpy(message.data() + 5, text.data(), text.size());
  if (deps_.service) deps_.service->WriteWhole(message);
}

void P2PViewerLink::onP2PConnected(int64_t stream_handle, int channel) {
  if (channel == kP2PUsbChannel) {
    usb_stream_ = stream_handle;
    usb_connected_ = true;
    return;
  }
  if (channel == kP2PStylusChannel) {
    stylus_connected_ = true;
    if (deps_.request_key_frame) deps_.request_key_frame();
    return;
  }
  if (deps_.reset_tcp_ack_counter) deps_.reset_tcp_ack_counter();
  p2p_active_ = true;
  if (deps_.viewer_type == 11 && deps_.viewer_build >= 7680 && deps_.service) deps_.service->SendByteToService(60);
  const bool current = IsCurrentViewer(deps_.viewer_type, deps_.viewer_build);
  if (HasCurrentTable(deps_.viewer_type) && !current) StartSessionAliveThread();
  Send73(1);
  if (deps_.request_key_frame) deps_.request_key_frame();
  main_stream_ = stream_handle;
  listener_event_.Set();
  if (deps_.has_receiver && deps_.has_receiver()) {
    const int udp = deps_.receiver_udp_frames ? deps_.receiver_udp_frames() : 2;
    WriteLog(0, "ZAVVideoEncoding::onP2PConnected    UDP connected");
    if (deps_.set_pacing) deps_.set_pacing(false, udp);
  }
}

void P2PViewerLink::onP2PDisconnected(int channel) {
  if (channel == kP2PUsbChannel) {
    usb_connected_ = false;
    return;
  }
  if (channel == kP2PStylusChannel) {
    stylus_connected_ = false;
    return;
  }
  if (p2p_active_.exchange(false)) {
    if (deps_.has_receiver && deps_.has_receiver() && deps_.set_pacing)
      deps_.set_pacing(true, deps_.receiver_udp_frames ? deps_.receiver_udp_frames() : 2);
    if (deps_.request_key_frame) deps_.request_key_frame();
  }
  {
    std::lock_guard<std::mutex> lock(text_mu_);
    viewer_pair_info_[0].clear();
  }
  Send73(0);
  WriteLog(0, "ZAVVideoEncoding::onP2PDisconnected UDP disconnected");
}

void P2PViewerLink::ResumeTCP(bool from_keep_alive, bool, int channel) {
  if (channel == kP2PUsbChannel) {
    usb_connected_ = false;
    return;
  }
  if (channel == kP2PStylusChannel) {
    stylus_connected_ = false;
    return;
  }
  if (!from_keep_alive && !p2p_active_.load()) {
    WriteLog(0, "ZAVVideoEncoding::ResumeTCP already TCP running so return");
    return;
  }
  p2p_active_ = false;
  Send73(0);
  if (!from_keep_alive) {
    if (deps_.has_receiver && deps_.has_receiver()) {
      const int udp = deps_.receiver_udp_frames ? deps_.receiver_udp_frames() : 2;
      WriteLog(0, "ResumeTCP===p2p=after udp switch frame cnt is====%d", udp);
      if (deps_.set_pacing) deps_.set_pacing(true, udp);
    }
    if (deps_.request_key_frame) deps_.request_key_frame();
  }
  WriteLog(0, "ZAVVideoEncoding::ResumeTCP and send 138 to viewer");
}

bool P2PViewerLink::TimerP2PRestartThreadRequired() {
  const bool required =
      !deps_.settings_path.empty() &&
      base::ReadIniString(deps_.settings_path, "General Settings", "p2p_restart", "", 8) == "1";
  if (required)
    WriteLog(0, "-----------------------------------------------TimerP2PRestartThreadRequired--------------------------------------true--------");
  else
    WriteLog(0, "-----------------------------------------------TimerP2PRestartThreadRequired--------------------------------------------false--");
  return required;
}

void P2PViewerLink::OnP2PReadData(const uint8_t* data, int64_t length, int channel) {
  if (channel < 0 || channel > 2) return;  // no channel of ours: nothing to keep
  std::lock_guard<std::mutex> lock(read_mu_);
  last_read_[static_cast<size_t>(channel)] = {data, length};
}

bool P2PViewerLink::ReadFromChannel(int64_t length, int channel) { return sessions_[Index(channel)]->readData(length); }

int32_t P2PViewerLink::WriteToChannel(const uint8_t* data, int64_t length, uint8_t type, int channel) {
  P2PSession& s = *sessions_[Index(channel)];
  s.lockWrite();
  const Piece pieces[] = {{&type, 1}, {data, std::max<int64_t>(length, 0)}};
  const int32_t n = WritePieces(s, pieces);
  s.unlockWrite();
  return n;
}

int32_t P2PViewerLink::WriteByteToChannel(uint8_t byte, int channel) {
  P2PSession& s = *sessions_[Index(channel)];
  s.lockWrite();
  const int32_t n = s.write(&byte, 1);
  s.unlockWrite();
  return n;
}

int32_t P2PViewerLink::WriteRawToChannel(const uint8_t* data, int64_t length, int channel) {
  P2PSession& s = *sessions_[Index(channel)];
  s.lockWrite();
  const int32_t n = s.write(data, length);
  s.unlockWrite();
  return n;
}

const uint8_t* P2PViewerLink::GetLastReadData(int channel) {
  std::lock_guard<std::mutex> lock(read_mu_);
  return last_read_[Index(channel)].first;
}

int64_t P2PViewerLink::GetLastReadLength(int channel) {
  std::lock_guard<std::mutex> lock(read_mu_);
  return last_read_[Index(channel)].second;
}

int32_t P2PViewerLink::SendToViewerP2P(const uint8_t* header, int64_t header_length, uint8_t type,
                                       const uint8_t* payload, int64_t payload_length) {
  P2PSession& s = *sessions_[0];
  s.lockWrite();
  // Empty pieces are left out: the result is the last written piece's.
  Piece pieces[3] = {{&type, 1}};
  size_t count = 1;
  if (header_length > 0) pieces[count++] = {header, header_length};
  if (payload_length > 0) pieces[count++] = {payload, payload_length};
  const int32_t n = WritePieces(s, std::span<const Piece>(pieces, count));
  s.unlockWrite();
  return n;
}

bool P2PViewerLink::WriteToChannel(protocol::ByteView message) {
  if (message.empty()) return false;
  return WriteRawToChannel(message.data(), static_cast<int64_t>(message.size()), kP2PMainChannel) ==
         static_cast<int32_t>(message.size());
}

void P2PViewerLink::SendRecordingStatusToViewer(uint8_t status) {
  const uint8_t body[2] = {240, status};
  WriteToChannel(body, 2, 240, kP2PMainChannel);
  WriteLog(0, "sent recording_status to viewer UDP---------->%d", status);
}

int32_t P2PViewerLink::SendBlankHostScreenStatus(uint8_t status) {
  if (!p2p_active_) return 0;
  WriteLog(0, "BLANK_HOST_SCREEN : Sending status : [%d] to viewer.", status);
  const uint8_t body[4] = {9, status, 0, 0};
  return WriteToChannel(body, 4, 9, kP2PMainChannel);
}

void P2PViewerLink::SendRedirectMicStateToViewer(uint8_t state) {
  if (!p2p_active_) return;
  WriteToChannel(&state, 1, 97, kP2PMainChannel);
  WriteLog(0, "====sent redirectmic to viewer p2p==============");
}

int32_t P2PViewerLink::SendBRIToViewer(uint8_t state) {
  if (!p2p_active_) return 0;
  WriteLog(0, "p2p==========SendBRIToViewer======>%d", state);
  const uint8_t body[2] = {128, state};
  return WriteToChannel(body, 2, 128, kP2PMainChannel);
}

void P2PViewerLink::SendP2PSessionIdToViewer(const std::string& id) {
  WriteLog(0, "LOGGER : p2p : session id at 131 : %s", id.c_str());
  if (id == " ") {
    WriteLog(0, "ZAV : p2p : Unique ID is NULL not =========sending to viewer.");
    return;
  }
  uint8_t header[4];
  base::WriteBE32(header, static_cast<uint32_t>(id.size()));
  SendToViewerP2P(header, 4, 131, reinterpret_cast<const uint8_t*>(id.data()), static_cast<int64_t>(id.size()));
}

void P2PViewerLink::SendProtocol67ToViewer() {
  WriteLog(0, "p2p=================SendProtocol67ToViewer");
  if (deps_.viewer_type < 11 || deps_.viewer_type > 16) return;
  WriteByteToChannel(67, kP2PMainChannel);
  if (deps_.service) deps_.service->SendByteToService('O');
}

void P2PViewerLink::SendProtocol68ToViewer() {
  WriteLog(0, "p2p=================SendProtocol68ToViewer");
  if (deps_.viewer_type != 11 && deps_.viewer_type != 12) return;
  WriteByteToChannel(68, kP2PMainChannel);
  if (deps_.service) deps_.service->SendByteToService('R');
}

void P2PViewerLink::SendProtocol168ToViewer() {
  WriteLog(0, "p2p=================SendProtocol168ToViewer");
  if (deps_.viewer_type != 11 && deps_.viewer_type != 12 && deps_.viewer_type != 16) return;
  WriteByteToChannel(168, kP2PMainChannel);
  if (deps_.service) deps_.service->SendByteToService('R');
}

void P2PViewerLink::SendLockStateToViewer(const std::string& ini, int clean_boot, const std::string& user_name) {
  // Asked at every frame: one read of the file serves all its values.
  const base::IniSnapshot settings(ini);
  const bool locked_setting = settings.Read("General Settings", "IsSystemLocked", "", 8) == "1" ||
                              settings.Read("General Settings", "IsLogOff", "", 8) == "1";
  const std::string user = settings.Read("RegSettings", "Username", "", 256);
  const bool reboot = settings.Read(user, "IsReboot", "", 8) == "1";
  const uint8_t locked = locked_setting && !reboot && clean_boot != 1 && clean_boot != 2 ? 1 : 0;
  lock_state_ = locked;
  if (locked == last_told_lock_state_.load()) return;
  WriteLog(0, "p2p=====================sending 140 to viewer");
  last_told_lock_state_ = locked;
  WriteLog(0, "p2p=================ZAV : IsSystemLocked = %d", locked);
  WriteLog(0, "p2p==============ZAV : nRestartMode = %d", clean_boot);
  bool allowed;
  const std::string allow = settings.Read(user, "AllowWinAuth", "", 10);
  if (settings.Read("enterprise", "EntepriseUser", "", 10) == "1") {
    allowed = settings.Read("AWL", user, "", 10) == "1";
    WriteLog(0, "ZAV: p2p IsAllowWindAuth for ENT = %d", allowed ? 1 : 0);
  } else {
    allowed = allow == "1";
    WriteLog(0, "ZAV: WEB IsAllowWindAuth = %d", allowed ? 1 : 0);
  }
  const uint8_t type = 140;
  const uint8_t allowed_byte = allowed ? 1 : 0;
  uint8_t length[4];
  base::WriteBE32(length, static_cast<uint32_t>(user_name.size()));
  if (!user_name.empty())
    WriteLog(0, "ZAV: sending username  case 64 stringLen = %d, m_LoggedInUserNameOnly = %s",
             static_cast<int>(user_name.size()), user_name.c_str());
  // One hold of the write lock, one write per piece; each piece's result is only logged.
  P2PSession& s = *sessions_[kP2PMainChannel];
  s.lockWrite();
  auto put = [&s](const uint8_t* data, int64_t size, const char* line) {
    WriteLog(0, line, std::to_string(s.write(data, size)).c_str());
  };
  put(&type, 1, "p2p===msg    140 sent with msg size ======%s");
  put(&locked, 1, "p2p  msg=21 frames data length: and written==data==========%s");
  put(&allowed_byte, 1, "p2p msg=21 actual data sent lentgth===========%s");
  put(length, 4, "p2p  21 frames data length: and written==data==========%s");
  if (!user_name.empty())
    put(reinterpret_cast<const uint8_t*>(user_name.data()), static_cast<int64_t>(user_name.size()),
        "p2p 21 actual data sent lentgth===========%s");
  s.unlockWrite();
}

void P2PViewerLink::SendCursorShapeToViewerP2P(const uint8_t* body, int64_t size, int sync_mode) {
  if (sync_mode == 1) WriteLog(0, "p2p=================SendProtocol59ToViewer===%d", sync_mode);
  const int64_t record = sync_mode == 1 ? 16 : 20;
  if (size < record) return;
  const int64_t written = deps_.viewer_type == 16 ? record - 1 : record;
  const uint8_t type = 59;
  P2PSession& s = *sessions_[kP2PMainChannel];
  s.lockWrite();
  // One write per piece: the type, the record, then its blocks as they follow it.
  s.write(&type, 1);
  s.write(body, written);
  if (size > record) s.write(body + record, size - record);
  s.unlockWrite();
}

void P2PViewerLink::RelayCopyPasteToViewer(uint8_t type, const uint8_t* record, uint8_t version,
                                           protocol::ByteView content) {
  const int64_t record_length = deps_.viewer_type == 16 ? 11 : 12;
  // The record's length, but never past what the service sent.
  const int64_t length = std::min<int64_t>(base::ReadLE32(record), static_cast<int64_t>(content.size()));
  P2PSession& s = *sessions_[kP2PMainChannel];
  s.lockWrite();
  auto put = [&s](const uint8_t* data, int64_t size, const char* line) {
    WriteLog(0, line, std::to_string(s.write(data, size)).c_str());
  };
  put(&type, 1, "p2p=====rfbcopypaste_serverToclient==sent with msg size ======%s");
  put(&version, 1, "p2p ==rfbcopypaste_serverToclient==length: and written==data==========%s");
  put(record, record_length, "p2p =====rfbcopypaste_serverToclient=================actual data sent lentgth===========%s");
  if (record[10] == 0) put(content.data(), length, "p2p===content sent ======%s==");
  s.unlockWrite();
}

void P2PViewerLink::RelayCopyPasteDataToViewer(uint8_t type, const uint8_t* length4, protocol::ByteView data) {
  P2PSession& s = *sessions_[kP2PMainChannel];
  s.lockWrite();
  auto put = [&s](const uint8_t* bytes, int64_t size, const char* line) {
    WriteLog(0, line, std::to_string(s.write(bytes, size)).c_str());
  };
  put(&type, 1, "p2p===2==rfbcopypaste_serverToclient==sent with msg size ======%s");
  put(length4, 4, "p2p ==2====rfbcopypaste_serverToclient==length: and written==data==========%s");
  put(data.data(), static_cast<int64_t>(data.size()),
      "p2p ==2===rfbcopypaste_serverToclient=================actual data sent lentgth===========%s");
  s.unlockWrite();
}

void P2PViewerLink::OnSessionAliveReply() {
  const int64_t start = rtt_start_ms_.load();
  if (start < 0) return;
  const int64_t elapsed = clock().NowMs() - start;
  const bool doubled = double_rtt_.load();
  const uint64_t ms = static_cast<uint64_t>(elapsed < 0 ? 0 : elapsed) * (doubled ? 2 : 1);
  if (deps_.debug_log && deps_.debug_log())
    WriteLog(0, "ZAV : P2P rfbSessionAlive  response received thisClass->m_double_rtt = %d and RTT is================%lf ms",
             doubled ? 1 : 0, static_cast<double>(ms));
  if (deps_.add_rtt_sample) deps_.add_rtt_sample(ms);
  double_rtt_ = false;
}

void P2PViewerLink::OnChannelFrameAck() {
  rtt_start_ms_ = clock().NowMs();
  double_rtt_ = true;
}

void P2PViewerLink::StartSessionAliveForCurrentViewer() {
  if (IsCurrentViewer(deps_.viewer_type, deps_.viewer_build)) StartSessionAliveThread();
}

void P2PViewerLink::SendRedirectUsbMenuStatusToViewer(uint8_t status) {
  WriteLog(0, "USB : SendRedirectUsbMenuStatusToViewer usb_status======================>:%d", status);
  if (deps_.service) deps_.service->SendMsgWithDataToService(&status, 1, 147);
}

void SendChatEntry(const std::string& entry, P2PViewerLink* link, ServiceSender* service) {
  uint8_t record[8] = {11, 0, 0, 0, 0, 0, 0, 0};
  const bool control = entry == "-2" || entry == "-5" || entry == "-6";
  const int32_t value = control ? std::atoi(entry.c_str()) : static_cast<int32_t>(entry.size());
  base::WriteBE32(&record[4], static_cast<uint32_t>(value));
  const bool active = link && link->IsP2PActive();
  if (control) {
    if (value != -2) WriteLog(0, "ZAV : Desktop : lTextChat %d", value);
    if (active) {
      WriteLog(0, "p2p===========protocol===rfbTextChat===%d", value == -2 ? 1 : value == -5 ? 2 : 3);
      link->WriteToChannel(record, 8, 11, kP2PMainChannel);
    } else if (service) {
      service->SendMsgWithDataToService(record, 8, 11);
    }
    return;
  }
  if (active) {
    WriteLog(0, "p2p===========protocol===rfbTextChat===4");
    link->SendToViewerP2P(record, 8, 11, reinterpret_cast<const uint8_t*>(entry.data()), static_cast<int64_t>(entry.size()));
  } else if (service) {
    const uint8_t type = 11;
    service->WriteWhole({protocol::ByteView(&type, 1), protocol::ByteView(record, 8),
                         protocol::ByteView(reinterpret_cast<const uint8_t*>(entry.data()), entry.size())});
  }
}

void P2PViewerLink::StartSessionAliveThread() {
  std::lock_guard<std::mutex> lock(threads_mu_);
  if (shutting_down_) return;
  ++alive_threads_started_;
  alive_threads_.emplace_back([this] { SessionAliveThread(); });
}

void P2PViewerLink::SessionAliveThread() {
  WriteLog(0, "SessionAliveThread running to keep the websocket channel alive while p2p is active");
  const bool current = IsCurrentViewer(deps_.viewer_type, deps_.viewer_build);
  auto running = [this] { return !shutting_down_.load() && (!deps_.is_running || deps_.is_running()); };
  while (running()) {
    if (!p2p_active_.load() && !current) {
      WriteLog(0, "ZAV : rfbSessionAlive thread exited for viewer type=%d", deps_.viewer_type);
      return;
    }
    if (deps_.service) deps_.service->SendByteToService(60);
    if (p2p_active_.load() && current) {
      WriteByteToChannel(60, kP2PMainChannel);
      if (deps_.debug_log && deps_.debug_log()) WriteLog(0, "ZAV : rfbSessionAlive via P2P channel sent to viewer");
      rtt_start_ms_ = clock().NowMs();
      double_rtt_ = false;
    }
    {
      std::unique_lock<std::mutex> lock(alive_mu_);
      clock().WaitFor(alive_cv_, lock, kSessionAlivePeriodMs, [this] { return shutting_down_.load(); });
    }
    if (!running()) break;
    if (deps_.send_session_statistics) deps_.send_session_statistics();
  }
}

}  // namespace host
