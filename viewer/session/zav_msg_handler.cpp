#include "viewer/session/zav_msg_handler.h"

#include <cerrno>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/ini.h"
#include "base/logger.h"
#include "common/protocol/framing.h"
#include "common/protocol/message_types.h"

namespace viewer {

using protocol::ViewerMsg;

WriteRoute ChooseWriteRoute(WriterKind kind, uint8_t type, bool use_p2p, bool p2p_connected, bool websocket_mode) {
  const bool excluded = kind == WriterKind::kMsg && type == protocol::ToByte(ViewerMsg::kSessionAlive);
  if (use_p2p && p2p_connected && !excluded) return WriteRoute::kP2P;
  return websocket_mode ? WriteRoute::kWebSocket : WriteRoute::kLan;
}

void ZAVMsgHandler::Init(protocol::WebSocketChannel* main_websocket) {
  SendLock lock(*this);
  WriteLog(1, "ZAVMsgHandler : Init : Start");
  main_websocket_ = main_websocket;
  WriteLog(1, "DIRECTX : Current Monitor Type : %d", GetCurrentMonitorType());
  ws_source_ = main_websocket ? std::make_unique<protocol::WebSocketPieceSource>(*main_websocket) : nullptr;
  host_ = protocol::HostIdentity{};
  for (auto& r : readers_) r.SetHost(host_);
  dsm_plugin_ = std::make_unique<CDSMPlugin>();
  WriteLog(1, "ZAVMsgHandler : Init : End");
  busy_ = false;
  {
    std::lock_guard chunks(clipboard_mu_);
    clipboard_chunks_ = clipboard::ClipboardChunkState{};
  }
  WriteLog(1, "CLIPBOARD : Set clipboard empty.");
  // What the last session left on the local clipboard is not this host's to paste.
  if (clipboard_receiver_) clipboard_receiver_->EmptyLocalClipboard();
}

void ZAVMsgHandler::SetSettings(std::string settings_path, std::string host_section, bool web_launch,
                                bool instant_session) {
  options_.settings_path = std::move(settings_path);
  options_.host_section = std::move(host_section);
  options_.web_launch = web_launch;
  options_.instant_session = instant_session;
  const std::string& ini = options_.settings_path;
  if (ini.empty()) return;
  if (base::ReadIniString(ini, "General Settings", "debug_intel", "") == "1") {
    intel_debug_ = true;
    if (video_) video_->SetIntelDebug(true);
    WriteLog(1, "INTEL : Debug logs are Enabled.");
  }
  if (base::ReadIniString(ini, "General Settings", "disable_intel", "") == "1") {
    if (video_) video_->SetIntelSwitchedOff(true);
    WriteLog(1, "INTEL : Disabled intel decoder.");
  }
  const bool slow = base::ReadIniString(ini, "General Settings", "slow", "0") == "1" || options_.slow_ack;
  if (slow) {
    std::lock_guard lock(ack_mu_);
    ack_policy_.SetSlowAck();
  }
  WriteLog(1, "m_bSlowAck(ACK sent after receive full data) :  %d:%d", slow, options_.slow_ack);
}

bool ZAVMsgHandler::slow_ack() const {
  std::lock_guard lock(ack_mu_);
  return ack_policy_.slow_ack();
}

void ZAVMsgHandler::SetLanSockets(protocol::ByteStream* main_socket, protocol::ByteStream* sound_socket) {
  SendLock lock(*this);
  main_socket_ = main_socket;
  lan_source_ = main_socket ? std::make_unique<protocol::StreamPieceSource>(*main_socket) : nullptr;
  sound_socket_ = sound_socket;
  WriteLog(1, "LAN Enhancement : Receive socket in MsgHandler Data Socket : %d , Sound Socket : %d",
           main_socket ? main_socket->Descriptor() : -1, sound_socket ? sound_socket->Descriptor() : -1);
  if (!sound_socket) WriteLog(1, "SetConnectionType kvtsoundsocket");
}

void ZAVMsgHandler::DetachLanSockets() {
  SendLock lock(*this);
  main_socket_ = nullptr;
  sound_socket_ = nullptr;
  lan_source_.reset();
}

void ZAVMsgHandler::SetSoundWebSocket(protocol::WebSocketChannel* sound_websocket) {
  SendLock lock(*this);
  sound_websocket_ = sound_websocket;
}

void ZAVMsgHandler::SetSoundWebSocket(std::shared_ptr<protocol::WebSocketChannel> sound_websocket) {
  SendLock lock(*this);
  sound_websocket_ = sound_websocket.get();
  sound_websocket_owner_ = std::move(sound_websocket);
}

void ZAVMsgHandler::SetP2PSessionCallback(protocol::P2PChannel* p2p, std::shared_ptr<const void> owner) {
  std::shared_ptr<P2PLink> fresh = p2p ? std::make_shared<P2PLink>(*p2p, std::move(owner)) : nullptr;
  std::shared_ptr<P2PLink> previous;
  {
    SendLock lock(*this);  // no writer is inside the old channel
    std::lock_guard link(p2p_link_mu_);
    previous = std::exchange(p2p_link_, std::move(fresh));
  }
  WriteLog(1, "SetP2PSessionCallback set");
  // Let go outside the locks: the last holder of a channel ends its threads, which may want them.
  previous.reset();
}

std::shared_ptr<ZAVMsgHandler::P2PLink> ZAVMsgHandler::P2PLinkNow() const {
  std::lock_guard link(p2p_link_mu_);
  return p2p_link_;
}

bool ZAVMsgHandler::P2PConnectedNow() const {
  const std::shared_ptr<P2PLink> link = P2PLinkNow();
  return link && link->channel.IsConnected();
}

void ZAVMsgHandler::SetHostVersionInfo(const protocol::HostIdentity& host) {
  SendLock lock(*this);
  host_ = host;
  for (auto& r : readers_) r.SetHost(host);
  if (video_) video_->SetHost(host);
}

protocol::HostIdentity ZAVMsgHandler::host() const {
  SendLock lock(*this);
  return host_;
}

WriteRoute ZAVMsgHandler::Route(WriterKind kind, uint8_t type, bool use_p2p) const {
  const bool p2p_connected = !p2p_writes_held_ && P2PConnectedNow();
  return ChooseWriteRoute(kind, type, use_p2p, p2p_connected, main_websocket_ != nullptr);
}

int ZAVMsgHandler::WritePiece(WriteRoute route, ByteView piece) {
  switch (route) {
    case WriteRoute::kP2P: {
      const std::shared_ptr<P2PLink> link = P2PLinkNow();
      if (!link) return -1;
      const int n = link->channel.WriteData(piece);
      return n > 0 ? n : -1;  // a write that reports nothing sent is a failure, not success
    }
    case WriteRoute::kWebSocket:
      return main_websocket_ ? main_websocket_->SendDataAsBinary(piece) : -1;
    case WriteRoute::kLan:
      return main_socket_ ? static_cast<int>(protocol::WriteExact(*main_socket_, piece)) : -1;
  }
  return -1;
}

int ZAVMsgHandler::WritePieces(WriteRoute route, std::initializer_list<ByteView> pieces) {
  int result = 0;
  for (ByteView piece : pieces) {
    if (piece.empty()) continue;  // an empty piece would be a message of its own on a websocket
    result = WritePiece(route, piece);
    if (result < 0) {
      WriteLog(1, "ZAV : Write : piece of %zu bytes failed on route %d", piece.size(), static_cast<int>(route));
      return result;
    }
  }
  return result;
}

int ZAVMsgHandler::WriteExactWithMsg(ByteView body, uint8_t type, bool use_p2p) {
  SendLock lock(*this);
  const uint8_t t[1] = {type};
  return WritePieces(Route(WriterKind::kMsg, type, use_p2p), {type ? ByteView(t) : ByteView(), body});
}

int ZAVMsgHandler::WriteExactWithMsgForInput(ByteView body, uint8_t type, bool use_p2p) {
  SendLock lock(*this);
  const uint8_t t[1] = {type};
  return WritePieces(Route(WriterKind::kMsgForInput, type, use_p2p), {type ? ByteView(t) : ByteView(), body});
}

int ZAVMsgHandler::WriteExactWithTwoParts(ByteView header, uint8_t type, ByteView data, bool use_p2p) {
  SendLock lock(*this);
  const uint8_t t[1] = {type};
  return WritePieces(Route(WriterKind::kTwoParts, type, use_p2p), {type ? ByteView(t) : ByteView(), header, data});
}

int ZAVMsgHandler::WriteOneByteMsg(uint8_t type, bool use_p2p) {
  if (type == 0) return 0;
  SendLock lock(*this);
  const uint8_t t[1] = {type};
  return WritePieces(Route(WriterKind::kOneByte, type, use_p2p), {ByteView(t)});
}

int ZAVMsgHandler::WriteExactOverP2P(ByteView body, uint8_t type) {
  SendLock lock(*this);
  const uint8_t t[1] = {type};
  return WritePieces(WriteRoute::kP2P, {type ? ByteView(t) : ByteView(), body});
}

int ZAVMsgHandler::WriteOneByteOverP2P(uint8_t type) {
  SendLock lock(*this);
  if (!P2PLinkNow() || type == 0) return 0;
  const uint8_t t[1] = {type};
  return WritePieces(WriteRoute::kP2P, {ByteView(t)});
}

long ZAVMsgHandler::WriteExact(ByteView data) {
  if (!main_socket_) return -1;
  return protocol::WriteExact(*main_socket_, data);
}

int ZAVMsgHandler::WriteSoundPiece(ByteView piece) {
  if (main_websocket_) return sound_websocket_ ? sound_websocket_->SendDataAsBinary(piece) : 0;
  return sound_socket_ ? static_cast<int>(protocol::WriteExact(*sound_socket_, piece)) : -1;
}

int ZAVMsgHandler::WriteExactWithSoundMsg(ByteView body, uint8_t type) {
  SendLock lock(*this);
  if (type != 0) {
    const uint8_t t[1] = {type};
    const int r = WriteSoundPiece(t);
    if (r <= 0) return r;
  }
  return body.empty() ? 0 : WriteSoundPiece(body);
}

int ZAVMsgHandler::WriteExactWithSoundMsgOnly(uint8_t type) {
  if (type == 0) return 0;
  SendLock lock(*this);
  const uint8_t t[1] = {type};
  return WriteSoundPiece(t);
}

int ZAVMsgHandler::WriteSoundData(ByteView data) {
  SendLock lock(*this);
  return data.empty() ? 0 : WriteSoundPiece(data);
}

long ZAVMsgHandler::SoundUnsentBytes() {
  SendLock lock(*this);
  if (main_websocket_) return sound_websocket_ ? sound_websocket_->UnsentBytes() : -1;
  return sound_socket_ ? sound_socket_->UnsentBytes() : -1;
}

long ZAVMsgHandler::ReadExact(std::span<uint8_t> buffer) {
  return main_socket_ ? protocol::ReadExact(*main_socket_, buffer) : -1;
}

long ZAVMsgHandler::ReadExactSound(std::span<uint8_t> buffer) {
  return sound_socket_ ? protocol::ReadExact(*sound_socket_, buffer) : -1;
}

namespace {
// Sets the busy flag for the length of one clipboard piece.
class BusyScope {
 public:
  explicit BusyScope(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }
 private:
  std::atomic<bool>& flag_;
};
}  // namespace

int ZAVMsgHandler::WriteOneByteNoLock(uint8_t type, bool use_p2p) {
  if (type == 0) return 0;
  SendLock lock(*this);
  const uint8_t t[1] = {type};
  return WritePieces(Route(WriterKind::kOneByte, type, use_p2p), {ByteView(t)});
}

int ZAVMsgHandler::WriteExclusivePieces(WriteRoute route, std::initializer_list<ByteView> pieces) {
  if (route != WriteRoute::kLan) return WritePieces(route, pieces);
  int result = 0;
  for (ByteView piece : pieces) {
    if (piece.empty()) continue;
    result = SendClipboardRaw(piece);
    if (result < 0) return result;
  }
  return result;
}

int ZAVMsgHandler::WriteExactExclusive(ByteView header, uint8_t first_byte, bool use_p2p) {
  SendLock lock(*this);
  BusyScope busy(busy_);
  const uint8_t t[1] = {first_byte};
  return WriteExclusivePieces(Route(WriterKind::kTwoParts, first_byte, use_p2p),
                              {first_byte ? ByteView(t) : ByteView(), header});
}

int ZAVMsgHandler::WriteDataExclusive(ByteView data, bool use_p2p) {
  SendLock lock(*this);
  BusyScope busy(busy_);
  return WriteExclusivePieces(Route(WriterKind::kTwoParts, 0, use_p2p), {data});
}

int ZAVMsgHandler::SendClipboardRaw(ByteView data) {
  if (!main_socket_) {
    WriteLog(1, "DEBUG_LOG : Launch : IPC : Invalid");
    return -1;
  }
  errno = 0;
  const long sent = main_socket_->Send(data);
  if (sent == static_cast<long>(data.size())) return 1;
  WriteLog(1, "DEBUG_LOG : Error: Send : Failed : %d.\n", errno);
  return -1;
}

int ZAVMsgHandler::WriteInt32Msg(uint32_t value, bool use_p2p) {
  if (value == 0) return 0;
  uint8_t b[4];
  base::WriteLE32(b, value);  // machine order, as the peer reads it
  return WriteExactWithMsg(b, 0, use_p2p);
}

int ZAVMsgHandler::SendSessionAlive() {
  const uint8_t type = protocol::ToByte(ViewerMsg::kSessionAlive);
  if (!protocol::SessionAliveHasBody(host())) {
    const int r = WriteOneByteMsg(type, false);
    if (r < 0) {
      WriteLog(1, "ZAV : Socket : Session Alive msg sending error");
      if (on_disconnect_) on_disconnect_();
    }
    return r;
  }
  const uint8_t body[2] = {type, 'r'};
  const int r = WriteExactWithMsg(body, type, false);
  if (r < 0) {
    WriteLog(1, "ZAV : Socket : Session Alive msg error");
    if (on_disconnect_) on_disconnect_();
  }
  return r;
}

int ZAVMsgHandler::SendSoundSessionAlive() {
  const uint8_t type = protocol::ToByte(ViewerMsg::kSessionAlive);
  const uint8_t body[2] = {type, 'r'};
  const int r = WriteExactWithSoundMsg(body, type);
  if (r < 0) {
    WriteLog(1, "ZAV : Socket : Session Sound Alive msg error");
    if (on_disconnect_) on_disconnect_();
  }
  return r;
}

int ZAVMsgHandler::SendKeyEvent(const protocol::KeyEventRecord& record) {
  const auto b = record.Serialize();
  return WriteExactWithMsg(b, protocol::ToByte(ViewerMsg::kKeyEvent), true);
}

int ZAVMsgHandler::SendPointerEvent(const protocol::PointerEventRecord& record) {
  const auto b = record.Serialize();
  return WriteExactWithMsgForInput(b, protocol::ToByte(ViewerMsg::kPointerEvent), true);
}

int ZAVMsgHandler::SendCutText(std::string_view text) {
  uint8_t header[8] = {protocol::ToByte(ViewerMsg::kClipboardText), 0, 0, 0};
  base::WriteBE32(&header[4], static_cast<uint32_t>(text.size()));
  SendLock lock(*this);
  const int r = WriteExactWithMsg(header, protocol::ToByte(ViewerMsg::kClipboardText), true);
  if (r < 0 || text.empty()) return r;
  // The text takes the header's route (not the LAN socket regardless), so it cannot land elsewhere.
  return WriteExactWithMsg(ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0, true);
}

int ZAVMsgHandler::SendFileTransfer(const protocol::FileTransferHeader& header, ByteView body, ByteView trailer) {
  const auto h = header.Serialize();
  const uint8_t type = protocol::ToByte(ViewerMsg::kFileTransfer);
  SendLock lock(*this);
  int r = body.empty() ? WriteExactWithMsg(h, type, true) : WriteExactWithTwoParts(h, type, body, true);
  if (r < 0 || trailer.empty()) return r;
  return WriteExactWithMsg(trailer, 0, true);
}

int ZAVMsgHandler::SendChatText(std::string_view text) {
  uint8_t header[8] = {protocol::ToByte(ViewerMsg::kTextChat), 0, 0, 0};
  base::WriteBE32(&header[4], static_cast<uint32_t>(text.size()));
  return WriteExactWithTwoParts(header, protocol::ToByte(ViewerMsg::kTextChat),
                                ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true);
}

int ZAVMsgHandler::SendChatControl(int32_t code) {
  uint8_t header[8] = {protocol::ToByte(ViewerMsg::kTextChat), 0, 0, 0};
  base::WriteBE32(&header[4], static_cast<uint32_t>(code));
  return WriteExactWithMsg(header, protocol::ToByte(ViewerMsg::kTextChat), true);
}

int ZAVMsgHandler::SendCopiedFilePaths(std::string_view joined_paths) {
  uint8_t length[4];
  base::WriteLE32(length, static_cast<uint32_t>(joined_paths.size()));
  return WriteExactWithTwoParts(length, protocol::ToByte(ViewerMsg::kCopiedFilePaths),
                                ByteView(reinterpret_cast<const uint8_t*>(joined_paths.data()), joined_paths.size()), true);
}

int ZAVMsgHandler::SendFrameAck() {
  const int r = WriteOneByteMsg(protocol::ToByte(ViewerMsg::kFrameAck), true);
  if (r < 0) WriteLog(1, "PROTOCOL : Failed to send Acknowledgement.");
  else if (debug_log_) WriteLog(1, "PROTOCOL : Sent Ack to host.");
  return r;
}

int ZAVMsgHandler::SendMicrophonePacket(const protocol::DataLengthAndTimeStampStruct& header, ByteView aac) {
  const auto h = header.Serialize();
  SendLock lock(*this);
  int r = WriteExactWithSoundMsgOnly(protocol::ToByte(ViewerMsg::kMicrophonePacket));
  if (r < 1) {
    WriteLog(1, "WriteExactWithSoundMsgOnly failed");
    return r < 0 ? r : -1;
  }
  r = WriteSoundData(h);
  if (r < 1) {
    WriteLog(1, "could not sent viewer to host mic dataLengthAndTimeStampStruct");
    return r < 0 ? r : -1;
  }
  r = WriteSoundData(aac);
  if (r < 1 && !aac.empty()) WriteLog(1, "could not sent viewer to host mic data");
  return r;
}

int ZAVMsgHandler::SendClipboardMessage(const protocol::ClipboardHeader& header, ByteView data, uint8_t version) {
  const auto h = header.Serialize();
  SendLock lock(*this);
  int r = WriteOneByteNoLock(protocol::ToByte(ViewerMsg::kCopyPaste), true);
  if (r < 0) return r;
  r = WriteExactExclusive(h, version, true);
  if (r < 0) return r;
  r = WriteDataExclusive(data, true);
  if (r <= 0) {
    WriteLog(1, "CLIPBOARD : Send buffer to server failed");
    return -1;
  }
  return r;
}

int ZAVMsgHandler::SendClipboardOldForm(std::string_view text) {
  uint8_t length[4];
  base::WriteLE32(length, static_cast<uint32_t>(text.size()));
  return WriteExactWithTwoParts(length, protocol::ToByte(ViewerMsg::kCopyPaste),
                                ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true);
}

int ZAVMsgHandler::SendKeyFrameRequest() {
  const uint8_t body[1] = {protocol::ToByte(ViewerMsg::kKeyFrameRequest)};
  const int r = WriteExactWithMsg(body, 0, false);
  WriteLog(1, r > 0 ? "KEY_FRMAE_REQUEST : Sent iframe request to host."
                    : "KEY_FRMAE_REQUEST : Failed to send iframe request to host.");
  if (video_) video_->SetFrameProcessedFlag(false);
  return r;
}

int ZAVMsgHandler::SendClipboardKeystrokes(std::string_view utf8_with_terminator) {
  uint8_t length[4];
  base::WriteBE32(length, static_cast<uint32_t>(utf8_with_terminator.size()));
  SendLock lock(*this);
  const int r = WriteExactWithMsg(length, protocol::ToByte(ViewerMsg::kClipboardKeystrokes), true);
  if (r < 0) return r;
  return WriteExactWithMsg(
      ByteView(reinterpret_cast<const uint8_t*>(utf8_with_terminator.data()), utf8_with_terminator.size()), 0, true);
}

int ZAVMsgHandler::SendResolutionChange(std::string_view text) {
  uint8_t header[8];
  base::WriteBE32(&header[0], static_cast<uint32_t>(text.size()));
  base::WriteLE32(&header[4], protocol::ToByte(ViewerMsg::kResolutionChange));
  return WriteExactWithTwoParts(header, protocol::ToByte(ViewerMsg::kResolutionChange),
                                ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true);
}

SessionPointerOffset ZAVMsgHandler::PointerOrigin(bool multiple_window_mode, int correction_x, int correction_y) {
  const bool coordinate_mode = monitors_.all_monitor_coordinates.load();
  return SessionPointerOrigin(multiple_window_mode, coordinate_mode,
                              coordinate_mode ? monitors_.Coordinates() : viewer::MonitorCoordinates{}, correction_x,
                              correction_y);
}

}  // namespace viewer
