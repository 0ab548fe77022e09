#pragma once
// The reader of the viewer's messages on the main peer-to-peer channel: the twin of the service receive
// loop. It waits for the channel, reads one type byte at a time and the body the type has, acts through
// the receiver and the encoding object, and passes on to the service what the service must see. A body
// that cannot be read does not end it; a length past its cap ends the channel (never the host), so body
// bytes are never taken for types.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "host/app/host_interfaces.h"
#include "host/app/service_sender.h"
#include "host/app/zav_msg_receiver.h"
#include "host/p2p/p2p_viewer_link.h"
#include "host/p2p/usb_ip_client.h"

namespace host {

// Caps on the lengths the listener reads: past them the channel ends. Bodies for fixed buffers are read
// whole and cut to the buffer.
struct P2PListenerCaps {
  static constexpr uint32_t kClipboardText = 10'000'000;  // 6, 112 (both forms), 141
  static constexpr uint32_t kChatText = 1'000'000;        // 11
  static constexpr uint32_t kPath = 1'000'000;            // 35
  static constexpr uint32_t kShortText = 65'536;          // 90, 170, 200 (100-, 30-, 30-byte buffers)
  static constexpr uint32_t kHostInfo = 1'000'000;        // 119 (a 10,000-byte buffer)
  static constexpr uint32_t kWhiteboard = 1'000'000;      // 129
};

struct P2PListenerDeps {
  P2PViewerLink* link = nullptr;
  // What the USB client reads and writes the USB channel through; null: the link.
  IP2PUsbReaderWriter* usb_channel = nullptr;
  IMsgReceiverCallback* receiver = nullptr;  // m_msg_rec_callback; may be null
  IVideoEncodingControl* encoding = nullptr;
  ServiceSender* service = nullptr;
  int viewer_type = 11;
  int viewer_build = 0;
  int content_copy_paste = 0;  // command-line field 15
  // The clipboard record from viewer type 16 lacks its padding byte (11 bytes, not 12).
  bool short_clipboard_record_type16 = false;
  std::string settings_path;
  std::function<bool()> is_running;           // m_isRunning
  std::function<bool()> logon_screen;         // the logon screen shows
  std::function<void(const std::string&)> set_clipboard_text;  // the host clipboard (UI clipboard interface)
  std::function<void()> lock_workstation;
  std::function<void()> on_frame_ack;         // 68 on the channel: UDP pacing
  std::function<bool(bool block)> block_input;  // the host's local input, released at exit
  // Creates the USB/IP client on the first bus id (170); null, or a null result: no client.
  std::function<std::unique_ptr<IUsbIpClient>()> make_usb_client;
  base::Clock* clock = nullptr;
};

// "a\nb" becomes "a\r\nb"; an existing CR LF stays as it is.
std::string WithCrLf(const std::string& text);

class P2PListener {
 public:
  explicit P2PListener(P2PListenerDeps deps);
  ~P2PListener();
  P2PListener(const P2PListener&) = delete;
  P2PListener& operator=(const P2PListener&) = delete;

  // Starts the listener thread once per session.
  void StartP2PListenerThread();
  // Ends the thread: it finishes the message at hand.
  void Join();

 private:
  enum class Read { kOk, kFailed, kOverCap };
  bool Running() const { return !stop_.load() && (!deps_.is_running || deps_.is_running()); }
  // Reads exactly n bytes of body in pieces the session's buffer takes.
  bool ReadBody(uint32_t n, std::vector<uint8_t>& out);
  // A length checked against its cap, then the body it announces.
  Read ReadCapped(uint32_t n, uint32_t cap, std::vector<uint8_t>& out);
  void Dispatch(uint8_t type);
  // The thread's body.
  void StartViewer2DesktopCommunicatorP2PListnerThread();
  void TailR(const char* text);
  // Message 207 to the service: a body the viewer sent could not be read.
  void ReportP2PReadFailure();
  void TailRPlus(const char* text);
  void Forward(uint8_t type, const std::vector<uint8_t>& body);
  void ForwardByte(uint8_t type);
  void EndChannel(uint8_t type, uint32_t length);
  bool DelegateTextChatMsgP2PToDesktop();
  bool ReadContentFromP2PClient();
  bool ReadContent();
  void HandleResolution(const std::string& text);
  void HandleLogOffState();
  void HandleUsb(uint8_t type);
  // Attaches the stored bus id for the viewer's address on a thread of its own.
  void AttachDriverThread(IUsbIpClient* client, const std::string& bus_id);
  void JoinAttachThreads();
  base::Clock& clock() const { return deps_.clock ? *deps_.clock : base::GetClock(); }

  P2PListenerDeps deps_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool channel_ended_ = false;  // set by EndChannel: back to waiting for the next connection

  // A chunked clipboard transfer (112, new form) between messages.
  struct ClipboardTransfer {
    uint32_t content_length = 0;
    uint8_t chunk_count = 0, chunks_received = 0;
    uint32_t bytes_received = 0;
    std::array<uint8_t, 12> record{};
    std::vector<uint8_t> buffer;
  } clip_;
  std::string bus_id_;
  std::unique_ptr<IUsbIpClient> usb_client_;  // created by message 170, used by 169
  std::vector<std::thread> attach_threads_;    // one per "USB on", joined when the listener ends
};

}  // namespace host
