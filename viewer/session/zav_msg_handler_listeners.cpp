// The listener half of ZAVMsgHandler: one reader thread per transport takes a type byte at a time,
// reads that type's body through the protocol library (every length checked against its cap) and
// dispatches it to the session, the video path or the handler's own readers.
#include <algorithm>
#include <cerrno>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/message_types.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/app/viewer_events.h"
#include "viewer/session/helper_launches.h"
#include "viewer/ports/viewer_stage_times.h"
#include "viewer/video/hardware_video.h"

namespace viewer {

using protocol::HostMsg;
using protocol::HostOs;
using protocol::ReadStatus;
using protocol::Transport;

namespace {

// A screen side the viewer can allocate pictures for; anything larger is not a screen.
constexpr int kMaxScreenDimension = 16384;

int64_t NowMs() { return base::GetClock().NowMs(); }

const char* Tag(int src) { return src == 0 ? "TCP" : src == 1 ? "LAN" : "UDP"; }

bool NewFlowStructure(const protocol::HostIdentity& h) {
  return (h.os == HostOs::kLinux && h.build >= 400) || (h.os == HostOs::kMac && h.build > 7628) ||
         (h.build > 7642 && protocol::IsWindowsAbove60(h));
}

// Hosts that pace frames by the early acknowledgement of messages 63 and 64.
bool HostTakesEarlyAck(const protocol::HostIdentity& h, bool video) {
  if (h.os == HostOs::kLinux || h.build > 727 || (h.os == HostOs::kMac && h.build > 726)) return true;
  return video && (h.os == HostOs::kIos || h.os == HostOs::kAndroid);
}

// Hosts whose peer-to-peer frames wait for the relay's last frame to be shown.
bool HostHandsOverFromRelay(const protocol::HostIdentity& h) {
  switch (h.os) {
    case HostOs::kWindows: return h.build >= 7680;
    case HostOs::kMac: return h.build >= 7731;
    case HostOs::kAndroid: return h.build >= 116;
    case HostOs::kLinux: return h.build >= 4179;
    default: return false;
  }
}

// Newer Android hosts answer 66 with a sound-permission byte; the others follow it with a video frame.
bool HostSendsSoundPermission(const protocol::HostIdentity& h) {
  return h.os == HostOs::kAndroid && h.build >= 119 && h.os_detail_number >= 29;
}

bool WindowsAtLeast61(const protocol::HostIdentity& h) {
  return h.win_major > 6 || (h.win_major == 6 && h.win_minor >= 1);
}

bool ValidScreenSize(int w, int h) { return w >= 0 && h >= 0 && w <= kMaxScreenDimension && h <= kMaxScreenDimension; }

std::string Text(const protocol::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

ZAVMsgHandler::ZAVMsgHandler() : ZAVMsgHandler(ListenerOptions{}) {}

ZAVMsgHandler::ZAVMsgHandler(ListenerOptions options) : options_(std::move(options)), ack_policy_(options_.slow_ack) {
  enable_ack_ = options_.enable_ack;
  debug_log_ = options_.debug_log;
  video_ = std::make_unique<VideoFrameProcessor>(monitors_, VideoFrameProcessor::Options{options_.allow_intel, false});
  video_->SetKeyFrameRequester([this] { SendKeyFrameRequest(); });
  video_->SetGpuCrop(CreateCropGPU());
  video_->SetDebugLog(options_.debug_log);
  decode_thread_ = std::make_unique<VideoDecodeThread>(
      [this](const std::vector<uint8_t>& payload, bool present) { DecodeQueuedFrame(payload, present); },
      options_.skip_stale_presents);
  frame_rate_window_start_ms_ = NowMs();
}

ZAVMsgHandler::~ZAVMsgHandler() {
  stop_listening_ = true;
  stop_sound_ = true;
  stop_p2p_ = true;
  p2p_listener_event_.Set();
  JoinListeners();
  stop_ack_ = true;
  ack_event_.Set();
  if (ack_thread_.joinable()) ack_thread_.join();
  {
    std::lock_guard lock(lock_status_mu_);
    if (lock_status_thread_.joinable()) lock_status_thread_.join();
  }
  decode_thread_->Stop();  // no reader feeds it any more
  cursor_builder_.JoinBuilders();
}

void ZAVMsgHandler::SetScreenUpdate(ScreenUpdateSink* screen) {
  screen_ = screen;
  video_->SetSink(screen);
}

void ZAVMsgHandler::SetSession(IOnScreenUpdate* screen, IOnChatMessage* chat, IOnAbortConnection* abort,
                               IFileTransferStatus* file_transfer, IVideoBitmapRows* bitmap_rows) {
  session_screen_ = screen;
  session_forwarder_ =
      screen ? std::make_unique<SessionScreenUpdate>(*screen, chat, abort, file_transfer, bitmap_rows) : nullptr;
  cursor_builder_.InitRemoteCursorMetrics(ui::GetCursorMetrics());
  if (session_forwarder_) session_forwarder_->SetFileTransferRoute(ft_route_);
  SetScreenUpdate(session_forwarder_.get());
}

void ZAVMsgHandler::StartAckRequestThread() {
  if (ack_thread_.joinable()) return;
  stop_ack_ = false;
  ack_thread_ = ui::WorkerThread([this] { AckRequestThread(); });
}

void ZAVMsgHandler::AckRequestThread() {
  for (;;) {
    if (!ack_event_.Wait() || stop_ack_) return;
    if (session_lock_wait_.exchange(false)) {
      WriteLog(1, "ZAV : Connection : Session lock wait");
      base::GetClock().SleepMs(1000);
      WriteLog(1, "ZAV : Connection : Session lock resume");
    }
    SendFrameAck();
  }
}

int ZAVMsgHandler::CallOnScreenSlot100() { return session_screen_ ? session_screen_->GetUSBSocket() : -1; }

void ZAVMsgHandler::SignalH2HCopied() {
  EventSlot slot;
  if (SetH2HCopiedEvent(options_.settings_path, slot) && slot) slot->Set();
}

void ZAVMsgHandler::SignalH2HPasted() {
  EventSlot slot;
  if (SetH2HPastedEvent(options_.settings_path, slot) && slot) slot->Set();
}

void ZAVMsgHandler::SetFileTransferRoute(FileTransferRoute* route) {
  ft_route_ = route;
  if (session_forwarder_) session_forwarder_->SetFileTransferRoute(route);
}

void ZAVMsgHandler::SetFileTransferOldProtocol(bool old) {
  for (auto& r : readers_) r.SetFileTransferOldProtocol(old);
}

bool ZAVMsgHandler::SetMainReceiveTimeout(int milliseconds) {
  return main_socket_ && main_socket_->SetReceiveTimeout(milliseconds);
}

// ---------------------------------------------------------------- threads

void ZAVMsgHandler::StartP2PListenerThread() {
  std::lock_guard start(p2p_start_mu_);
  StopP2PListenerThread();
  std::unique_lock lock(p2p_thread_mu_);
  p2p_joined_.wait(lock, [&] { return p2p_joins_ == 0; });
  if (p2p_thread_.joinable()) return;  // asked from the reader itself, which is still running
  stop_p2p_ = false;
  p2p_read_failed_ = false;
  p2p_listener_event_.Reset();
  p2p_reading_ = true;
  p2p_thread_ = ui::WorkerThread([this] {
    StartHostMsgListenerThreadFromP2P();
    std::lock_guard ended(p2p_thread_mu_);
    p2p_reading_ = false;
    p2p_reader_ended_.notify_all();
  });
}

void ZAVMsgHandler::StopP2PListenerThread() {
  // The reader is not killed: it ends at its next check, released from its wait by the event.
  ui::WorkerThread reader;
  {
    std::lock_guard lock(p2p_thread_mu_);
    stop_p2p_ = true;
    p2p_listener_event_.Set();
    if (!p2p_thread_.joinable() || p2p_thread_.get_id() == std::this_thread::get_id()) return;
    reader = std::move(p2p_thread_);
    ++p2p_joins_;
  }
  reader.join();
  std::lock_guard lock(p2p_thread_mu_);
  --p2p_joins_;
  p2p_joined_.notify_all();
}

bool ZAVMsgHandler::WaitP2PReaderEnded(int64_t timeout_ms) {
  std::unique_lock lock(p2p_thread_mu_);
  // Asked from the reader itself, in the middle of a message: it has not ended, and waiting would not help.
  if (p2p_thread_.joinable() && p2p_thread_.get_id() == std::this_thread::get_id()) return false;
  return base::GetClock().WaitFor(p2p_reader_ended_, lock, timeout_ms, [&] { return !p2p_reading_; });
}

bool ZAVMsgHandler::P2PReaderRunning() {
  std::lock_guard lock(p2p_thread_mu_);
  return p2p_reading_;
}

void ZAVMsgHandler::AdoptCarryingChannel() {
  p2p_brings_first_frame_ = true;
  tcp_drained_ = true;
  tcp_drained_event_.Set();
}

void ZAVMsgHandler::StartHostMsgListenerFromP2P() {
  WriteLog(1, "P2P StartHostMsgListenerFromP2P---------->started");
  p2p_listener_event_.Set();
  WriteLog(1, "P2P------->p2p_listner_event set------->done");
}

void ZAVMsgHandler::StopReading() {
  stop_listening_ = true;
  p2p_listener_event_.Set();  // a peer-to-peer reader still waiting for its channel ends too
  if (main_websocket_) WriteLog(1, "StopReading WB close");
}

void ZAVMsgHandler::JoinListeners() {
  ui::WorkerThread p2p;
  {
    std::lock_guard lock(p2p_thread_mu_);
    if (p2p_thread_.joinable() && p2p_thread_.get_id() != std::this_thread::get_id()) p2p = std::move(p2p_thread_);
  }
  if (p2p.joinable()) p2p.join();
  if (ws_sound_thread_.joinable() && ws_sound_thread_.get_id() != std::this_thread::get_id()) ws_sound_thread_.join();
}

bool ZAVMsgHandler::TakeMainDataReceivedFlag() {
  SendLock lock(*this);
  return main_data_received_.exchange(false);
}

bool ZAVMsgHandler::TakeUsbDataReceivedFlag() {
  SendLock lock(*this);
  return p2p_data_received_.exchange(false);
}

void ZAVMsgHandler::Disconnect() {
  if (screen_) screen_->OnDisconnect();
  else if (on_disconnect_) on_disconnect_();
}

// ---------------------------------------------------------------- the three loops

void ZAVMsgHandler::StartHostMsgListenerThreadFromWebSock() {
  WriteLog(1, NewFlowStructure(host()) ? "NEW FLOW STRUCTURE TCP" : "OLD FLOW STRUCTURE TCP");
  ReaderState reader;
  while (!stop_listening_) {
    int type = 255;
    auto m = main_websocket_ ? main_websocket_->ReceiveMessage() : std::nullopt;
    if (m && !m->data.empty()) {
      type = m->data[0];
    } else if (!main_websocket_ || !main_websocket_->IsOpen()) {
      // A closed websocket answers every read at once: end instead of spinning on it.
      WriteLog(1, "ZAV : Connection : websocket closed : Exit");
      if (!stop_listening_) Disconnect();
      break;
    }
    if (type == 0) continue;
    if (type == 255 || !protocol::HostMsgAcceptedOn(static_cast<uint8_t>(type), Transport::kWebSocket)) {
      UnknownTypeOnWebSocket(type);
      continue;
    }
    if (Dispatch(Src::kWebSocket, static_cast<uint8_t>(type), reader) == Next::kEnd) break;
  }
  EndOfReading(Src::kWebSocket);
  WriteLog(1, "starthostmsglistnerthreadfromwebsock================exited");
}

void ZAVMsgHandler::UnknownTypeOnWebSocket(int type) {
  const auto h = host();
  if (h.os != HostOs::kWindows || h.build < 7626 || unknown_type_reported_) return;
  WriteLog(1, "ZAV : Connection : Unknown Msg Type %d : Exit sock - sending 136", type);
  const uint8_t body[1] = {protocol::ToByte(protocol::ViewerMsg::kUnknownTypeReply)};
  WriteExactWithMsg(body, 0, false);
  unknown_type_reported_ = true;
}

void ZAVMsgHandler::StartHostMsgListenerThreadFromLAN() {
  const auto h = host();
  WriteLog(1, NewFlowStructure(h) ? "NEW FLOW STRUCTURE LAN" : "OLD FLOW STRUCTURE LAN");
  if (h.os == HostOs::kIos || h.os == HostOs::kAndroid) {
    std::lock_guard lock(ack_mu_);
    ack_policy_.SetSlowAck();
  }
  ReaderState reader;
  while (!stop_listening_) {
    uint8_t type = 0;
    errno = 0;
    const long r = ReadExact(std::span<uint8_t>(&type, 1));
    if (r <= 0) {
      if (stop_listening_) break;
      if (r < 0 && errno == EINTR) continue;
      // A closed or failed socket never delivers again; reading on would only spin. A receive time-out
      // (the LAN set-up's 12 s, a print job's 16 s) ends the connection too: a running host sends
      // pictures many times a second, and on this route nothing else notices one that stopped
      // answering (the display window's receive check runs on the relay route only).
      WriteLog(1, "ZAV : Connection : LAN socket %s (%ld) : Exit", r == 0 ? "closed" : "failed", r);
      Disconnect();
      break;
    }
    if (type <= 6 || type > 251 || !protocol::HostMsgAcceptedOn(type, Transport::kLan)) {
      WriteLog(1, "ZAV : Connection : Unknown Msg Type LAN : Exit");
      WriteLog(1, "ZAV : Connection : Unknown Msg Type %d : Exit LAN", type);
      Disconnect();
      break;
    }
    if (Dispatch(Src::kLan, type, reader) == Next::kEnd) break;
  }
  EndOfReading(Src::kLan);
}

void ZAVMsgHandler::StartHostMsgListenerThreadFromP2P() {
  WriteLog(1, "StartHostMsgListenerThreadFromP2P------>running p2p------>waiting for p2p connection ------>event");
  p2p_listener_event_.Wait();
  WriteLog(1, "p2p_listner_event --------->triggered");
  ReaderState reader;
  // However the reader ends, the frames it queued are dealt with.
  struct EndGuard {
    ZAVMsgHandler* h;
    ~EndGuard() {
      h->EndOfReading(Src::kP2P);
      h->p2p_reader_link_.reset();
    }
  } end_guard{this};
  while (true) {
    if ((stop_listening_ && !p2p_reads_through_loss_) || stop_p2p_) {
      WriteLog(1, "exiting ============================================p2p listner thread");
      return;
    }
    // Each message is read whole from the channel it started on, which stays alive until then.
    p2p_reader_link_ = P2PLinkNow();
    if (!p2p_reader_link_ || !p2p_reader_link_->channel.IsConnected() || !p2p_active_) {
      WriteLog(1, "p2p   not connected------>so returning from p2p listner thread");
      return;
    }
    protocol::Bytes b;
    if (p2p_reader_link_->source.ReadFixed(1, b) != ReadStatus::kOk) {
      // A failed read does not heal: reading on would only spin. The channel's next connection starts
      // a reader of its own.
      WriteLog(1, "Data read not done ----->StartHostMsgListenerThreadFromP2P");
      p2p_read_failed_ = true;
      return;
    }
    if (!protocol::HostMsgAcceptedOn(b[0], Transport::kP2P)) continue;  // ignored on this channel
    if (Dispatch(Src::kP2P, b[0], reader) == Next::kEnd) return;
  }
}

// ---------------------------------------------------------------- dispatch

protocol::PieceSource* ZAVMsgHandler::SourceFor(Src src) {
  switch (src) {
    case Src::kWebSocket: return ws_source_.get();
    case Src::kLan: return lan_source_.get();
    case Src::kP2P: return p2p_reader_link_ ? &p2p_reader_link_->source : nullptr;
  }
  return nullptr;
}

const char* ZAVMsgHandler::ReadFailureLine(Src src, const protocol::HostMessage& partial) const {
  switch (static_cast<HostMsg>(partial.type)) {
    case HostMsg::kCurrentScreenResolution:
      return "ZAV : HandleScreenResolutionMsg : Read : Failed";
    case HostMsg::kCurrentMonitor:
    case HostMsg::kOtherMonitor:
      return "ZAV : HandleSwitchMonitorMsg : Read : Failed";
    case HostMsg::kDisplayChange:
      return DisplayChangeReadFailureLine(src, partial);
    case HostMsg::kMonitorText:
      return MonitorNumberReadFailureLine(src);
    case HostMsg::kAllMonitorsInfo:
      return CoordinatesReadFailureLine(src, partial);
    case HostMsg::kStreamParameters:
      return src == Src::kWebSocket ? "ZAV : ReadAudioVideoInitStreamParameters WS : Read : Failed"
             : src == Src::kLan     ? "ZAV : ReadAudioVideoInitStreamParameters : Read : Failed"
                                    : "p2p--->ZAV : ReadAudioVideoInitStreamParameters : Read : Failed";
    case HostMsg::kDraggedFilePaths:
      return "FILE_COPYPASTE : ReadClipboardDataMessage : Read : Failed";
    case HostMsg::kCopyPaste:
      // A chunk of an announced item says which of its two reads failed: the length or the bytes.
      if (partial.clipboard_chunk)
        return partial.fixed.size() < 4 ? "CLIPBOARD : ReadChunkData at step0" : "CLIPBOARD : ReadChunkData at step1";
      // The socket's reader of the newer form says which of its first two reads failed: the version
      // byte (nothing read) or the header after it.
      if (src != Src::kLan || !protocol::HostSendsNewClipboardForm(host())) return nullptr;
      if (partial.fixed.empty()) return "CLIPBOARD : ReadExact at step0";
      return partial.fixed.size() == 1 ? "CLIPBOARD : ReadExact at step1" : nullptr;
    case HostMsg::kAudioVideoPacket: {
      if (src == Src::kWebSocket) return "ZAV : Read : Failed 1";
      // Without its whole lead-in the header failed; with it, the packet's bytes did.
      const bool header_read = partial.fixed.size() == protocol::MediaLeadIn::kSize;
      if (src == Src::kLan) return header_read ? "ZAV : Read : Failed 2" : "ZAV : Read : Failed 1";
      return header_read ? "P2P---> ZAV : Read : Failed 2" : "P2P------>ZAV : Read : Failed 1";
    }
    case HostMsg::kVideoFrame:
    case HostMsg::kOpenFileTransfer:
      // The header is parsed before the payload is read: with it, the payload failed.
      if (src == Src::kLan) return partial.video ? "LAN : Read image buffer failed." : "LAN : Read image structure failed.";
      if (src == Src::kWebSocket && debug_log_)
        return partial.video ? "DEBUG_LOG : TCP : Received frame data is empty"
                             : "DEBUG_LOG : TCP Received stucture had empty data";
      return nullptr;
    default:
      return nullptr;
  }
}

ZAVMsgHandler::Next ZAVMsgHandler::OnReadFailure(Src src, const protocol::HostMessage& partial, ReadStatus status) {
  const uint8_t type = partial.type;
  if (const char* line = ReadFailureLine(src, partial)) {
    WriteLog(1, "%s", line);
  } else {
    WriteLog(1, "ZAV : Connection : message %d on %s could not be read (%s) : Exit", type, Tag(static_cast<int>(src)),
             protocol::ReadStatusName(status));
  }
  // A message that cannot be read whole leaves the stream out of step. A peer-to-peer channel that
  // merely dropped ends its reader only (the relay still carries the session); anything the host sent
  // wrong ends the connection.
  // A display change that could not be read still answers the request: the session waits for nothing.
  if (type == protocol::ToByte(HostMsg::kDisplayChange))
    monitors_.AnswerMonitorRequest(GetCurrentMonitorType() == kMonitorTypeSplitView);
  if (src == Src::kP2P && (status == ReadStatus::kClosed || status == ReadStatus::kFailed)) return Next::kEnd;
  if (!stop_listening_) Disconnect();
  return Next::kEnd;
}

ZAVMsgHandler::Next ZAVMsgHandler::Dispatch(Src src, uint8_t type, ReaderState& reader) {
  const auto h = host();
  switch (static_cast<HostMsg>(type)) {
    case HostMsg::kVideoFrame:
      return VideoFrame(src, reader);
    case HostMsg::kDraggedFilePaths:
      if (screen_ && screen_->IsViewOnlyPolicy()) return Next::kEnd;  // ends before the body, as the host expects
      SetH2VCopyToClipboardEvent(options_.settings_path, options_.web_launch);
      break;
    case HostMsg::kAudioVideoPacket:
      // Its own flag: a sound packet ahead of the first picture must not use up the first-frame work.
      if (!first_av_packet_seen_.exchange(true))
        WriteLog(1, src == Src::kWebSocket ? "Received first Video(Sound)Frame on viewer"
                                           : "FIRSTFRAME : Received first Frame on viewer");
      if (HostTakesEarlyAck(h, false)) {
        if (src != Src::kWebSocket) {
          SendFrameAck();
        } else if (enable_ack_) {
          std::lock_guard lock(ack_mu_);
          if (ack_policy_.OnTypeByte(quality_number_)) SendFrameAck();
        }
      }
      break;
    case HostMsg::kOpenFileTransfer:
      if (!HostSendsSoundPermission(h)) {
        WriteLog(1, src == Src::kWebSocket ? "PROTOCOL : TCP : Received : 66."
                    : src == Src::kLan     ? "PROTOCOL : LAN : Received : 66"
                                           : "PROTOCOL : UDP : Received : 66.");
        if (screen_) screen_->OpenFileTransferWindow();
      }
      break;
    default:
      break;
  }
  // Older hosts follow 66 with one video frame, read by the transport's frame reader.
  if (type == protocol::ToByte(HostMsg::kOpenFileTransfer) && !HostSendsSoundPermission(h))
    return src == Src::kWebSocket ? ReadVideoFrameWS(type) : src == Src::kLan ? ReadVideoFrameLAN(type) : ReadVideoFrameP2P(type);
  const int64_t start = NowMs();
  protocol::HostMessage m;
  const ReadStatus status = readers_[static_cast<size_t>(src)].ReadBody(type, *SourceFor(src), m);
  if (status != ReadStatus::kOk) return OnReadFailure(src, m, status);
  if (type == protocol::ToByte(HostMsg::kAudioVideoPacket)) {
    if (src == Src::kWebSocket) ReadAudioFrameWS(m, start);
    else if (src == Src::kLan) ReadAudioVideoPacket(m, start);
    else ReadAudioVideoPacketP2P(m, start);
    return Next::kGoOn;
  }
  // Cursor shapes and session alive come often and touch nothing the decoder uses; every other
  // message takes effect after the frames the host sent before it, as it did when the reader decoded.
  if (type != protocol::ToByte(HostMsg::kCursorShape) && type != protocol::ToByte(HostMsg::kSessionAlive))
    FinishQueuedFrames("message");
  return DispatchMessage(src, m, reader);
}

ZAVMsgHandler::Next ZAVMsgHandler::DispatchMessage(Src src, const protocol::HostMessage& m, ReaderState&) {
  const auto h = host();
  if (!screen_) {
    WriteLog(1, "ZAV : message %d without a session", m.type);
    return Next::kGoOn;
  }
  ScreenUpdateSink& screen = *screen_;
  switch (static_cast<HostMsg>(m.type)) {
    case HostMsg::kFileTransfer:
      screen.SendFileTransferPacketMessage(m);
      break;
    case HostMsg::kBlankScreenState:
      ReadBlankScreenState(src, m);
      break;
    case HostMsg::kTextChat:
      ReadChatMessage(m);
      break;
    case HostMsg::kOtherMonitor:
      HandleOtherMonitorMsg(src, m);
      screen.ClearMonitorSwitchInProgress();
      break;
    case HostMsg::kCurrentMonitor:
      if (src == Src::kWebSocket) {
        WriteLog(1, "ZAV : message zavCurrentMonitorMsg : Received: %d", 17);
        return HandleSwitchMonitorMsg(m);
      }
      return src == Src::kLan ? HandleSwitchMonitorMsgLAN(m) : HandleSwitchMonitorMsgP2P(m);
    case HostMsg::kDisplayChange:
      DisplayChangeReceived(src, m);
      monitor_change_event_.Set();
      break;
    case HostMsg::kMonitorText:
      if (src == Src::kWebSocket) HandleMonitorNumberChangedMsg(m);
      else if (src == Src::kLan) HandleMonitorNumberChangedMsgLAN(m);
      else HandleMonitorNumberChangedMsgP2P(m);
      break;
    case HostMsg::kAllMonitorsInfo:
      WriteLog(1, "MONITOR : Protocol 20 ( All monitros info)");
      if (src == Src::kWebSocket) GetCoordinatesOfMonitorsInVirtualSurfaceWebSocket(m);
      else if (src == Src::kLan) GetCoordinatesOfMonitorsInVirtualSurfaceLAN(m);
      else GetCoordinatesOfMonitorsInVirtualSurfaceP2P(m);
      video_->ClearMultiMonitorCropReady();
      screen.CreateMultipleWindowThread();
      break;
    case HostMsg::kMonitorMessage:
      WriteLog(1, "MONITOR : Received protocol 21 : Message : %s", Text(m.data).c_str());
      monitor_change_event_.Set();
      break;
    case HostMsg::kCurrentScreenResolution:
      if (src == Src::kWebSocket) WriteLog(1, "ZAV : message rfbCurrentScreenResolutionMsg : Received: %d", 23);
      return HandleScreenResolutionMsg(src, m);
    case HostMsg::kMonitorNotice:
      screen.ClearMonitorSwitchInProgress();
      break;
    case HostMsg::kDraggedFilePaths:
      ReadClipboardDataMessage(m);
      break;
    case HostMsg::kCursorShape:
      GetHostCursorImage(m);
      break;
    case HostMsg::kSessionAlive:
      if (src == Src::kP2P) {
        WriteOneByteOverP2P(protocol::ToByte(protocol::ViewerMsg::kSessionAlive));
        if (debug_log_) WriteLog(1, "Received rfbSessionAlive from Host------->p2p");
        break;
      }
      if (src == Src::kWebSocket && debug_log_) WriteLog(1, "Received session alive msg=============on TCP channel");
      OnSessionAliveReceived();
      // The relay's last frame is on screen: the peer-to-peer reader may decode its own.
      if (src == Src::kWebSocket && !tcp_drained_ && P2PConnectedNow()) {
        tcp_drained_ = true;
        tcp_drained_event_.Set();
      }
      break;
    case HostMsg::kSessionOverridden:
      WriteLog(1, src == Src::kP2P ? "ZAV : Session Override : Received------->p2p" : "ZAV : Session Override : Received");
      if (src != Src::kP2P) {
        screen.CloseAllExesAndExit();
        return Next::kEnd;
      }
      break;
    case HostMsg::kStreamParameters:
      if (src == Src::kWebSocket) ReadAudioVideoInitStreamParametersWS(m);
      else ReadAudioVideoInitStreamParameters(src, m);
      break;
    case HostMsg::kIgnored65:
      break;
    case HostMsg::kOpenFileTransfer:
      ReadSoundPermissionStatus(m);
      break;
    case HostMsg::kPrintJobReady:
      screen.StartRemotePrintThread();
      break;
    case HostMsg::kFileCopyPasteReady:
    case HostMsg::kFileCopyPasteReady168: {
      const int linux_first = src == Src::kWebSocket ? 4120 : 4121;
      const bool multiple = (h.os == HostOs::kWindows && h.build > 7614 && protocol::IsWindowsAbove60(h)) ||
                            (h.os == HostOs::kMac && h.build > 769) || (h.os == HostOs::kLinux && h.build >= linux_first);
      if (src == Src::kP2P)
        WriteLog(1, multiple ? "FILE_COPYPASTE===p2p : working with multiple file copy paste."
                             : "FILE_COPYPASTE===p2p : working with single file copy paste.");
      else
        WriteLog(1, multiple ? "FILE_COPYPASTE : working with multiple file copy paste."
                             : "FILE_COPYPASTE : working with single file copy paste.");
      if (multiple) screen.StartPasteToHostThread();
      else screen.StartCopyFilesToHostThread();
      break;
    }
    case HostMsg::kDecodeProfile: {
      const int received = m.fixed[0];
      const bool hevc = screen.IsHEVCProfile();
      WriteLog(1, "DECODE : Received decode profile type : %s, Current Decode Profile type : %s",
               received ? "HEVC" : "H264", hevc ? "HEVC" : "H264");
      if ((received == 0 && hevc) || (received == 1 && !hevc))
        screen.ReinitializeDecoders(monitors_.remote_width, monitors_.remote_height, received, false);
      break;
    }
    case HostMsg::kEndSession70:
      WriteLog(1, src == Src::kP2P   ? "Received End Session from Host========p2p"
                  : src == Src::kLan ? "Received End Session from Host"
                                     : "Received End Session from Host 70");
      screen.OnDisconnectViewer();
      stop_listening_ = true;
      return Next::kEnd;
    case HostMsg::kEndSession71:
      WriteLog(1, src == Src::kP2P ? "Received End Session from Host 71--------->p2p" : "Received End Session from Host 71");
      screen.OnAbortConnection();
      break;
    case HostMsg::kRedirectMicInput:
      if (src == Src::kLan) {
        WriteLog(1, "ZAV : zavRedirectMicInput received in viewer--------------->from host");
        WriteLog(1, "mic_to_mic_status-------------->:%d", m.fixed[0] - '0');
      }
      if (m.fixed[0] == '0' || m.fixed[0] == '1') screen.SetMicOption(m.fixed[0] == '1');
      break;
    case HostMsg::kCopyPaste:
      HostClipboard(src, m);
      break;
    case HostMsg::kBlankScreenOff:
      screen.OnBlankHostScreenState(false);
      break;
    case HostMsg::kBlankScreenOn:
      screen.OnBlankHostScreenState(true);
      break;
    case HostMsg::kDragPaths:
      ReadDraggedFilePaths(m);
      break;
    case HostMsg::kLockOnSessionEnd:
      WriteLog(1, src == Src::kWebSocket ? "received 124 TCP" : src == Src::kLan ? "received 124 LAN" : "received 124 ===p2p");
      ProcessMSILockOnSessionEnd(src, m);
      break;
    case HostMsg::kRemoteInputBlocked:
      ReadBlockInputState(src, m);
      break;
    case HostMsg::kSessionId:
      WriteLog(1, src == Src::kWebSocket ? "PROTOCOL : TCP : Received Session ID."
                  : src == Src::kLan     ? "PROTOCOL : LAN : Received Session ID."
                                         : "PROTOCOL : Received Session ID.");
      if (src == Src::kP2P) ReceiveSessionIdP2P(m);
      else ReceiveSessionId(m);
      break;
    case HostMsg::kElevationPrompt132:
      WriteLog(1, src == Src::kWebSocket ? "recieved 132 TCP" : src == Src::kLan ? "recieved 132 LAN" : "recieved 132 ------------->p2p");
      screen.UpdateAdminPopup(0);
      break;
    case HostMsg::kElevationPrompt133: {
      const bool pending = screen.IsAdminPopupPending();
      WriteLog(1, src == Src::kWebSocket ? "recieved 133 TCP before---------->%d"
                  : src == Src::kLan     ? "recieved 133 LAN before------------>%d"
                                         : "recieved 133 p2p before------------>%d",
               pending);
      if (pending) {
        WriteLog(1, src == Src::kWebSocket ? "recieved 133 TCP" : src == Src::kLan ? "recieved 133 LAN" : "recieved p2p LAN");
        screen.SetAdminPopupFlag(1);
        screen.UpdateAdminPopup(1);
      }
      break;
    }
    case HostMsg::kElevationPrompt134:
      WriteLog(1, src == Src::kWebSocket ? "recieved 134 TCP" : src == Src::kLan ? "recieved 134 LAN" : "recieved 134 p2p");
      screen.SetAdminPopupFlag(1);
      screen.UpdateAdminPopup(0);
      screen.UpdateAdminPopup(6);
      break;
    case HostMsg::kElevationAnswer:
      if (m.fixed[0] == '0') {
        WriteLog(1, src == Src::kWebSocket ? "recieved 135(0) TCP" : src == Src::kLan ? "recieved 135(0) LAN" : "recieved 135(0) -------p2p");
        screen.UpdateAdminPopup(1);
      } else if (m.fixed[0] == '1') {
        WriteLog(1, src == Src::kWebSocket ? "recieved 135(1) TCP" : src == Src::kLan ? "recieved 135(1) LAN" : "recieved 135(1) -----p2p");
        screen.UpdateAdminPopup(5);
      }
      break;
    case HostMsg::kPairInfoMain:
      WriteLog(1, "ZAV: ZAVMsgHandler case 137 for RecvHostPairInfo Enters");
      host_pair_info_ = Text(m.data);
      // The pairing text holds the channel's credential: the log carries its size only.
      WriteLog(1, "ZAV: WEB SOCK ZAVMsgHandler case 137 pair info length = %d,host pair info = <%d bytes>",
               static_cast<int>(host_pair_info_.size()), static_cast<int>(host_pair_info_.size()));
      if (const auto link = P2PLinkNow()) link->channel.HostPairInfo(host_pair_info_);
      break;
    case HostMsg::kP2PRestart:
      WriteLog(1, "ZAV: ZAVMsgHandler case 138 for restartP2P   received");
      if (const auto link = P2PLinkNow()) link->channel.RestartRequested();
      break;
    case HostMsg::kWindowsLockState:
      WindowsLockState(src, m);
      break;
    case HostMsg::kP2PStatus:
      ReadDeployList(m);
      break;
    case HostMsg::kPairInfoUsb: {
      WriteLog(1, "ZAV: USB ZAVMsgHandler case 143 for RecvHostPairInfo Enters");
      const std::string info = Text(m.data);
      WriteLog(1, "ZAV: USB WEB SOCK ZAVMsgHandler case 143 pair info length = %d,host pair info = <%d bytes>",
               static_cast<int>(info.size()), static_cast<int>(info.size()));
      if (!info.empty()) screen.SetChannelPairInfo(info, 1);
      break;
    }
    case HostMsg::kPairInfoStylus: {
      WriteLog(1, "REMOTE_STYLUS ZAVMsgHandler case 148 for RecvHostPairInfo Enters");
      const std::string info = Text(m.data);
      WriteLog(1, "REMOTE_STYLUS WEB SOCK ZAVMsgHandler case 148 pair info length = %d,host pair info = <%d bytes>",
               static_cast<int>(info.size()), static_cast<int>(info.size()));
      if (!info.empty()) screen.SetChannelPairInfo(info, 2);
      break;
    }
    case HostMsg::kRdpSessionList: {
      WriteLog(1, src == Src::kWebSocket ? "ZAV: Received protocol for session list"
                  : src == Src::kLan     ? "ZAV : Received protocol for session list in LAN"
                                         : "ZAV : Received protocol for session list in p2p");
      try {
        const std::string list = Text(m.data);
        WriteLog(1, "ZAV: Received list len : %d", static_cast<int>(list.size()));
        rdp_sessions_.clear();
        for (size_t i = 0; i <= list.size() && !list.empty();) {
          const size_t end = std::min(list.find(',', i), list.size());
          rdp_sessions_.push_back(list.substr(i, end - i));
          i = end + 1;
        }
        WriteLog(1, "ZAV: Received session list = %s", list.c_str());
        WriteLog(1, "ZAV: SetRDPMenuItem -start");
        screen.SetRDPMenuItem(rdp_sessions_);
        WriteLog(1, "ZAV: SetRDPMenuItem End");
      } catch (const std::exception& e) {
        WriteLog(1, "ZAV: Exception while receiving the session list: %s", e.what());
      }
      break;
    }
    case HostMsg::kRdpSessionNotActive:
      screen.OnRDPSessionInactive();
      break;
    case HostMsg::kUsbMenuState:
      WriteLog(1, src == Src::kWebSocket ? "ZAV : USB set redirectUSB menu status =%d"
                  : src == Src::kLan     ? "ZAV :LAN  USB set redirectUSB menu status =%d"
                                         : "ZAV :P2P  USB set redirectUSB menu status =%d",
               m.fixed[0]);
      if (m.fixed[0] <= 1) screen.SetRedirectUSBOption(m.fixed[0] == 1);
      break;
    case HostMsg::kVhceInstallationDone:
      if (src == Src::kP2P) WriteLog(1, "ZAV:===p2p===received zavVHCEInstallationDone");
      screen.OnVHCEInstallationDone();
      break;
    case HostMsg::kClipboardChanged:
      if (src == Src::kP2P) WriteLog(1, "p2p--->rfbprotpcol_serverToclient---->received");
      if (clipboard_receiver_) clipboard_receiver_->EmptyLocalClipboard();
      else WriteLog(1, "CLIPBOARD : Window handle not yet created");
      break;
    case HostMsg::kMouseConnected:
      screen.SetMouseConnected(m.fixed[0] != 0);
      break;
    case HostMsg::kRecordingStatus:
      WriteLog(1, src == Src::kWebSocket ? "ZAV : zavAqRecordingStatus Input TCP : Received:  %d"
                  : src == Src::kLan     ? "ZAV : zavAqRecordingStatus Input LAN : Received:%d"
                                         : "ZAV : zavAqRecordingStatus Input ==p2p== : Received:%d",
               m.fixed[1]);
      screen.OnHostRecordingStatus(m.fixed[1] != 0);
      break;
    case HostMsg::kHostState:
      if (src == Src::kP2P) {
        WriteLog(1, "p2p------------>recieved 251");
        WriteLog(1, "p2p----------->recieved 251 %s", std::to_string(m.fixed[0]).c_str());
      } else {
        WriteLog(1, src == Src::kWebSocket ? "HOST_STATE : TCP : Recieved host status : %d"
                                           : "HOST_STATE : LAN : Recieved host status : %d",
                 m.fixed[0]);
      }
      screen.StartFileTransferLaunchThread(m.fixed[0]);
      break;
    default:
      break;
  }
  return Next::kGoOn;
}

// ---------------------------------------------------------------- video frames

ZAVMsgHandler::Next ZAVMsgHandler::VideoFrame(Src src, ReaderState& reader) {
  const auto h = host();
  if (screen_) screen_->ApplyPendingViewChange();
  if (src == Src::kWebSocket) {
    frame_type_byte_ms_ = NowMs();
    tcp_drained_ = false;
    p2p_streak_logged_ = false;
    if (debug_log_) {
      std::lock_guard lock(ack_mu_);
      WriteLog(1, "DEBUG_LOG : TCP : Protocol [64]  : m_EnableAck state : %d, HostVersion : %d, Ack : %d , HostOS : %d",
               enable_ack_.load(), h.build, ack_policy_.slow_ack(), static_cast<int>(h.os));
    }
    tcp_frame_in_progress_ = true;
    if (enable_ack_ && HostTakesEarlyAck(h, true)) {
      std::lock_guard lock(ack_mu_);
      if (ack_policy_.OnTypeByte(quality_number_)) SendFrameAck();
    }
  } else if (src == Src::kLan) {
    SendFrameAck();
  } else if (debug_log_) {
    WriteLog(1, "DEBUG_LOG : UDP : Received Protocol : [64]");
  }
  // A channel kept from the connection before brings this connection's first frame itself.
  if ((src != Src::kP2P || p2p_brings_first_frame_) && !first_frame_seen_.exchange(true)) {
    WriteLog(1, "FIRSTFRAME : Received first Frame on viewer");
    if (screen_) {
      screen_->UpdateAdminPopup(1);
      screen_->OnFirstframeReceived();
      screen_->ApplyRemoteCursorPolicy();
      if (src == Src::kWebSocket) screen_->SentViewerPairInfoIfNotSent();
    }
  }
  ++frame_count_;
  const uint8_t type = protocol::ToByte(HostMsg::kVideoFrame);
  const Next next = src == Src::kWebSocket ? ReadVideoFrameWS(type)
                    : src == Src::kLan     ? ReadVideoFrameLAN(type)
                                           : ReadVideoFrameP2P(type);
  if (next == Next::kEnd) return next;
  VideoFrameAfter(reader);
  return Next::kGoOn;
}

ReadStatus ZAVMsgHandler::ReadFrameBody(Src src, uint8_t type, protocol::HostMessage& m) {
  ViewerStageTimes* const stage_times = ViewerStageTimes::Active();
  const int64_t read_start_us = stage_times ? ViewerStageTimes::NowUs() : 0;
  const ReadStatus status = readers_[static_cast<size_t>(src)].ReadBody(type, *SourceFor(src), m);
  if (status == ReadStatus::kOk && stage_times)
    stage_times->OnReceived(read_start_us, ViewerStageTimes::NowUs() - read_start_us, static_cast<int64_t>(m.data.size()));
  return status;
}

ZAVMsgHandler::Next ZAVMsgHandler::ReadVideoFrameWS(uint8_t type) {
  const auto h = host();
  const int64_t start = NowMs();
  protocol::HostMessage m;
  const ReadStatus status = ReadFrameBody(Src::kWebSocket, type, m);
  if (m.video && debug_log_) {
    WriteLog(1, "DEBUG_LOG : TCP structure size received=%zu", m.fixed.size());
    WriteLog(1, "DEBUG_LOG : TCP : FrameSize : %d, data struct  size=%zu", m.video->payload_size, m.fixed.size());
  }
  if (status != ReadStatus::kOk) {
    tcp_frame_in_progress_ = false;
    return OnReadFailure(Src::kWebSocket, m, status);
  }
  if (m.video) last_pts_ = m.video->pts;
  const size_t size = m.data.size();
  const double read_ms = static_cast<double>(NowMs() - start);
  const double rtt_s = static_cast<double>(NowMs() - frame_type_byte_ms_) / 1000.0;
  {
    std::lock_guard lock(ack_mu_);
    if (debug_log_)
      WriteLog(1,
               "DEBUG_LOG : TCP : nFrameQualityNumber : %d , m_bSlowAck : %d, IsCoordinatesReceivedForCropping : %d , "
               "m_IsMonitorChangeRecieved : %d",
               quality_number_.load(), ack_policy_.slow_ack(), monitors_.coordinates_received.load(),
               monitors_.monitor_change_received.load());
    const bool p2p_carries = P2PConnectedNow() && p2p_active_;
    if (ack_policy_.AfterPayload(quality_number_, p2p_carries)) SendFrameAck();
  }
  {
    SendLock lock(*this);
    main_data_received_ = true;
  }
  if (size > 0) QueueVideoFrame(std::move(m.data));
  std::optional<QualityChange> change;
  {
    std::lock_guard lock(ack_mu_);
    change = quality_.OnFrame(QualityRow::kWebSocketVideo, static_cast<double>(size), read_ms, rtt_s, h);
  }
  ReportQuality(change);
  tcp_frame_in_progress_ = false;
  return Next::kGoOn;
}

ZAVMsgHandler::Next ZAVMsgHandler::ReadVideoFrameLAN(uint8_t type) {
  const int64_t start = NowMs();
  protocol::HostMessage m;
  const ReadStatus status = ReadFrameBody(Src::kLan, type, m);
  if (status != ReadStatus::kOk) return OnReadFailure(Src::kLan, m, status);
  if (m.video) last_pts_ = m.video->pts;
  const size_t size = m.data.size();
  const double read_ms = static_cast<double>(NowMs() - start);
  if (size > 0) QueueVideoFrame(std::move(m.data));
  std::optional<QualityChange> change;
  {
    std::lock_guard lock(ack_mu_);
    change = quality_.OnFrame(QualityRow::kLanVideo, static_cast<double>(size), read_ms, 0, host());
  }
  ReportQuality(change);
  return Next::kGoOn;
}

ZAVMsgHandler::Next ZAVMsgHandler::ReadVideoFrameP2P(uint8_t type) {
  const auto h = host();
  const int64_t start = NowMs();
  protocol::HostMessage m;
  const ReadStatus status = ReadFrameBody(Src::kP2P, type, m);
  if (status != ReadStatus::kOk) return OnReadFailure(Src::kP2P, m, status);
  if (m.video) last_pts_ = m.video->pts;
  const size_t size = m.data.size();
  if (!m.video || m.video->payload_size <= 1) return Next::kGoOn;
  if (HostHandsOverFromRelay(h)) {
    WaitForRelayDrain();
  } else if (tcp_frame_in_progress_) {
    WriteLog(1, "TCP channel still processing frame.....so wait for sometime to finish");
    base::GetClock().SleepMs(800);
    tcp_frame_in_progress_ = false;
  }
  if (!P2PConnectedNow()) {
    if (!p2p_skip_logged_.exchange(true)) WriteLog(1, "p2p====channel disconnected so skipping p2p frames");
    return Next::kGoOn;
  }
  p2p_skip_logged_ = false;
  const double read_ms = static_cast<double>(NowMs() - start);
  {
    SendLock lock(*this);
    p2p_data_received_ = true;
  }
  SendFrameAck();
  QueueVideoFrame(std::move(m.data));
  std::optional<QualityChange> change;
  {
    std::lock_guard lock(ack_mu_);
    change = quality_.OnFrame(QualityRow::kP2PVideo, static_cast<double>(size), read_ms, 0, h);
  }
  ReportQuality(change);
  return Next::kGoOn;
}

void ZAVMsgHandler::QueueVideoFrame(std::vector<uint8_t> payload) {
  if (!decode_thread_->Push(std::move(payload))) WriteLog(1, "DECODE : frame dropped: decoding has ended");
}

void ZAVMsgHandler::DecodeQueuedFrame(const std::vector<uint8_t>& payload, bool present) {
  if (ViewerStageTimes* stage_times = ViewerStageTimes::Active()) stage_times->OnDecodeStart();
  video_->ProcessVideoFrame(payload, present);
}

void ZAVMsgHandler::FinishQueuedFrames(const char* before) {
  if (!decode_thread_->WaitIdle(kDecodeDrainWaitMs))
    WriteLog(1, "DECODE : frames still decoding after %lld ms; going on with the %s",
             static_cast<long long>(kDecodeDrainWaitMs), before);
}

void ZAVMsgHandler::EndOfReading(Src src) {
  if (stop_listening_) decode_thread_->DropQueued();
  // A peer-to-peer reader told to stop leaves the queue to the relay's reader, which shares it.
  else if (!(src == Src::kP2P && stop_p2p_)) FinishQueuedFrames("end of reading");
}

bool ZAVMsgHandler::WaitForRelayDrain() {
  if (!tcp_drained_) {
    WriteLog(1, "TCP channel still processing frame.....so wait for frames rendering to finish");
    // Bounded: a relay that never sends its session-alive mark must not stall the peer-to-peer channel.
    if (!tcp_drained_event_.Wait(kRelayDrainWaitMs))
      WriteLog(1, "TCP channel did not hand over within %lld ms, proceeding with UDP channel rendering",
               static_cast<long long>(kRelayDrainWaitMs));
    base::GetClock().SleepMs(10);
    if (!tcp_drained_) {
      WriteLog(1, "TCP channel has still few more frames left, so wait for some more time");
      tcp_drained_event2_.Wait(kRelayDrainSecondWaitMs);
      WriteLog(1, "TCP channel has rendered last frame so proceed with UDP channel rendering");
      tcp_drained_ = true;
    }
  }
  // Once per streak of peer-to-peer frames, not per frame: at 30 frames a second the line alone filled
  // megabytes an hour. A frame on the relay starts a new streak.
  if (!p2p_streak_logged_.exchange(true))
    WriteLog(1, "TCP channel processing frame completed so proceed with UDP channel rendering");
  return true;
}

void ZAVMsgHandler::VideoFrameAfter(ReaderState& reader) {
  const int64_t now = NowMs();
  if (now - frame_rate_window_start_ms_ >= 1000) {
    const int count = frame_count_.exchange(0);
    const int fps = count <= 1 ? 0 : (count & 0xFF);
    if (screen_) screen_->UpdateFrameRate(fps);
    frame_rate_window_start_ms_ = now;
  }
  if (++reader.frames_seen == kVideoFlowingFrames && screen_) screen_->OnVideoFlowing();
  if (screen_ && !popup_closed_.exchange(true)) screen_->ClosePopupWindow();
}

void ZAVMsgHandler::ReadAudioFrameWS(const protocol::HostMessage& m, int64_t start) {
  AudioVideoPacket(Src::kWebSocket, m, start);
}

void ZAVMsgHandler::ReadAudioVideoPacket(const protocol::HostMessage& m, int64_t start) {
  AudioVideoPacket(Src::kLan, m, start);
}

void ZAVMsgHandler::ReadAudioVideoPacketP2P(const protocol::HostMessage& m, int64_t start) {
  AudioVideoPacket(Src::kP2P, m, start);
}

void ZAVMsgHandler::AudioVideoPacket(Src src, const protocol::HostMessage& m, int64_t start) {
  const double read_ms = static_cast<double>(NowMs() - start);
  if (src == Src::kWebSocket) {
    std::lock_guard lock(ack_mu_);
    if (IsLowQuality(quality_number_) || ack_policy_.slow_ack()) SendFrameAck();
    else ack_policy_.SetSlowAck();
  }
  main_data_received_ = true;
  if (!m.media) return;  // a packet of length 0
  if (screen_) {
    if (stream_params_pending_ && !skip_codec_init_) {
      stream_params_pending_ = false;
      if (screen_->IsPlayerInitialized()) {
        screen_->ReinitializeAudioVideoCodec(monitors_.remote_width, monitors_.remote_height, stream_params_);
        codec_reinitialised_ = true;
      } else {
        screen_->InitializeAudioVideoCodec(monitors_.remote_width, monitors_.remote_height, stream_params_);
        codec_initialised_ = true;
      }
    } else {
      skip_codec_init_ = false;
      stream_params_pending_ = false;
    }
    screen_->QueueVideoPacket(*m.media, m.data);
  }
  {
    std::lock_guard lock(ack_mu_);
    const double total = static_cast<double>(m.data.size() + protocol::MediaPacketRecord::kSize);
    const QualityRow row = src == Src::kWebSocket ? QualityRow::kPlayerPacket
                           : src == Src::kP2P     ? QualityRow::kP2PPlayerPacket
                                                  : QualityRow::kLanPlayerPacket;
    ReportQuality(quality_.OnFrame(row, total, read_ms, 0, host()));
  }
}

void ZAVMsgHandler::ReadAudioVideoInitStreamParametersWS(const protocol::HostMessage& m) {
  WriteLog(1, "ZAV : ReadAudioVideoInitStreamParametersWS : Read : Success");
  // The websocket form leaves the frame rate (p7) as it was.
  for (size_t i = 0; i < 7; ++i) stream_params_[i] = static_cast<int32_t>(base::ReadLE32(&m.fixed[i * 4]));
  WriteLog(1, "ReadAudioVideoInitStreamParametersWS start SR: %d ATD: %d VTD: %d", stream_params_[6], stream_params_[2],
           stream_params_[4]);
  stream_params_pending_ = true;
}

void ZAVMsgHandler::ReadAudioVideoInitStreamParameters(Src src, const protocol::HostMessage& m) {
  const bool p2p = src == Src::kP2P;
  WriteLog(1, p2p ? "ZAV : p2p------>ReadAudioVideoInitStreamParameters : nRet:%d"
                  : "ZAV : ReadAudioVideoInitStreamParameters : nRet:%d",
           static_cast<int>(m.fixed.size()));
  for (size_t i = 0; i < 8; ++i) stream_params_[i] = static_cast<int32_t>(base::ReadLE32(&m.fixed[i * 4]));
  WriteLog(1, p2p ? "p2p-------->m_VideoFrameRate Received %d" : "m_VideoFrameRate Received %d", stream_params_[7]);
  stream_params_pending_ = true;
}

void ZAVMsgHandler::ReportQuality(const std::optional<QualityChange>& change) {
  if (!change) return;
  quality_number_ = quality_.quality();
  if (!screen_) {
    WriteLog(1, "Can't change quality");
    return;
  }
  switch (change->via) {
    case QualityChange::Via::kQualityMessage: screen_->SendQualityMessage(change->quality); break;
    case QualityChange::Via::kP2P: screen_->SendQualityOverP2P(change->quality); break;
    case QualityChange::Via::kPlayerTimestamp: screen_->SetPlayerTimestamp(change->player_timestamp); break;
  }
}

void ZAVMsgHandler::OnSessionAliveReceived() {
  if (protocol::IsNewerHost(host())) SendSessionAlive();
  main_data_received_ = true;
}

// ---------------------------------------------------------------- monitors

void ZAVMsgHandler::SetRemoteMachineRect(int width, int height) {
  monitors_.remote_width = width;
  monitors_.remote_height = height;
  WriteLog(1, "MONITOR : Remote machine rect Width : %d, Height : %d", width, height);
}

void ZAVMsgHandler::ReinitializeDecoders(int decoder_case) {
  WriteLog(1, "DECODE : Reinitialize called at 23 case - %d.", decoder_case);
  if (screen_) screen_->ReinitializeDecoders(monitors_.remote_width, monitors_.remote_height, -1, false);
}

void ZAVMsgHandler::ApplyPlayerReinitRule() {
  const auto h = host();
  const bool qualifies = (h.os == HostOs::kMac && h.build > 7628) || (h.build > 7642 && protocol::IsWindowsAbove60(h));
  if (!screen_ || !qualifies || !codec_initialised_) return;
  screen_->ReinitializeAudioVideoCodec(monitors_.remote_width, monitors_.remote_height, stream_params_);
  skip_codec_init_ = true;
}

bool ZAVMsgHandler::ParseDisplayString(const std::string& text, int* monitor_count, int* current_monitor, int* width,
                                       int* height, std::string* resolution_list) {
  DisplayStringInput in;
  in.text = text;
  in.host = host();
  in.current_monitor_type = GetCurrentMonitorType();
  in.handler_monitor_count = monitors_.monitor_count;
  in.instant_or_non_desktop = screen_ ? screen_->IsInstantOrNonDesktopHost() : false;
  in.first_frame_seen = first_frame_seen_;
  in.encoder_width = monitors_.encoder_width;
  in.encoder_height = monitors_.encoder_height;
  const DisplayStringResult r = viewer::ParseDisplayString(in);

  if (r.clear_frame_processed) video_->SetFrameProcessedFlag(false);
  if (r.monitor_count) {
    monitors_.monitor_number = *r.monitor_count;
    if (monitor_count) *monitor_count = *r.monitor_count;
  }
  if (r.current_monitor && current_monitor) *current_monitor = *r.current_monitor;
  if (r.switch_monitor_if_started && screen_) screen_->SwitchMonitorIfStarted();
  if (r.encoder_width) monitors_.encoder_width = *r.encoder_width;
  if (r.encoder_height) monitors_.encoder_height = *r.encoder_height;
  if (r.new_intel_encoder) monitors_.new_intel_encoder = *r.new_intel_encoder;
  for (const auto& [monitor, entry] : r.monitor_change_ini)
    if (screen_) screen_->UpdateMonitorChangeInfoToIni(monitor, entry);
  if (r.new_current_monitor_type) SetCurrentMonitorTypeValue(*r.new_current_monitor_type);
  if (r.width && width) *width = *r.width;
  if (r.height && height) *height = *r.height;
  if (resolution_list) *resolution_list = r.resolution_list;
  if (r.host_res && !options_.settings_path.empty())
    base::WriteIniString(options_.settings_path, options_.host_section, "HostRes", *r.host_res);
  if (r.resolution_list_for_multi) SetResolutionListForMulti(*r.resolution_list_for_multi);
  return r.ok;
}

// ---- Messages 13, 17 and 23: a 12-byte body; its read count is 1 for a websocket message.

int ZAVMsgHandler::FixedReadCount(Src src, const protocol::HostMessage& m) {
  return src == Src::kWebSocket ? 1 : static_cast<int>(m.fixed.size());
}

void ZAVMsgHandler::HandleOtherMonitorMsg(Src src, const protocol::HostMessage& m) {
  WriteLog(1, "ZAV : HandleOtherMonitorMsg : nRet:%d", FixedReadCount(src, m));
  WriteLog(1, "ZAV : HandleSwitchMonitorMsg : Read : Success");
  WriteLog(1, "ZAV : HandleOtherMonitorMsg : end");
}

ZAVMsgHandler::Next ZAVMsgHandler::HandleScreenResolutionMsg(Src src, const protocol::HostMessage& m) {
  WriteLog(1, "ZAV : HandleScreenResolutionMsg : nRet:%d", FixedReadCount(src, m));
  // Taken as they arrive: little-endian, unlike message 17.
  const int w = static_cast<int>(base::ReadLE32(&m.fixed[0])), ht = static_cast<int>(base::ReadLE32(&m.fixed[4]));
  if (!ValidScreenSize(w, ht)) return OnReadFailure(src, m, ReadStatus::kMalformed);
  SetRemoteMachineRect(w, ht);
  ReinitializeDecoders(1);
  if (screen_) {
    ApplyPlayerReinitRule();
    screen_->OnMonitorChanged(w, ht);
    WriteLog(1, "ZAV : HandleScreenResolutionMsg : After OnMonitorChanged");
  }
  return Next::kGoOn;
}

ZAVMsgHandler::Next ZAVMsgHandler::HandleSwitchMonitorMsg(const protocol::HostMessage& m) {
  WriteLog(1, "ZAV : HandleSwitchMonitorMsg : Read : Success");
  return SwitchMonitor(Src::kWebSocket, m);
}

ZAVMsgHandler::Next ZAVMsgHandler::HandleSwitchMonitorMsgLAN(const protocol::HostMessage& m) {
  WriteLog(1, "ZAV : HandleSwitchMonitorMsg : nRet:%d", static_cast<int>(m.fixed.size()));
  return SwitchMonitor(Src::kLan, m);
}

ZAVMsgHandler::Next ZAVMsgHandler::HandleSwitchMonitorMsgP2P(const protocol::HostMessage& m) {
  WriteLog(1, "ZAV : HandleSwitchMonitorMsg: p2p : nRet:%d", static_cast<int>(m.fixed.size()));
  return SwitchMonitor(Src::kP2P, m);
}

ZAVMsgHandler::Next ZAVMsgHandler::SwitchMonitor(Src src, const protocol::HostMessage& m) {
  const int w = static_cast<int>(base::ReadBE32(&m.fixed[0])), ht = static_cast<int>(base::ReadBE32(&m.fixed[4]));
  if (!ValidScreenSize(w, ht)) return OnReadFailure(src, m, ReadStatus::kMalformed);
  SetRemoteMachineRect(w, ht);
  const int type = GetCurrentMonitorType();
  if (type == 1) monitors_.monitor1_width = w, monitors_.monitor1_height = ht;
  if (type == 2) monitors_.monitor2_width = w, monitors_.monitor2_height = ht;
  if (src != Src::kWebSocket && (type == 1 || type == 2))
    monitors_.current_monitor_width = w, monitors_.current_monitor_height = ht;
  ReinitializeDecoders(src == Src::kWebSocket ? 2 : src == Src::kP2P ? 9 : 10);
  if (screen_) {
    ApplyPlayerReinitRule();
    screen_->OnMonitorChanged(w, ht);
    WriteLog(1, src == Src::kP2P ? "ZAV : HandleSwitchMonitorMsg===p2p : After OnMonitorChanged"
                                 : "ZAV : HandleSwitchMonitorMsg : After OnMonitorChanged");
  }
  return Next::kGoOn;
}

// ---- Message 18: one member per transport and mode, each with its own lines.

namespace {

struct DisplayChangeMember {
  bool websocket;   // the RESOLUTION_CHANGE lines and the current monitor size
  bool split_view;  // mode 100
  const char* length_failed;
  const char* length_zero;
  const char* text_failed;
  const char* received;  // with the text; none on the websocket outside mode 100
  const char* blank;     // with the blank-host-ignored value; the websocket has its own line
  const char* parse_failed;
  const char* after;     // none on the websocket
  int decoder_case;
};

constexpr DisplayChangeMember kHandleDisplayChangeMsg{
    false, false, "ZAV : HandleDisplayChangeMsg 1 : Read : Failed", "string length <=0",
    "ZAV : HandleDisplayChangeMsg 2 : Read : Failed", "Received string %s",
    "ZAV : m_BlankHostEnabled TRUE IsBlankHostIgnored %d END", "Parsing Display String failed",
    "ZAV : HandleDisplayChangeMsg : After OnMonitorChanged", 8};
constexpr DisplayChangeMember kHandleDisplayChangeMsgMulti{
    false, true, "ZAV : HandleDisplayChangeMsg 1 : Read : Failed", "string length <=0",
    "ZAV : HandleDisplayChangeMsg 2 : Read : Failed", "MONITOR : Protocol : 18, Received message : %s",
    "ZAV : m_BlankHostEnabled TRUE IsBlankHostIgnored %d END", "Parsing Display String failed",
    "ZAV : HandleDisplayChangeMsg : After OnMonitorChanged", 7};
constexpr DisplayChangeMember kHandleDisplayChangeMsgP2P{
    false, false, "ZAV : HandleDisplayChangeMsg 1 : Read : Failed===p2p", "string length <=0===p2p",
    "ZAV : HandleDisplayChangeMsg 2 : Read : Failed==p2p", "Received string P2p HandleDisplayChangeMsgP2P:  %s",
    "ZAV : m_BlankHostEnabled TRUE IsBlankHostIgnored===p2p %d END", "Parsing Display String failed===p2p",
    "ZAV : HandleDisplayChangeMsgP2P===p2p : After OnMonitorChanged", 6};
constexpr DisplayChangeMember kHandleDisplayChangeMsgMultiP2P{
    false, true, "ZAV : HandleDisplayChangeMsg 1 : Read : Failed P2P", "string length <=0===p2p",
    "ZAV : HandleDisplayChangeMsg 2 : Read : Failed===p2p", "MONITOR : Protocol : 18, Received message : %s",
    "ZAV : m_BlankHostEnabled TRUE IsBlankHostIgnored P2P %d END", "Parsing Display String failed===p2p",
    "ZAV : HandleDisplayChangeMsgMultiP2P===p2p : After OnMonitorChanged", 5};
constexpr DisplayChangeMember kHandleDisplayChangeMsgWebSocket{
    true, false, "RESOLUTION_CHANGE : Read : Failed", "RESOLUTION_CHANGE : String Length <=0",
    "RESOLUTION_CHANGE : empty string", nullptr, nullptr, "RESOLUTION_CHANGE : Parsing Display String failed", nullptr, 4};
constexpr DisplayChangeMember kHandleDisplayChangeMsgMultiWebSocket{
    true, true, "RESOLUTION_CHANGE : Read : Failed", "RESOLUTION_CHANGE : String Length <=0",
    "RESOLUTION_CHANGE : empty string", "MONITOR : Protocol : 18, Received message : %s", nullptr,
    "RESOLUTION_CHANGE : Parsing Display String failed", nullptr, 3};

const DisplayChangeMember& DisplayChangeMemberFor(int src, bool split_view) {
  switch (src) {
    case 0: return split_view ? kHandleDisplayChangeMsgMultiWebSocket : kHandleDisplayChangeMsgWebSocket;
    case 1: return split_view ? kHandleDisplayChangeMsgMulti : kHandleDisplayChangeMsg;
    default: return split_view ? kHandleDisplayChangeMsgMultiP2P : kHandleDisplayChangeMsgP2P;
  }
}

// The text is logged only while it fits the logger's line.
constexpr size_t kLoggedSplitViewText = 2040;

}  // namespace

void ZAVMsgHandler::DisplayChangeReceived(Src src, const protocol::HostMessage& m) {
  WriteLog(1, "MONITOR : %s : Received protocol : 18", Tag(static_cast<int>(src)));
  popup_closed_ = false;
  video_->ResetNoResolutionCount();
  if (monitor_type_reset_pending_.exchange(false)) {
    SetCurrentMonitorTypeValue(1);
    if (screen_) screen_->DeleteMonitorWindowObjects();
  }
  const bool split_view = GetCurrentMonitorType() == kMonitorTypeSplitView;
  switch (src) {
    case Src::kWebSocket:
      if (split_view) HandleDisplayChangeMsgMultiWebSocket(m);
      else HandleDisplayChangeMsgWebSocket(m);
      break;
    case Src::kLan:
      if (split_view) HandleDisplayChangeMsgMulti(m);
      else HandleDisplayChangeMsg(m);
      break;
    case Src::kP2P:
      if (split_view) HandleDisplayChangeMsgMultiP2P(m);
      else HandleDisplayChangeMsgP2P(m);
      break;
  }
  if (first_frame_seen_) resolution_event_.Set();
}

void ZAVMsgHandler::HandleDisplayChangeMsg(const protocol::HostMessage& m) { DisplayChange(1, false, m); }
void ZAVMsgHandler::HandleDisplayChangeMsgMulti(const protocol::HostMessage& m) { DisplayChange(1, true, m); }
void ZAVMsgHandler::HandleDisplayChangeMsgP2P(const protocol::HostMessage& m) { DisplayChange(2, false, m); }
void ZAVMsgHandler::HandleDisplayChangeMsgMultiP2P(const protocol::HostMessage& m) { DisplayChange(2, true, m); }
void ZAVMsgHandler::HandleDisplayChangeMsgWebSocket(const protocol::HostMessage& m) { DisplayChange(0, false, m); }
void ZAVMsgHandler::HandleDisplayChangeMsgMultiWebSocket(const protocol::HostMessage& m) { DisplayChange(0, true, m); }

const char* ZAVMsgHandler::DisplayChangeReadFailureLine(Src src, const protocol::HostMessage& partial) {
  const DisplayChangeMember& member =
      DisplayChangeMemberFor(static_cast<int>(src), GetCurrentMonitorType() == kMonitorTypeSplitView);
  // With its length read, the text is what failed.
  return partial.fixed.size() == 4 ? member.text_failed : member.length_failed;
}

void ZAVMsgHandler::DisplayChange(int src_index, bool split_view, const protocol::HostMessage& m) {
  const DisplayChangeMember& member = DisplayChangeMemberFor(src_index, split_view);
  if (member.websocket && !split_view) WriteLog(1, "RESOLUTION_CHANGE : Going with Display change : Step2");
  auto clear_flag = [&] { monitors_.AnswerMonitorRequest(split_view); };
  const std::string text = Text(m.data);
  if (text.empty()) {
    WriteLog(1, "%s", member.length_zero);
    clear_flag();
    return;
  }
  if (member.received && (!split_view || text.size() < kLoggedSplitViewText)) WriteLog(1, member.received, text.c_str());
  const auto h = host();
  if (monitors_.blank_host_enabled && h.win_major >= 10) {
    int count = 0, current = 0, bw = 0, bh = 0;
    std::string list;
    if (ParseDisplayString(text, &count, &current, &bw, &bh, &list)) {
      monitors_.blank_width = bw;
      monitors_.blank_height = bh;
      if (member.websocket)
        WriteLog(1,
                 "RESOLUTION_CHANGE : BlankHostScreen State : Enabled : Host Total Monitors : %d Next Monitor no : %d, "
                 "Width %d  Height  %d",
                 count, current, bw, bh);
      const bool local_count = !member.websocket && !split_view;
      if (screen_) screen_->ParseResolutionList(list, local_count ? count : monitors_.monitor_count.load());
      if (member.blank) WriteLog(1, member.blank, blank_host_ignored_);
    }
  }
  int count = monitors_.monitor_count, current = 1;
  int w = monitors_.remote_width, ht = monitors_.remote_height;
  std::string list;
  const bool ok = ParseDisplayString(text, &count, &current, &w, &ht, &list);
  monitors_.monitor_count = count;
  if (!ok) {
    WriteLog(1, "%s", member.parse_failed);
    clear_flag();
    return;
  }
  if (!ValidScreenSize(w, ht) || !ValidScreenSize(monitors_.encoder_width, monitors_.encoder_height)) {
    WriteLog(1, "MONITOR : display string size %d x %d (encoder %d x %d) refused", w, ht,
             monitors_.encoder_width.load(), monitors_.encoder_height.load());
    clear_flag();
    Disconnect();
    return;
  }
  SetRemoteMachineRect(w, ht);
  if (member.websocket)
    WriteLog(1, "RESOLUTION_CHANGE :  Host Total Monitors : %d, Current Monitor No : %d, Width %d  Height  %d", count,
             current, w, ht);
  if (screen_ && !split_view) screen_->ParseResolutionList(list, count);
  // The list's reader tells the session whether the host has several monitors; a session that entered
  // the split view before the host's first change (asked for at the first picture) learns it here, or
  // it would record, and switch back from, the split view as a single monitor.
  if (screen_ && split_view) screen_->SetMultiMonitorHost(count);
  const int type = GetCurrentMonitorType();
  if (type == 1) {
    monitors_.monitor1_width = w, monitors_.monitor1_height = ht;
    monitors_.current_monitor_width = w, monitors_.current_monitor_height = ht;
  } else if (type == 2) {
    monitors_.monitor2_width = w, monitors_.monitor2_height = ht;
    monitors_.current_monitor_width = w, monitors_.current_monitor_height = ht;
  } else if (member.websocket && (!split_view || type == 0)) {
    WriteLog(1, "RESOLUTION_CHANGE : EXTENDED : Width : %d and Height : %d", w, ht);
    if (!split_view) {
      monitors_.monitor2_width = w, monitors_.monitor2_height = ht;
      monitors_.current_monitor_width = w, monitors_.current_monitor_height = ht;
    }
  } else if (member.websocket && type == kMonitorTypeSplitView) {
    const auto& coords = monitors_.Coordinates().monitors;
    if (monitors_.coordinates_received && !coords.empty()) {
      monitors_.current_monitor_width = coords[0].width, monitors_.current_monitor_height = coords[0].height;
      WriteLog(1, "RESOLUTION_CHANGE : INSIDE SPLIT VIEW : 1 : Width : %d and Height : %d", coords[0].width,
               coords[0].height);
    } else {
      monitors_.current_monitor_width = w, monitors_.current_monitor_height = ht;
      WriteLog(1, "RESOLUTION_CHANGE : INSIDE SPLIT VIEW : 2 : Width : %d and Height : %d", w, ht);
    }
  }
  ReinitializeDecoders(member.decoder_case);
  if (screen_) {
    if (!split_view) {
      ApplyPlayerReinitRule();
      if (member.websocket) {
        screen_->OnMonitorChanged(monitors_.current_monitor_width, monitors_.current_monitor_height);
        WriteLog(1, "RESOLUTION_CHANGE : New resolution Width : %d and Height : %d",
                 monitors_.current_monitor_width.load(), monitors_.current_monitor_height.load());
      } else {
        screen_->OnMonitorChanged(w, ht);
      }
    } else if (type == 1) {
      screen_->OnMonitorChanged(monitors_.current_monitor_width, monitors_.current_monitor_height);
    }
    if (member.after) WriteLog(1, "%s", member.after);
  }
  clear_flag();
}

// ---- Message 19

void ZAVMsgHandler::HandleMonitorNumberChangedMsg(const protocol::HostMessage& m) { MonitorNumberChanged(Src::kWebSocket, m); }
void ZAVMsgHandler::HandleMonitorNumberChangedMsgLAN(const protocol::HostMessage& m) { MonitorNumberChanged(Src::kLan, m); }
void ZAVMsgHandler::HandleMonitorNumberChangedMsgP2P(const protocol::HostMessage& m) { MonitorNumberChanged(Src::kP2P, m); }

const char* ZAVMsgHandler::MonitorNumberReadFailureLine(Src src) {
  return src == Src::kWebSocket ? "MONITOR : TCP : failed to read protocol 19."
         : src == Src::kLan     ? "MONITOR : LAN : failed to read protocol 19."
                                : "MONITOR : UDP : failed to read protocol 19.";
}

void ZAVMsgHandler::MonitorNumberChanged(Src src, const protocol::HostMessage& m) {
  const std::string text = Text(m.data);
  if (text.empty()) {  // a length of 0 ends the message
    WriteLog(1, "%s", MonitorNumberReadFailureLine(src));
    return;
  }
  WriteLog(1, "MONITOR : Received protocol 19 : Message : %s", text.c_str());
  const viewer::MonitorNumberChanged r = ParseMonitorNumberChangedString(text);
  if (r.monitor_count) monitors_.monitor_count = *r.monitor_count;
  if (!r.ok) {
    WriteLog(1, "MONITOR : Failed to parse protocol 19 message.");
    return;
  }
  if (screen_) {
    screen_->SetMultiMonitorHost(*r.monitor_count);
    screen_->OnMonitorUpdate();
  }
}

// ---- Message 20

void ZAVMsgHandler::GetCoordinatesOfMonitorsInVirtualSurfaceWebSocket(const protocol::HostMessage& m) {
  MonitorCoordinates(Src::kWebSocket, m);
}
void ZAVMsgHandler::GetCoordinatesOfMonitorsInVirtualSurfaceLAN(const protocol::HostMessage& m) {
  MonitorCoordinates(Src::kLan, m);
}
void ZAVMsgHandler::GetCoordinatesOfMonitorsInVirtualSurfaceP2P(const protocol::HostMessage& m) {
  MonitorCoordinates(Src::kP2P, m);
}

const char* ZAVMsgHandler::CoordinatesReadFailureLine(Src src, const protocol::HostMessage& partial) {
  const bool text_failed = partial.fixed.size() == 4;
  if (src == Src::kP2P)
    return text_failed ? "MONITOR : HandleDisplayChangeMsg 2 : Read : Failed." : "MONITOR : HandleDisplayChangeMsg 1 : Read : Failed.";
  return text_failed ? "MONITOR : HandleDisplayChangeMsg 2 : Read : Failed" : "MONITOR : HandleDisplayChangeMsg 1 : Read : Failed";
}

void ZAVMsgHandler::MonitorCoordinates(Src src, const protocol::HostMessage& m) {
  const bool p2p = src == Src::kP2P;
  const std::string text = Text(m.data);
  if (text.empty()) {
    WriteLog(1, "MONITOR : string length <=0");
    return;
  }
  if (src == Src::kWebSocket)
    WriteLog(1, "MONITOR : Received Coordinates string %s", text.c_str());
  else
    WriteLog(1, "MONITOR : Received Coordinates string : %s, Monitor No : %d", text.c_str(), GetCurrentMonitorType());
  const bool track = screen_ && !screen_->IsInstantOrNonDesktopHost() && (src != Src::kWebSocket || first_frame_seen_);
  if (track) {
    const std::string previous = GetPreviousCoordinatesString();
    if (!previous.empty()) {
      if (auto e = ChangedMonitorEntry(GetResolutionListForMulti(), previous, text, p2p))
        screen_->UpdateMonitorChangeInfoToIni(e->first, e->second);
    }
  }
  SetPreviousCoordinatesString(text);
  auto coords = ParseMonitorCoordinates(text, monitors_.monitor_count);
  if (!coords) {
    WriteLog(1, p2p ? "MONITOR : Parsing Display String failed." : "MONITOR : Parsing Display String failed");
    return;
  }
  if (GetCurrentMonitorType() == kMonitorTypeSplitView && !coords->monitors.empty()) {
    const auto& first = coords->monitors[0];
    if (first.width != monitors_.current_monitor_width || first.height != monitors_.current_monitor_height) {
      monitors_.current_monitor_width = first.width;
      monitors_.current_monitor_height = first.height;
      if (screen_) screen_->OnMonitorChanged(first.width, first.height);
      WriteLog(1, src == Src::kWebSocket ? "MONITOR : GetCoordinatesOfMonitorsInVirtualSurfaceWebSocket: After OnMonitorChanged"
                  : src == Src::kLan ? "MONITOR : GetCoordinatesOfMonitorsInVirtualSurfaceWebSocket: After OnMonitorChanged LAN"
                                     : "MONITOR : GetCoordinatesOfMonitorsInVirtualSurfaceWebSocket: After OnMonitorChanged.");
    }
  }
  monitors_.SetCoordinates(std::move(*coords));
  monitors_.coordinates_received = true;
  monitors_.all_monitor_coordinates = true;
  video_->ResetNoResolutionCount();
}

// ---------------------------------------------------------------- small readers

void ZAVMsgHandler::HostClipboard(Src src, const protocol::HostMessage& m) {
  if (!protocol::HostSendsNewClipboardForm(host())) {
    WriteLog(1, "CLIPBOARD : rfbcopypaste_serverToclient with old flow");
    if (src == Src::kP2P && debug_log_) WriteLog(1, "DEBUG_LOG : rfbcopypaste_serverToclient with old flow");
    ReceiveClipboardText(m);
    return;
  }
  WriteLog(1, src == Src::kP2P ? "CLIPBOARD : P2P::rfbcopypaste_serverToclient received"
                               : "CLIPBOARD : rfbcopypaste_serverToclient with new flow");
  ReceiveClipboardChunks(m);
}

void ZAVMsgHandler::ReceiveClipboardText(const protocol::HostMessage& m) {
  if (m.data.empty()) {
    WriteLog(1, "CLIPBOARD : Read lenght is null.");
    Disconnect();
    return;
  }
  SetClipboardText(Text(m.data));
}

void ZAVMsgHandler::SetClipboardText(const std::string& text) {
  if (clipboard_receiver_) clipboard_receiver_->OnHostClipboardText(ClipboardTextFromHost(text, host()));
}

void ZAVMsgHandler::ReceiveClipboardChunks(const protocol::HostMessage& m) {
  const protocol::HostIdentity h = host();
  std::optional<clipboard::CompressedItem> item;
  {
    std::lock_guard<std::mutex> lock(clipboard_mu_);
    item = clipboard_chunks_.Take(m);
  }
  if (item && clipboard_receiver_) clipboard_receiver_->SetClipboardFromHost(*item, h);
}

void ZAVMsgHandler::ReadClipboardDataMessage(const protocol::HostMessage& m) {
  dragged_paths_ = Text(m.data);
  // The helpers' paste event reads them whether or not a clipboard watcher runs (VPN sessions).
  SetH2VCopiedFilePaths(dragged_paths_);
  if (clipboard_receiver_ && !dragged_paths_.empty()) clipboard_receiver_->OnHostFilesCopied(dragged_paths_);
  const std::string& ini = options_.settings_path;
  if (ini.empty()) return;
  base::WriteIniString(ini, "General Settings", "H2VDraggedFilepaths", dragged_paths_);
  const auto h = host();
  const bool h2h = !options_.instant_session && ((h.os == HostOs::kWindows && h.build >= 7679 && WindowsAtLeast61(h)) ||
                                                 (h.os == HostOs::kMac && h.build >= 7730));
  if (!h2h || options_.copied_host_id.empty()) return;
  base::WriteIniString(ini, "General Settings", "H2HCopiedHostMACID", options_.copied_host_id);
  base::WriteIniString(ini, options_.copied_host_id, "H2HCopiedSelectedFilePaths", dragged_paths_);
  base::WriteIniString(ini, options_.copied_host_id, "H2HHostProxyTopic", options_.host_proxy_topic);
  SignalH2HCopied();
}

void ZAVMsgHandler::ReadDraggedFilePaths(const protocol::HostMessage& m) {
  WriteLog(1, "DRAGDROP : H2V : Received 120 protocol from host, go read drag path.");
  dragged_paths_ = Text(m.data);
  if (screen_) screen_->OnDraggedPathsReceived();
  const std::string& ini = options_.settings_path;
  if (!ini.empty()) base::WriteIniString(ini, "General Settings", "H2VDraggedFilepaths", dragged_paths_);
  h2v_drag_pending_ = true;
  if (ini.empty()) return;
  std::string allowed;
  if (options_.web_launch) {
    allowed = base::ReadIniString(ini, "WebLauncher", "FTAllowed", "1");
  } else {
    const std::string user = base::ReadIniString(ini, "DesktopIconClick", "Username", "");
    allowed = base::ReadIniString(ini, user, "FTAllowed", "", 10);
  }
  if (allowed == "0") h2v_drag_pending_ = false;
}

void ZAVMsgHandler::WindowsLockState(Src src, const protocol::HostMessage& m) {
  WriteLog(1, src == Src::kWebSocket ? "ZAV: ZAVMsgHandler case 140 Enters"
              : src == Src::kLan     ? "ZAV: LAN ZAVMsgHandler case 140 Enters"
                                     : "p2p---------->ZAV: p2p ZAVMsgHandler case 140 Enters");
  // The websocket host sends any non-zero value for "on"; the others send exactly 1.
  const bool ws = src == Src::kWebSocket;
  win_lock_enabled_ = ws ? m.fixed[0] != 0 : m.fixed[0] == 1;
  allow_win_auth_enabled_ = ws ? m.fixed[1] != 0 : m.fixed[1] == 1;
  if (ws) {
    WriteLog(1, "ZAV: WEB SOCK ZAVMsgHandler case 140 bWinLockEnabled = %d", m.fixed[0]);
    WriteLog(1, "ZAV: WEB SOCK ZAVMsgHandler case 140 bdataAlloWinAuthEnabled = %d", m.fixed[1]);
  } else if (src == Src::kLan) {
    WriteLog(1, "ZAV: LAN ZAVMsgHandler case 140 received winlock = %d", win_lock_enabled_.load());
    WriteLog(1, "ZAV: LAN ZAVMsgHandler case 140 received AllowWinAuthEnabled = %d", allow_win_auth_enabled_.load());
  } else {
    WriteLog(1, "ZAV: p2p---------> ZAVMsgHandler case 140 received winlock = %d", win_lock_enabled_.load());
    WriteLog(1, "ZAV: p2p ---------->ZAVMsgHandler case 140 received AllowWinAuthEnabled = %d",
             allow_win_auth_enabled_.load());
  }
  if (!m.data.empty()) {
    const std::string message = Text(m.data);
    WriteLog(1, ws                 ? "ZAV: WEB SOCK ZAVMsgHandler case 140 strnglength = %d,CBMessage = %s"
                : src == Src::kLan ? "ZAV: LAN ZAVMsgHandler case 140 strnglength = %d,CBMessage = %s"
                                   : "ZAV: p2p ZAVMsgHandler case 140 strnglength = %d,CBMessage = %s",
             static_cast<int>(message.size()), message.c_str());
    if (screen_) {
      // SendLockStatusThread: the launcher's pipe may be slow, and the reader must not wait for it.
      std::lock_guard lock(lock_status_mu_);
      if (lock_status_thread_.joinable()) lock_status_thread_.join();
      lock_status_thread_ = ui::WorkerThread([screen = screen_, locked = win_lock_enabled_.load(),
                                         auth = allow_win_auth_enabled_.load(), message] {
        screen->SendSystemLockStatusAndUsernameToSuite(locked, auth, message);
      });
    }
  }
  if (!win_lock_enabled_ && screen_) screen_->SendLauncherCode2027();
}

// ---- The shared body readers

void ZAVMsgHandler::ReadBlankScreenState(Src src, const protocol::HostMessage& m) {
  WriteLog(1, "ZAV : Blank Host screen : Received from host :%d", websocket_mode());
  WriteLog(1, src == Src::kP2P   ? "ZAV : p2p----->Blank host screen Input : Received:%d"
              : src == Src::kLan ? "ZAV : Blank host screen Input LAN : Received:%d"
                                 : "ZAV : Blank host screen Input : Received:%d",
           m.fixed[1]);
  if (screen_) screen_->OnBlankHostScreenMenuState(m.fixed[1] != 0);
}

void ZAVMsgHandler::ReadBlockInputState(Src src, const protocol::HostMessage& m) {
  WriteLog(1, "ZAV : Block remote Input : Received from host :%d", websocket_mode());
  WriteLog(1, src == Src::kP2P   ? "ZAV : Block remote Input ---->p2p : Received:%d"
              : src == Src::kLan ? "ZAV : Block remote Input LAN : Received:%d"
                                 : "ZAV : Block remote Input : Received:%d",
           m.fixed[1]);
  if (screen_) screen_->OnBlockRemoteInputState(m.fixed[1] != 0);
}

void ZAVMsgHandler::ProcessMSILockOnSessionEnd(Src src, const protocol::HostMessage& m) {
  WriteLog(1, src == Src::kP2P   ? "ProcessMSILockOnSessionEnd p2p=========: %d"
              : src == Src::kLan ? "ZAV : ProcessMSILockOnSessionEnd LAN : %d"
                                 : "ProcessMSILockOnSessionEnd TCP: %d",
           m.fixed[0]);
  if (screen_) screen_->OnLockOnSessionEndState(m.fixed[0]);
}

void ZAVMsgHandler::ReadChatMessage(const protocol::HostMessage& m) {
  if (!screen_) return;
  if (m.chat_code < 0) {
    if (m.chat_code == -4 || m.chat_code == -2 || m.chat_code == -5 || m.chat_code == -6)
      screen_->OnChatMessage(m.chat_code, "");
  } else {
    screen_->OnChatMessage(0, Text(m.data));
  }
}

void ZAVMsgHandler::ReceiveSessionId(const protocol::HostMessage& m) {
  const std::string id = Text(m.data);
  if (id.empty()) WriteLog(1, "LOGGER : Received Session ID Empty");
  else WriteLog(1, "LOGGER : Received Session ID : %s", id.c_str());
  if (screen_) screen_->OnSessionIdReceived(id);
}

// The peer-to-peer channel carries the same body.
void ZAVMsgHandler::ReceiveSessionIdP2P(const protocol::HostMessage& m) { ReceiveSessionId(m); }

void ZAVMsgHandler::GetHostCursorImage(const protocol::HostMessage& m) { cursor_builder_.OnCursorMessage(m, screen_); }

// The host's deploy settings as JSON; only what "bhs" and "rs" hold is told, by the log.
void ZAVMsgHandler::ReadDeployList(const protocol::HostMessage& m) {
  const std::string list = Text(m.data);
  WriteLog(1, "ZAV: Received deploy list = %s", list.c_str());
  struct Key {
    const char* quoted;
    size_t offset;  // from the key's start to where the value's opening quote is looked for
    const char* name;
    const char* zero;
    const char* one;
  };
  const Key keys[] = {{"\"bhs\":", 5, "bhs", "BHS = 0", "BHS = 1"}, {"\"rs\":", 4, "rs", "Remote Sound = 0", "Remote Sound = 1"}};
  for (const Key& k : keys) {
    std::string value;
    const size_t first = list.find(k.quoted);
    if (first != std::string::npos) {
      const size_t second = list.find('"', first + k.offset);
      WriteLog(1, "%s value :%d:%d", k.name, static_cast<int>(first), static_cast<int>(second));
      if (second != std::string::npos) {
        const size_t third = list.find('"', second + 2);
        WriteLog(1, "%s value thirdFind: %d", k.name, static_cast<int>(third));
        if (third != std::string::npos) {
          value = list.substr(second + 1, third - second - 1);
          WriteLog(1, "%s value ackValStr: %s:%d:%d", k.name, value.c_str(), static_cast<int>(second),
                   static_cast<int>(third));
        }
      }
    }
    WriteLog(1, "%s", value == "0" ? k.zero : k.one);
  }
}

void ZAVMsgHandler::ReadSoundPermissionStatus(const protocol::HostMessage& m) {
  if (!m.fixed.empty() && m.fixed[0] == 2 && screen_) screen_->ShowSoundAllowDenyPopup();
}

std::string ZAVMsgHandler::ClipboardTextFromHost(std::string_view text, const protocol::HostIdentity& host) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n' && host.os == HostOs::kMac) out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace viewer
