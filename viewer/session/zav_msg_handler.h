#pragma once
// The viewer's end of one connection to the host: every message writer with the one send lock, the
// exact-length readers of the LAN sockets, the session-alive messages and the facts about the host
// on which the wire forms depend. Listener threads and dispatch build on this class.
//
// Writers return: the byte count of the last piece on a socket, 1 per websocket message, the peer-to-
// peer write's count, 0 when nothing was to be written, negative on failure (the caller logs it and
// reports the disconnect). A writer sends its pieces in order and stops at the first that fails, so a
// body never follows a lost type byte and data never follows a lost header.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ui/ui_thread.h"
#include "viewer/ports/host_clipboard_receiver.h"
#include "base/event.h"
#include "common/protocol/channel.h"
#include "common/protocol/framing.h"
#include "common/protocol/host_message_reader.h"
#include "common/protocol/peer_identity.h"
#include "common/protocol/records.h"
#include "viewer/session/dsm_plugin.h"
#include "viewer/session/frame_ack_policy.h"
#include "viewer/session/monitor_state.h"
#include "viewer/session/quality_estimator.h"
#include "viewer/session/remote_cursor_builder.h"
#include "viewer/ports/screen_update_sink.h"
#include "viewer/session/session_screen_update.h"
#include "viewer/session/video_decode_thread.h"
#include "viewer/session/video_frame_processor.h"

namespace viewer {

class FileTransferRoute;

using protocol::ByteView;

enum class WriteRoute { kP2P, kWebSocket, kLan };
enum class WriterKind { kMsg, kMsgForInput, kTwoParts, kOneByte };

// Which channel a writer uses. Session alive (60) never goes peer-to-peer through the general writer;
// the peer-to-peer listener answers a 60 on its own channel through the input writer.
WriteRoute ChooseWriteRoute(WriterKind kind, uint8_t type, bool use_p2p, bool p2p_connected, bool websocket_mode);

// Bounded wait for the relay to hand its last frame over before the peer-to-peer channel decodes.
inline constexpr int64_t kRelayDrainWaitMs = 3000;
inline constexpr int64_t kRelayDrainSecondWaitMs = 500;
// Longest a reader waits for the decoder to finish the frames before a message that changes what the
// decoder expects, or before it ends; past it the message is handled anyway (and logged).
inline constexpr int64_t kDecodeDrainWaitMs = 2000;
// Frames after which a reader tells the session that video flows.
inline constexpr int kVideoFlowingFrames = 20;

class ZAVMsgHandler final : public IHostMessageWriter {
 public:
  struct ListenerOptions {
    bool allow_intel = true;
    bool slow_ack = false;   // from the settings
    bool enable_ack = true;  // the connection set-up may turn it off
    std::string settings_path;  // ZAVSettings.ini
    std::string host_section;   // the per-host section
    std::string copied_host_id;     // host-to-host copy: this host's identifier and proxy topic
    std::string host_proxy_topic;
    bool instant_session = false;
    bool web_launch = false;
    // Leave undrawn a picture whose successor already waits for the decoder; tests that compare every
    // picture turn it off.
    bool skip_stale_presents = true;
    bool debug_log = false;  // the extra "DEBUG_LOG" lines
  };
  ZAVMsgHandler();
  explicit ZAVMsgHandler(ListenerOptions options);
  ~ZAVMsgHandler();
  ZAVMsgHandler(const ZAVMsgHandler&) = delete;
  ZAVMsgHandler& operator=(const ZAVMsgHandler&) = delete;

  // Transports are owned by the session; the handler only uses them. A main websocket turns on
  // websocket mode. Resets the host facts to a Windows host of build 0 until SetHostVersionInfo.
  void Init(protocol::WebSocketChannel* main_websocket);
  // Made by Init and kept; nothing reads it.
  const CDSMPlugin* dsm_plugin() const { return dsm_plugin_.get(); }
  void SetLanSockets(protocol::ByteStream* main_socket, protocol::ByteStream* sound_socket);
  void SetSoundWebSocket(protocol::WebSocketChannel* sound_websocket);
  // The same for a channel the handler keeps alive as long as its sound reader may use it.
  void SetSoundWebSocket(std::shared_ptr<protocol::WebSocketChannel> sound_websocket);
  // Hands the peer-to-peer channel over (null: none) from any thread. `owner` keeps it alive while the
  // handler or a reader still uses it, past its replacement; without one the caller keeps the channel
  // alive longer than the handler.
  void SetP2PSessionCallback(protocol::P2PChannel* p2p, std::shared_ptr<const void> owner = nullptr);
  // Lets go of the LAN sockets before their owner frees them: a writer that outlives the connection
  // (the decode thread, a window timer, a helper thread holding the handler) waits for a write under
  // way and then fails cleanly instead of writing through freed memory. Readers must have ended.
  void DetachLanSockets();
  void SetHostVersionInfo(const protocol::HostIdentity& host);
  protocol::HostIdentity host() const;
  bool websocket_mode() const { return main_websocket_ != nullptr; }
  // Called when a writer of this class itself detects a failed connection (session alive).
  void SetOnDisconnect(std::function<void()> on_disconnect) { on_disconnect_ = std::move(on_disconnect); }

  // ---- General writers (each holds the send lock from its first piece to its last) ----
  int WriteExactWithMsg(ByteView body, uint8_t type, bool use_p2p) override;
  int WriteExactWithMsgForInput(ByteView body, uint8_t type, bool use_p2p);
  int WriteExactWithTwoParts(ByteView header, uint8_t type, ByteView data, bool use_p2p);
  int WriteOneByteMsg(uint8_t type, bool use_p2p) override;
  // The peer-to-peer channel only; the caller makes sure it is connected.
  int WriteExactOverP2P(ByteView body, uint8_t type);
  int WriteOneByteOverP2P(uint8_t type);
  // Main socket, without the lock (callers that hold it with LockSend).
  long WriteExact(ByteView data);
  // One send call on the main socket, without the lock: 1 when it took everything, else -1. The
  // clipboard's exclusive writers use it on the socket route.
  int SendClipboardRaw(ByteView data);

  // ---- Sound channel: the sound websocket in websocket mode, else the LAN sound socket ----
  int WriteExactWithSoundMsg(ByteView body, uint8_t type);
  int WriteExactWithSoundMsgOnly(uint8_t type);
  int WriteSoundData(ByteView data);
  // What the sound socket or websocket holds written but not yet sent; negative when unknown.
  long SoundUnsentBytes();

  // ---- Readers: exact length, no lock (one reading thread per socket) ----
  long ReadExact(std::span<uint8_t> buffer);
  long ReadExactSound(std::span<uint8_t> buffer);

  // ---- The send lock, for callers that write one message with several calls ----
  void LockSend() const { send_mutex_.lock(); }
  void UnlockSend() const { send_mutex_.unlock(); }
  // Every writer's hold of the send lock, so that each goes through LockSend and UnlockSend.
  class SendLock {
   public:
    explicit SendLock(const ZAVMsgHandler& h) : h_(h) { h_.LockSend(); }
    ~SendLock() { h_.UnlockSend(); }
    SendLock(const SendLock&) = delete;
    SendLock& operator=(const SendLock&) = delete;
   private:
    const ZAVMsgHandler& h_;
  };

  // ---- Clipboard writers. They take the send lock as well, so other writers wait for a clipboard
  // message to finish instead of dropping their own; the busy flag only reports that one is under way.
  int WriteOneByteNoLock(uint8_t type, bool use_p2p);
  int WriteExactExclusive(ByteView header, uint8_t first_byte, bool use_p2p);
  int WriteDataExclusive(ByteView data, bool use_p2p);
  int WriteInt32Msg(uint32_t value, bool use_p2p);
  bool IsBusy() const { return busy_.load(); }

  // ---- Session alive ----
  int SendSessionAlive() override;
  int SendSoundSessionAlive() override;

  // ---- Messages of several pieces; each holds the send lock across all its pieces ----
  int SendKeyEvent(const protocol::KeyEventRecord& record) override;          // 4
  int SendPointerEvent(const protocol::PointerEventRecord& record) override;  // 5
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

  // ---- Listener threads (one per transport) and the dispatch of host messages ----
  void SetScreenUpdate(ScreenUpdateSink* screen);
  // The local clipboard's owner for what the host copies (messages 111 and 203).
  void SetClipboardReceiver(IHostClipboardReceiver* receiver) { clipboard_receiver_ = receiver; }
  // File transfer: where the print-job announcement and message 7 go, and the framing of file headers
  // once the engine met an old-protocol host.
  void SetFileTransferRoute(FileTransferRoute* route);
  void SetFileTransferOldProtocol(bool old);
  // The main socket's receive time-out; false without a main socket.
  bool SetMainReceiveTimeout(int milliseconds);
  // The session's interfaces; the handler keeps its own forwarder to them. Set before any listener
  // starts: the readers use it without a lock.
  void SetSession(IOnScreenUpdate* screen, IOnChatMessage* chat, IOnAbortConnection* abort,
                  IFileTransferStatus* file_transfer, IVideoBitmapRows* bitmap_rows = nullptr);
  // A new peer-to-peer reader (after the running one has ended), waiting for its channel.
  void StartP2PListenerThread();
  void StopP2PListenerThread();
  // Hands the connected main peer-to-peer channel to the waiting peer-to-peer reader.
  void StartHostMsgListenerFromP2P();
  void StopReading();
  // Blocks until every listener thread has ended (the session calls it after closing the sockets).
  void JoinListeners();
  // The reader loops, each the body of its own thread: the routes start the websocket and LAN readers
  // on threads their connection owns; StartP2PListenerThread starts the peer-to-peer one.
  void StartHostMsgListenerThreadFromWebSock();
  void StartHostMsgListenerThreadFromLAN();
  void StartHostMsgListenerThreadFromP2P();
  bool stop_listening() const { return stop_listening_; }
  void SetP2PActive(bool active) { p2p_active_ = active; }
  bool p2p_active() const { return p2p_active_; }
  // After StopReading: true once the peer-to-peer reader has ended (or none runs). A reader blocked on
  // the channel ends only after the next message, so within `timeout_ms` it also tells whether the
  // channel still carries the host's messages; the stream is then left at a message boundary.
  bool WaitP2PReaderEnded(int64_t timeout_ms);
  // While kept, StopReading leaves the peer-to-peer reader running: a channel still carrying the
  // session goes on showing the host's pictures while the lost connection is made again. Cleared, the
  // reader ends after the message it is reading (StopReading having been called).
  void KeepP2PReadingThroughLoss(bool keep) { p2p_reads_through_loss_ = keep; }
  bool P2PReaderRunning();
  // The last peer-to-peer reader ended on a failed read: its channel broke off, and no later reader
  // may take it.
  bool P2PReadFailed() const { return p2p_read_failed_; }
  // A channel already carrying the session is handed over: no relay frames are pending before its own,
  // and its first frame is the connection's first frame.
  void AdoptCarryingChannel();
  // While held, writers keep to the relay or socket even with the channel connected (a kept channel
  // before the connection's start-up messages have gone the way they go on any new connection).
  void HoldP2PWrites(bool hold) { p2p_writes_held_ = hold; }

  // ---- Sound channel readers: the LAN sound socket or the sound websocket ----
  // Ends both sound readers; a reader blocked on its socket ends when the session closes it.
  void StopReadingSound();
  // The sound reader loops: the LAN route runs the first on a connection's thread,
  // StartSoundWebSocketListener the second on the handler's.
  void StartHostMsgListenerThreadFromLANSound();
  void StartHostMsgListenerThreadFromSoundWebSock();
  // One sound frame after its 'A'. False when the frame could not be read whole (the connection is
  // reported lost, or the websocket gave nothing).
  bool ReadSoundFrame();
  bool ReadSoundFrameFromWebSocket();
  bool older_sound_form() const { return older_sound_form_; }
  // The last picture's time stamp (message 64): the sound player's drift reference.
  int64_t last_video_pts() const { return last_pts_; }

  // Other viewers' host-to-host threads wait on these; set here once the keys they read are written.
  void SignalH2HCopied();
  void SignalH2HPasted();
  // The session's USB channel socket (its slot 100), -1 without a session.
  int CallOnScreenSlot100();
  // The sound-websocket reader, then the pause that lets it start before sound is said to be up.
  void StartSoundWebSocketListener();
  // The acknowledgement-request thread: one frame acknowledgement each time m_ackEvent is set, after a
  // second's pause when the viewer has just asked the host to lock its computer. Ends with the handler.
  void StartAckRequestThread();
  base::Event& ack_event() { return ack_event_; }
  void SetSessionLockWait() { session_lock_wait_ = true; }

  bool TakeMainDataReceivedFlag();
  bool TakeUsbDataReceivedFlag();
  char GetAutoQualityLevel() const { return quality_number_; }
  void SetAutoQualityLevel(char level) { quality_number_ = level; }
  bool IsWinLockEnabled() const { return win_lock_enabled_; }
  void SetEnableAck(bool enable) { enable_ack_ = enable; }
  void SetDebugLog(bool on) {
    debug_log_ = on;
    video_->SetDebugLog(on);
  }
  void SetMonitorTypeResetPending() { monitor_type_reset_pending_ = true; }
  // The state the viewer last sent in message 9.
  void SetBlankScreen(bool on) { blank_screen_ = on; }
  bool IsBlankScreen() const { return blank_screen_.load(); }
  base::Event& resolution_event() { return resolution_event_; }
  // Set once messages 18 and 21 are handled: the host has answered a change of view.
  base::Event& monitor_change_event() { return monitor_change_event_; }

  // ---- Video, monitors and decoding ----
  MonitorState& monitors() { return monitors_; }
  VideoFrameProcessor& video() { return *video_; }
  void SetRemoteMachineRect(int width, int height);
  void SetEncoderWidth(int value) { monitors_.SetEncoderWidth(value); }
  void SetEncoderHeight(int value) { monitors_.SetEncoderHeight(value); }
  void SetCurrentMonitorType(int type) { SetCurrentMonitorTypeValue(type); }
  // True while a recording may take the monitor windows' converted pictures; otherwise each window lets
  // its picture go as soon as it is shown. The session sets it; it starts false.
  void SetMonitorInfoValid(bool valid) { monitor_info_valid_.store(valid); }
  bool IsMonitorInfoValid() const { return monitor_info_valid_.load(); }
  // Parses a display string and applies it; outputs as the caller chooses (handler fields or locals).
  bool ParseDisplayString(const std::string& text, int* monitor_count, int* current_monitor, int* width, int* height,
                          std::string* resolution_list);
  const std::array<int32_t, 8>& stream_parameters() const { return stream_params_; }
  const std::string& dragged_paths() const { return dragged_paths_; }
  const std::vector<std::string>& rdp_sessions() const { return rdp_sessions_; }
  bool h2v_drag_pending() const override { return h2v_drag_pending_; }
  // The session's settings file and section, which what the host tells is written to and policies are
  // read from; set before the listeners run.
  // Also reads the handler's own switches from [General Settings] (Intel decoder debug and off, slow
  // acknowledgement), before any listener runs.
  void SetSettings(std::string settings_path, std::string host_section, bool web_launch, bool instant_session);
  bool intel_debug() const { return intel_debug_; }
  bool slow_ack() const;
  // The drag the host announced has been carried out of the display (or refused there).
  void ClearH2VDragPending() { h2v_drag_pending_ = false; }
  // The shapes the host sends as cursors; the drop target tells it while local files are dragged over
  // the display, and the pointer mapping offsets by the drag cursor it measured.
  RemoteCursorBuilder& remote_cursor() { return cursor_builder_; }
  CursorDragMetrics DragCursorMetrics() override { return cursor_builder_.drag_metrics(); }
  SessionPointerOffset PointerOrigin(bool multiple_window_mode, int correction_x, int correction_y) override;
  // The broker's acknowledgement as the relay route had it when this handler was made.
  void SetBrokerAck(bool ack) { broker_ack_ = ack; }
  bool broker_ack() const { return broker_ack_; }
  // Text from the host as it goes on the local clipboard: a Mac host's line feeds get carriage returns.
  static std::string ClipboardTextFromHost(std::string_view text, const protocol::HostIdentity& host);
  // The older clipboard flow's text, made local (as above) and put on the clipboard as plain text; the
  // clipboard receiver marks the clipboard as the host's only when it took it.
  void SetClipboardText(const std::string& text);

 private:
  enum class Src { kWebSocket, kLan, kP2P };
  enum class Next { kGoOn, kEnd };
  struct ReaderState {
    int frames_seen = 0;  // for OnVideoFlowing
  };
  // One hand-over of the peer-to-peer channel. Users take a copy and hold it while they use the channel.
  struct P2PLink {
    P2PLink(protocol::P2PChannel& c, std::shared_ptr<const void> o) : channel(c), owner(std::move(o)), source(c) {}
    protocol::P2PChannel& channel;
    std::shared_ptr<const void> owner;
    protocol::P2PPieceSource source;
  };
  std::shared_ptr<P2PLink> P2PLinkNow() const;
  bool P2PConnectedNow() const;
  protocol::PieceSource* SourceFor(Src src);
  Next Dispatch(Src src, uint8_t type, ReaderState& reader);
  Next ReadAndDispatchBody(Src src, uint8_t type, ReaderState& reader);
  // The log line of a message that could not be read whole, where its reader has one of its own.
  const char* ReadFailureLine(Src src, const protocol::HostMessage& partial) const;
  Next OnReadFailure(Src src, const protocol::HostMessage& partial, protocol::ReadStatus status);
  Next DispatchMessage(Src src, const protocol::HostMessage& m, ReaderState& reader);
  void UnknownTypeOnWebSocket(int type);
  void VideoFrameBefore(Src src);
  Next VideoFrame(Src src, ReaderState& reader);
  // Message 64 (and 66 from hosts that follow it with a frame) on each transport.
  protocol::ReadStatus ReadFrameBody(Src src, uint8_t type, protocol::HostMessage& m);
  Next ReadVideoFrameWS(uint8_t type);
  Next ReadVideoFrameLAN(uint8_t type);
  Next ReadVideoFrameP2P(uint8_t type);
  // Hands a frame's payload to the decode thread.
  void QueueVideoFrame(std::vector<uint8_t> payload);
  // The decode thread's step for one frame.
  void DecodeQueuedFrame(const std::vector<uint8_t>& payload, bool present);
  // Waits until the frames read so far are decoded: before a message that is not a video frame, so
  // it takes effect after them, as the host ordered it.
  void FinishQueuedFrames(const char* before);
  // A reader's end: frames still waiting are decoded when the host closed the channel, dropped when
  // the session stopped reading.
  void EndOfReading(Src src);
  void VideoFrameAfter(ReaderState& reader);
  bool WaitForRelayDrain();
  void ReadAudioFrameWS(const protocol::HostMessage& m, int64_t read_start_ms);
  void ReadAudioVideoPacket(const protocol::HostMessage& m, int64_t read_start_ms);
  void ReadAudioVideoPacketP2P(const protocol::HostMessage& m, int64_t read_start_ms);
  void AudioVideoPacket(Src src, const protocol::HostMessage& m, int64_t read_start_ms);
  void ReadAudioVideoInitStreamParametersWS(const protocol::HostMessage& m);
  void ReadAudioVideoInitStreamParameters(Src src, const protocol::HostMessage& m);
  void ReadDeployList(const protocol::HostMessage& m);
  // The small body readers the three transports share.
  void ReadBlankScreenState(Src src, const protocol::HostMessage& m);
  void ReadBlockInputState(Src src, const protocol::HostMessage& m);
  void ProcessMSILockOnSessionEnd(Src src, const protocol::HostMessage& m);
  void ReadChatMessage(const protocol::HostMessage& m);
  void ReceiveSessionId(const protocol::HostMessage& m);
  void ReceiveSessionIdP2P(const protocol::HostMessage& m);
  void GetHostCursorImage(const protocol::HostMessage& m);
  void ReadSoundPermissionStatus(const protocol::HostMessage& m);
  void ReportQuality(const std::optional<QualityChange>& change);
  void OnSessionAliveReceived();
  // Messages 13, 17 and 23.
  static int FixedReadCount(Src src, const protocol::HostMessage& m);
  void HandleOtherMonitorMsg(Src src, const protocol::HostMessage& m);
  Next HandleScreenResolutionMsg(Src src, const protocol::HostMessage& m);
  Next HandleSwitchMonitorMsg(const protocol::HostMessage& m);
  Next HandleSwitchMonitorMsgLAN(const protocol::HostMessage& m);
  Next HandleSwitchMonitorMsgP2P(const protocol::HostMessage& m);
  Next SwitchMonitor(Src src, const protocol::HostMessage& m);
  // Message 18: the member of the transport and of the mode (100 or not).
  void DisplayChangeReceived(Src src, const protocol::HostMessage& m);
  void HandleDisplayChangeMsg(const protocol::HostMessage& m);
  void HandleDisplayChangeMsgMulti(const protocol::HostMessage& m);
  void HandleDisplayChangeMsgP2P(const protocol::HostMessage& m);
  void HandleDisplayChangeMsgMultiP2P(const protocol::HostMessage& m);
  void HandleDisplayChangeMsgWebSocket(const protocol::HostMessage& m);
  void HandleDisplayChangeMsgMultiWebSocket(const protocol::HostMessage& m);
  void DisplayChange(int src_index, bool split_view, const protocol::HostMessage& m);
  static const char* DisplayChangeReadFailureLine(Src src, const protocol::HostMessage& partial);
  // Message 19.
  void HandleMonitorNumberChangedMsg(const protocol::HostMessage& m);
  void HandleMonitorNumberChangedMsgLAN(const protocol::HostMessage& m);
  void HandleMonitorNumberChangedMsgP2P(const protocol::HostMessage& m);
  void MonitorNumberChanged(Src src, const protocol::HostMessage& m);
  static const char* MonitorNumberReadFailureLine(Src src);
  // Message 20.
  void GetCoordinatesOfMonitorsInVirtualSurfaceWebSocket(const protocol::HostMessage& m);
  void GetCoordinatesOfMonitorsInVirtualSurfaceLAN(const protocol::HostMessage& m);
  void GetCoordinatesOfMonitorsInVirtualSurfaceP2P(const protocol::HostMessage& m);
  void MonitorCoordinates(Src src, const protocol::HostMessage& m);
  static const char* CoordinatesReadFailureLine(Src src, const protocol::HostMessage& partial);
  void ScreenSize(int width, int height, int decoder_case, bool current_monitor_too);
  void ApplyPlayerReinitRule();
  void ReinitializeDecoders(int decoder_case);
  void ReadClipboardDataMessage(const protocol::HostMessage& m);
  void HostClipboard(Src src, const protocol::HostMessage& m);
  // The rest of one message 111, read by the listener: the old form's text, or the new form's item or chunk.
  void ReceiveClipboardText(const protocol::HostMessage& m);
  void ReceiveClipboardChunks(const protocol::HostMessage& m);
  void ReadDraggedFilePaths(const protocol::HostMessage& m);
  void WindowsLockState(Src src, const protocol::HostMessage& m);
  void Disconnect();
  // The packet of one sound frame, to the audio session (newer form) or the player (older form).
  void QueueSoundPacket(bool older, const protocol::MediaPacketRecord& record, protocol::ByteView data);

  int WritePiece(WriteRoute route, ByteView piece);
  int WritePieces(WriteRoute route, std::initializer_list<ByteView> pieces);
  int WriteExclusivePieces(WriteRoute route, std::initializer_list<ByteView> pieces);
  int WriteSoundPiece(ByteView piece);
  WriteRoute Route(WriterKind kind, uint8_t type, bool use_p2p) const;

  // Recursive, so that a caller holding it with LockSend can use the general writers for the pieces.
  mutable std::recursive_mutex send_mutex_;
  std::atomic<bool> busy_{false};
  protocol::ByteStream* main_socket_ = nullptr;
  protocol::ByteStream* sound_socket_ = nullptr;
  protocol::WebSocketChannel* main_websocket_ = nullptr;
  protocol::WebSocketChannel* sound_websocket_ = nullptr;
  std::shared_ptr<protocol::WebSocketChannel> sound_websocket_owner_;
  mutable std::mutex p2p_link_mu_;
  std::shared_ptr<P2PLink> p2p_link_;  // under p2p_link_mu_; changed under the send lock too
  // The peer-to-peer reader's own: the hand-over it reads the current message from.
  std::shared_ptr<P2PLink> p2p_reader_link_;
  protocol::HostIdentity host_;
  std::function<void()> on_disconnect_;

  // ---- Listener state ----
  ListenerOptions options_;
  ScreenUpdateSink* screen_ = nullptr;
  IOnScreenUpdate* session_screen_ = nullptr;
  IHostClipboardReceiver* clipboard_receiver_ = nullptr;
  // One item at a time across the listeners, as they share the chunk state.
  std::mutex clipboard_mu_;
  clipboard::ClipboardChunkState clipboard_chunks_;
  std::unique_ptr<SessionScreenUpdate> session_forwarder_;
  FileTransferRoute* ft_route_ = nullptr;
  MonitorState monitors_;
  std::unique_ptr<VideoFrameProcessor> video_;
  // After video_, which it drives: ended first.
  std::unique_ptr<VideoDecodeThread> decode_thread_;
  // One reader per transport: a chunked clipboard transfer keeps its state between messages.
  std::array<protocol::HostMessageReader, 3> readers_{protocol::HostMessageReader{{}}, protocol::HostMessageReader{{}},
                                                      protocol::HostMessageReader{{}}};
  std::unique_ptr<protocol::StreamPieceSource> lan_source_;
  std::unique_ptr<CDSMPlugin> dsm_plugin_;
  std::unique_ptr<protocol::WebSocketPieceSource> ws_source_;
  ui::WorkerThread p2p_thread_, ws_sound_thread_;
  void AckRequestThread();
  base::Event ack_event_{base::ResetKind::kAuto};
  std::atomic<bool> session_lock_wait_{false};
  std::atomic<bool> stop_ack_{false};
  ui::WorkerThread ack_thread_;
  // Message 140's hand-over to the launcher runs off the reader; joined before the next and at the end.
  std::mutex lock_status_mu_;
  ui::WorkerThread lock_status_thread_;
  std::atomic<bool> stop_sound_{false};
  std::atomic<bool> first_audio_seen_{false};
  std::atomic<bool> older_sound_form_{false};
  std::vector<uint8_t> sound_buffer_;  // one frame's bytes, kept between frames
  std::atomic<bool> stop_listening_{false};
  RemoteCursorBuilder cursor_builder_;
  std::atomic<bool> stop_p2p_{false};
  std::atomic<bool> p2p_reads_through_loss_{false};
  std::atomic<bool> p2p_read_failed_{false};
  // The peer-to-peer reader is restarted by the channel's own thread while the session may be stopping
  // it: the thread object is handed over under the lock, and a restart waits for every stop's join, so
  // it never clears a wake-up meant for the reader being stopped.
  std::mutex p2p_thread_mu_;
  std::mutex p2p_start_mu_;
  std::condition_variable p2p_joined_;
  int p2p_joins_ = 0;  // under p2p_thread_mu_
  bool p2p_reading_ = false;  // under p2p_thread_mu_: a reader's body runs
  std::condition_variable p2p_reader_ended_;
  std::atomic<bool> p2p_active_{false};
  std::atomic<bool> p2p_writes_held_{false};
  std::atomic<bool> p2p_brings_first_frame_{false};
  base::Event p2p_listener_event_{base::ResetKind::kAuto};
  std::atomic<bool> unknown_type_reported_{false};
  std::atomic<bool> first_frame_seen_{false};
  std::atomic<bool> first_av_packet_seen_{false};
  std::atomic<bool> popup_closed_{false};
  std::atomic<bool> monitor_type_reset_pending_{false};
  std::atomic<bool> monitor_info_valid_{false};
  std::atomic<bool> blank_screen_{false};
  base::Event resolution_event_{base::ResetKind::kManual};
  base::Event monitor_change_event_{base::ResetKind::kManual};
  std::atomic<bool> tcp_frame_in_progress_{false};
  std::atomic<bool> tcp_drained_{false};
  // The peer-to-peer frame lines were written for the current streak (reset by a relay frame, or by a
  // frame the channel carried).
  std::atomic<bool> p2p_streak_logged_{false};
  std::atomic<bool> p2p_skip_logged_{false};
  base::Event tcp_drained_event_{base::ResetKind::kAuto};
  base::Event tcp_drained_event2_{base::ResetKind::kAuto};
  std::atomic<bool> main_data_received_{false};
  std::atomic<bool> p2p_data_received_{false};
  std::atomic<bool> enable_ack_{true};
  std::atomic<bool> debug_log_{false};
  int blank_host_ignored_ = 0;
  bool intel_debug_ = false;  // only told by the blank-screen line of message 18
  mutable std::mutex ack_mu_;  // the acknowledgement rule and the quality estimate, shared by the readers
  FrameAckPolicy ack_policy_;
  // A connection starts at '4' until its first player packet measures the speed.
  QualityEstimator quality_{'4'};
  std::atomic<char> quality_number_{'4'};
  std::atomic<int64_t> frame_type_byte_ms_{0};
  std::atomic<int> frame_count_{0};
  std::atomic<int64_t> frame_rate_window_start_ms_{0};
  std::array<int32_t, 8> stream_params_{};
  std::atomic<bool> stream_params_pending_{true};
  std::atomic<bool> skip_codec_init_{false};
  std::atomic<bool> codec_initialised_{false};
  std::atomic<bool> codec_reinitialised_{false};
  std::atomic<int64_t> last_pts_{0};
  std::atomic<bool> win_lock_enabled_{false};
  std::atomic<bool> allow_win_auth_enabled_{false};
  std::atomic<bool> h2v_drag_pending_{false};
  std::atomic<bool> broker_ack_{true};
  std::string dragged_paths_;
  std::string host_pair_info_;
  std::vector<std::string> rdp_sessions_;
};

}  // namespace viewer
