#pragma once
// The encoding object's peer-to-peer link with the viewer: one channel per kind (main, USB, stylus),
// their pairing through the service, the switch of the session between the service socket and the
// main channel, and the writers to the channels. While the main channel is connected (the P2P-active
// flag) video and every host message travel on it and the viewer's messages are read from it.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/event.h"
#include "common/protocol/channel.h"
#include "host/app/service_sender.h"
#include "host/p2p/p2p_session.h"
#include "host/p2p/p2p_session_callback.h"
#include "host/p2p/p2p_usb_reader_writer.h"

namespace host {

// What the link needs of the encoding object and the receiver around it.
struct P2PLinkDeps {
  ServiceSender* service = nullptr;
  int viewer_type = 11;
  int viewer_build = 0;
  std::string settings_path;                       // ZAVSettings.ini: [General Settings] p2p_restart
  std::function<void()> request_key_frame;
  std::function<void()> reset_tcp_ack_counter;     // m_tcp_ack_counter := 1
  std::function<bool()> has_receiver;              // the message receiver's callback is set
  std::function<int()> receiver_udp_frames;        // the receiver's UDP frames in advance
  std::function<void(bool tcp_pacing, int udp_frames)> set_pacing;
  std::function<bool()> is_running;                // m_isRunning
  std::function<void(uint64_t ms)> add_rtt_sample;
  std::function<void()> send_session_statistics;
  std::function<bool()> debug_log;                 // the pipeline's verbose lines are on
  uint8_t initial_lock_state = 0;                  // the command line's session state, until a frame tells
  std::string stun_host = "stun.zovizuvo.invalid";
  base::Clock* clock = nullptr;
};

// One chat entry (a text, or the control texts "-2", "-5", "-6") as message 11: on the main channel
// while it carries the session, else to the service. `link` is null where there is no peer-to-peer
// route.
class P2PViewerLink;
void SendChatEntry(const std::string& entry, P2PViewerLink* link, ServiceSender* service);

// The viewer types and builds that count as current (first current build per type), and whether one is.
bool IsCurrentViewer(int viewer_type, int viewer_build);

class P2PViewerLink final : public IP2PSessionCallback, public IP2PUsbReaderWriter, public IP2PRoute {
 public:
  static constexpr int64_t kSessionAlivePeriodMs = 10'000;

  explicit P2PViewerLink(P2PLinkDeps deps);
  ~P2PViewerLink();
  P2PViewerLink(const P2PViewerLink&) = delete;
  P2PViewerLink& operator=(const P2PViewerLink&) = delete;

  // The receive loop: the viewer's pairing text (137/143/148) and its ready notice (139/144/150).
  void StartHolePunchingThread(const std::string& viewer_pair_info, int channel);
  void UpdateRemotePairInfoForChannel(int channel);
  // Service message 138: the channel no longer carries the session (no 73). The caller switches the
  // pacing and asks for the key frame, once.
  void OnServiceRestart();
  // Ends every channel and thread (the destructor calls it); the library may be unloaded after.
  void Shutdown();

  bool IsP2PActive() override { return p2p_active_.load(); }
  bool IsStylusP2PConnected() const { return stylus_connected_.load(); }
  bool IsUsbConnected() const { return usb_connected_.load(); }
  int64_t main_stream_handle() const { return main_stream_.load(); }
  int64_t usb_stream_handle() const { return usb_stream_.load(); }
  P2PSession& session(int channel) { return *sessions_[Index(channel)]; }
  // Woken by every main-channel connection; one event for the listener's whole life.
  base::Event& listener_event() { return listener_event_; }

  // Senders on the main channel.
  // Type, header, payload under one hold of the write lock; the result of the last write.
  int32_t SendToViewerP2P(const uint8_t* header, int64_t header_length, uint8_t type, const uint8_t* payload,
                          int64_t payload_length);
  // IP2PRoute: one whole message (type byte first) while the channel carries the session.
  bool WriteToChannel(protocol::ByteView message) override;
  void SendRecordingStatusToViewer(uint8_t status);
  int32_t SendBlankHostScreenStatus(uint8_t status);
  void SendRedirectMicStateToViewer(uint8_t state);
  int32_t SendBRIToViewer(uint8_t state);
  void SendP2PSessionIdToViewer(const std::string& id);
  // Message 147 with the USB menu status, on the service socket.
  void SendRedirectUsbMenuStatusToViewer(uint8_t status);
  void SendProtocol67ToViewer();
  void SendProtocol68ToViewer();
  void SendProtocol168ToViewer();
  // Message 140 after a frame when the lock state changed; `settings_path` is ZAVSettings.ini and
  // `clean_boot` the restart mode (0 normal, 1 or 2 safe mode).
  void SendLockStateToViewer(const std::string& settings_path, int clean_boot, const std::string& user_name);
  // The owner the three channels report to (the encoding object, which hands the reports back here);
  // until it is set, the link itself. Set before any channel starts.
  void SetSessionOwner(IP2PSessionCallback* owner);
  void SetLastToldLockState(uint8_t state) { last_told_lock_state_ = state; }
  // Cursor shape (59) on the main channel: `body` is the record (16 bytes in sync mode 1, else 20; its
  // two block lengths big-endian) and its blocks. Viewer type 16 takes the record one byte shorter.
  void SendCursorShapeToViewerP2P(const uint8_t* body, int64_t size, int sync_mode);
  // Host clipboard text for the viewer (111) as the service sent it: the version byte and the 12-byte
  // record (11 for viewer type 16), then, unless the record's chunk count is above 0, the content of
  // the record's length. Each piece is one write on the main channel, its result logged.
  void RelayCopyPasteToViewer(uint8_t type, const uint8_t* record, uint8_t version, protocol::ByteView content);
  // One more chunk of it: the service's 4 length bytes as they came, then the data.
  void RelayCopyPasteDataToViewer(uint8_t type, const uint8_t* length4, protocol::ByteView data);
  uint8_t lock_state() const { return lock_state_.load(); }


  // The session-alive thread of a current viewer, started with the session; a viewer below its current
  // build gets one at each main-channel connection instead.
  void StartSessionAliveForCurrentViewer();
  int session_alive_threads_started() const { return alive_threads_started_.load(); }

  // The round trip of the session-alive exchange: a reply 60 on the channel ends a measurement, a
  // frame acknowledgement restarts it counted double.
  void OnSessionAliveReply();
  void OnChannelFrameAck();

  // IP2PSessionCallback
  void onP2PHolePunchData(const std::string& pair_info, int channel) override;
  void onP2PConnected(int64_t stream_handle, int channel) override;
  void onP2PDisconnected(int channel) override;
  void ResumeTCP(bool from_keep_alive, bool second, int channel) override;
  void SendPairInfoIfRequierd(int channel) override;
  // Read at each ask, so a change of the setting applies to the next restart decision.
  bool TimerP2PRestartThreadRequired() override;
  void OnP2PReadData(const uint8_t* data, int64_t length, int channel) override;

  // IP2PUsbReaderWriter
  bool ReadFromChannel(int64_t length, int channel) override;
  int32_t WriteToChannel(const uint8_t* data, int64_t length, uint8_t type, int channel) override;
  int32_t WriteByteToChannel(uint8_t byte, int channel) override;
  const uint8_t* GetLastReadData(int channel) override;
  int64_t GetLastReadLength(int channel) override;
  int32_t WriteRawToChannel(const uint8_t* data, int64_t length, int channel) override;

 private:
  static int Index(int channel) { return channel == 1 ? 1 : channel == 2 ? 2 : 0; }
  void HolePunchingThread(int channel);
  void Send73(uint32_t value);
  void StartSessionAliveThread();
  void SessionAliveThread();
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }

  P2PLinkDeps deps_;
  std::array<std::unique_ptr<P2PSession>, 3> sessions_;
  std::mutex text_mu_;
  std::array<std::string, 3> viewer_pair_info_;
  std::array<std::string, 3> host_pair_info_;  // each channel its own, so concurrent pairings cannot mix

  std::atomic<bool> p2p_active_{false};
  std::atomic<bool> usb_connected_{false}, stylus_connected_{false};
  std::atomic<int64_t> main_stream_{-1}, usb_stream_{-1};
  std::mutex read_mu_;
  std::array<std::pair<const uint8_t*, int64_t>, 3> last_read_{};
  base::Event listener_event_{base::ResetKind::kAuto};

  std::atomic<uint8_t> lock_state_{0}, last_told_lock_state_{0};

  // Round trip: start of the measurement and whether it counts double.
  std::atomic<int64_t> rtt_start_ms_{-1};
  std::atomic<bool> double_rtt_{false};

  std::atomic<bool> shutting_down_{false};
  std::mutex threads_mu_;
  std::vector<std::thread> punch_threads_;
  std::vector<std::thread> alive_threads_;
  std::atomic<int> alive_threads_started_{0};
  std::mutex alive_mu_;
  std::condition_variable alive_cv_;
};

}  // namespace host
