#pragma once
// The viewer's end of one connection to the host: every message writer with the one send lock, the
// exact-length readers of the LAN sockets, the session-alive messages and the facts about the host
// on which the wire forms depend. Listener threads and dispatch build on this class.
//
// Writers return: the byte count of the last piece on a socket, 1 per websocket message, the peer-to-
// peer write's count, 0 when nothing was to be written, negative on failure (the caller logs it and
// reports the disconnect). A writer sends its pieces in order and stops at the first that fails, so a
// body never follows a lost type byte and data never follows a lost header.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "common/protocol/channel.h"
#include "common/protocol/peer_identity.h"
#include "common/protocol/records.h"

namespace viewer {

using protocol::ByteView;

enum class WriteRoute { kP2P, kWebSocket, kLan };
enum class WriterKind { kMsg, kMsgForInput, kTwoParts, kOneByte };

// Which channel a writer uses. Session alive (60) never goes peer-to-peer through the general writer;
// the peer-to-peer listener answers a 60 on its own channel through the input writer.
WriteRoute ChooseWriteRoute(WriterKind kind, uint8_t type, bool use_p2p, bool p2p_connected, bool websocket_mode);

class ZAVMsgHandler {
 public:
  ZAVMsgHandler() = default;
  ZAVMsgHandler(const ZAVMsgHandler&) = delete;
  ZAVMsgHandler& operator=(const ZAVMsgHandler&) = delete;

  // Transports are owned by the session; the handler only uses them. A main websocket turns on
  // websocket mode. Resets the host facts to a Windows host of build 0 until SetHostVersionInfo.
  void Init(protocol::WebSocketChannel* main_websocket);
  void SetLanSockets(protocol::ByteStream* main_socket, protocol::ByteStream* sound_socket);
  void SetSoundWebSocket(protocol::WebSocketChannel* sound_websocket);
  void SetP2PSessionCallback(protocol::P2PChannel* p2p);
  void SetHostVersionInfo(const protocol::HostIdentity& host);
  protocol::HostIdentity host() const;
  bool websocket_mode() const { return main_websocket_ != nullptr; }
  // Called when a writer of this class itself detects a failed connection (session alive).
  void SetOnDisconnect(std::function<void()> on_disconnect) { on_disconnect_ = std::move(on_disconnect); }

  // ---- General writers (each holds the send lock from its first piece to its last) ----
  int WriteExactWithMsg(ByteView body, uint8_t type, bool use_p2p);
  int WriteExactWithMsgForInput(ByteView body, uint8_t type, bool use_p2p);
  int WriteExactWithTwoParts(ByteView header, uint8_t type, ByteView data, bool use_p2p);
  int WriteOneByteMsg(uint8_t type, bool use_p2p);
  // The peer-to-peer channel only; the caller makes sure it is connected.
  int WriteExactOverP2P(ByteView body, uint8_t type);
  int WriteOneByteOverP2P(uint8_t type);
  // Main socket, without the lock (callers that hold it with LockSend).
  long WriteExact(ByteView data);

  // ---- Sound channel: the sound websocket in websocket mode, else the LAN sound socket ----
  int WriteExactWithSoundMsg(ByteView body, uint8_t type);
  int WriteExactWithSoundMsgOnly(uint8_t type);
  int WriteSoundData(ByteView data);

  // ---- Readers: exact length, no lock (one reading thread per socket) ----
  long ReadExact(std::span<uint8_t> buffer);
  long ReadExactSound(std::span<uint8_t> buffer);

  // ---- The send lock, for callers that write one message with several calls ----
  void LockSend() { send_mutex_.lock(); }
  void UnlockSend() { send_mutex_.unlock(); }
  class SendLock {
   public:
    explicit SendLock(const ZAVMsgHandler& h) : lock_(h.send_mutex_) {}
   private:
    std::unique_lock<std::recursive_mutex> lock_;
  };

  // ---- Clipboard writers. They take the send lock as well, so other writers wait for a clipboard
  // message to finish instead of dropping their own; the busy flag only reports that one is under way.
  int WriteOneByteNoLock(uint8_t type, bool use_p2p);
  int WriteExactExclusive(ByteView header, uint8_t first_byte, bool use_p2p);
  bool WriteDataExclusive(ByteView data, bool use_p2p);
  int WriteInt32Msg(uint32_t value, bool use_p2p);
  bool IsBusy() const { return busy_.load(); }

  // ---- Session alive ----
  int SendSessionAlive();
  int SendSoundSessionAlive();

  // ---- Messages of several pieces; each holds the send lock across all its pieces ----
  int SendKeyEvent(const protocol::KeyEventRecord& record);          // 4
  int SendPointerEvent(const protocol::PointerEventRecord& record);  // 5
  int SendCutText(std::string_view text);                            // 6
  int SendFileTransfer(const protocol::FileTransferHeader& header, ByteView body = {}, ByteView trailer = {});  // 7
  int SendChatText(std::string_view text);                           // 11, L >= 0
  int SendChatControl(int32_t code);                                 // 11, L < 0
  int SendCopiedFilePaths(std::string_view joined_paths);            // 35
  int SendFrameAck();                                                // 68
  int SendMicrophonePacket(const protocol::DataLengthAndTimeStampStruct& header, ByteView aac);  // 99
  int SendClipboardMessage(const protocol::ClipboardHeader& header, ByteView data, uint8_t version = 1);  // 112
  int SendClipboardOldForm(std::string_view text);                   // 112, older hosts
  int SendKeyFrameRequest();                                         // 126
  int SendClipboardKeystrokes(std::string_view utf8_with_terminator);  // 141
  int SendResolutionChange(std::string_view text);                   // 200

 private:
  int WritePiece(WriteRoute route, ByteView piece);
  int WritePieces(WriteRoute route, std::initializer_list<ByteView> pieces);
  int WriteSoundPiece(ByteView piece);
  int WriteExclusiveData(ByteView data, bool use_p2p);
  WriteRoute Route(WriterKind kind, uint8_t type, bool use_p2p) const;

  // Recursive, so that a caller holding it with LockSend can use the general writers for the pieces.
  mutable std::recursive_mutex send_mutex_;
  std::atomic<bool> busy_{false};
  protocol::ByteStream* main_socket_ = nullptr;
  protocol::ByteStream* sound_socket_ = nullptr;
  protocol::WebSocketChannel* main_websocket_ = nullptr;
  protocol::WebSocketChannel* sound_websocket_ = nullptr;
  protocol::P2PChannel* p2p_ = nullptr;
  protocol::HostIdentity host_;
  std::function<void()> on_disconnect_;
};

}  // namespace viewer
