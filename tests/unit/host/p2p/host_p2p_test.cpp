// The host's peer-to-peer side against a scripted viewer (role 0) over the library stand-in, with the
// service socket as a socket pair whose far end the test reads: the link's pairing and route switch,
// the listener's dispatch rows, and the senders.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "base/byte_order.h"
#include "base/clock.h"
#include "base/ini.h"
#include "base/text.h"
#include "common/p2p/p2p_library.h"
#include "host/encoding/zav_video_encoding.h"
#include "host/p2p/p2p_listener.h"
#include "host/p2p/p2p_viewer_link.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/app/recording_fakes.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/peers/p2p/test_peer.h"
#include "tests/unit/host/input/log_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Generous: these are waits for a condition, and a loaded two-core machine can stall a thread for seconds.
constexpr int kWaitMs = 30'000;

Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes BE(uint32_t v) { return B({int(v >> 24), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)}); }

bool Contains(const Bytes& hay, const Bytes& needle, size_t from = 0) {
  if (needle.empty()) return true;
  return from <= hay.size() && std::search(hay.begin() + static_cast<long>(from), hay.end(), needle.begin(),
                                           needle.end()) != hay.end();
}
size_t CountOf(const Bytes& hay, const Bytes& needle) {
  size_t n = 0;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it) ++n;
  return n;
}

class RecordingReceiver final : public host::IMsgReceiverCallback {
 public:
  explicit RecordingReceiver(zvtest::CallLog& log) : log_(log) {}
  void OnFileCopyPasteReceived() override { log_.Add("FileCopyPaste"); }
  void CancelDragDrop() override { log_.Add("CancelDrag"); }
  void OnDragEnter() override { log_.Add("DragEnter"); }
  void OnDragLeave() override { log_.Add("DragLeave"); }
  void LockNow() override { log_.Add("LockNow"); }
  void OnRebootRequest(char r) override { log_.Add("Reboot " + std::to_string(int(r))); }
  void ShowRemoteCursor(uint8_t s) override { log_.Add("RecvShowCursor " + std::to_string(s)); }
  void SetClipboardText(std::string t) override { log_.Add("RecvClipboard " + t); }
  void BlockRemoteInput(bool b) override { log_.Add("BlockRemoteInput " + std::to_string(b)); }
  bool IsInputBlocked() override { return false; }
  void OnChatControl(int32_t c) override { log_.Add("ChatControl " + std::to_string(c)); }
  void ShowChatWindowWithMsg(const std::string& t) override { log_.Add("ChatText " + t); }
  void RequestSwitchMonitor(const std::array<uint8_t, 6>& r) override { log_.Add("SwitchMonitor " + zvtest::Hex(r)); }
  void OnKeyEvent(const protocol::KeyEventRecord& r) override {
    log_.Add("Key " + std::to_string(r.kind) + " " + std::to_string(r.down) + " " + std::to_string(r.keysym));
  }
  void OnPointerEvent(const protocol::PointerEventRecord& r) override {
    log_.Add("Pointer " + std::to_string(r.button_mask) + " " + std::to_string(r.x) + " " + std::to_string(r.y));
  }
  void ShowRedirectMic(char s) override { log_.Add("Mic " + std::to_string(int(s))); }
  void startSoundRequest(char s) override { log_.Add("Sound " + std::to_string(int(s))); }
  void OnFileTransferEvent(const std::string&, const std::string&) override {}
  void RevealTaskBar() override { log_.Add("RevealTaskBar"); }
  bool SelectInputDesktop() override { return true; }
  bool SelectDesktop(const std::string*) override { return true; }
  void ReleaseModifierKeys() override {}
  int GetUdpFrameCount() override { return 7; }
  void SetUdpFrameCount(int) override {}
  int GetTcpFrameCount() override { return 2; }
  void SetTcpFrameCount(int) override {}
  void TypeClipboardKeystrokes(std::u16string t) override { log_.Add("TypeKeys " + base::WideToUtf8(t)); }
  void SetStylusScreenSize(int, int) override {}

 private:
  zvtest::CallLog& log_;
};

class RecordingUsbClient final : public host::IUsbIpClient {
 public:
  // While `*hold` is set an attach stays inside the client, as an import the viewer has not answered.
  explicit RecordingUsbClient(zvtest::CallLog& log, const std::atomic<bool>* hold = nullptr) : log_(log), hold_(hold) {}
  void SetP2PUsbReaderWriter(host::IP2PUsbReaderWriter* rw) override { log_.Add(rw ? "UsbReaderWriter" : "UsbNoReaderWriter"); }
  bool AttachDevice(const std::string& ip, const std::string& bus, int a, int b, int64_t stream) override {
    if (hold_ && hold_->load()) {
      log_.Add("UsbAttachHeld");
      zvtest::WaitUntil([this] { return !hold_->load(); }, 60'000);
    }
    log_.Add("UsbAttach " + ip + " " + bus + " " + std::to_string(a) + " " + std::to_string(b) + " " +
             std::to_string(stream));
    return true;
  }
  bool DetachDevice(const std::string& port) override {
    log_.Add("UsbDetach " + port);
    return true;
  }

 private:
  zvtest::CallLog& log_;
  const std::atomic<bool>* hold_;
};

class HostP2PTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(common::initP2PLib(P2P_LIBRARY_DIR)); }

  void SetUp() override {
    host::P2PSession::ResetRetryCountForTest();
    {
      std::lock_guard<std::mutex> lock(mu_);
      service_.clear();
    }
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    host_socket_ = std::make_unique<host::ServiceSocket>(fds[0]);
    service_fd_ = fds[1];
    sender_ = std::make_unique<host::ServiceSender>(host_socket_.get());
    reader_ = std::thread([this] {
      uint8_t buf[4096];
      for (;;) {
        const ssize_t n = ::read(service_fd_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mu_);
        service_.insert(service_.end(), buf, buf + n);
      }
    });
  }
  void TearDown() override {
    hold_attach_ = false;
    listener_.reset();
    link_.reset();
    viewer_.reset();
    if (host_socket_) host_socket_->Shutdown();
    if (reader_.joinable()) reader_.join();
    if (service_fd_ >= 0) ::close(service_fd_);
  }

  host::P2PLinkDeps Deps(int viewer_type = 11, int viewer_build = 7800) {
    host::P2PLinkDeps d;
    d.service = sender_.get();
    d.viewer_type = viewer_type;
    d.viewer_build = viewer_build;
    d.request_key_frame = [this] { log_.Add("KeyFrameRequest"); };
    d.reset_tcp_ack_counter = [this] { log_.Add("TcpAckCounter 1"); };
    d.has_receiver = [] { return true; };
    d.receiver_udp_frames = [] { return 7; };
    d.set_pacing = [this](bool tcp, int udp) { log_.Add("Pacing " + std::to_string(tcp) + " " + std::to_string(udp)); };
    d.add_rtt_sample = [this](uint64_t ms) { log_.Add("Rtt " + std::to_string(ms)); };
    return d;
  }
  void MakeLink(host::P2PLinkDeps d) { link_ = std::make_unique<host::P2PViewerLink>(std::move(d)); }

  void StartListener(int content_copy_paste = 0, bool logon_screen = false, int viewer_type = 11,
                     bool short_clipboard_record = false) {
    host::P2PListenerDeps l;
    l.short_clipboard_record_type16 = short_clipboard_record;
    l.link = link_.get();
    l.receiver = &receiver_;
    l.encoding = &encoding_;
    l.service = listener_service_ ? listener_service_ : sender_.get();
    l.viewer_type = viewer_type;
    l.viewer_build = 7800;
    l.content_copy_paste = content_copy_paste;
    l.is_running = [this] { return running_.load(); };
    l.logon_screen = [logon_screen] { return logon_screen; };
    l.set_clipboard_text = [this](const std::string& t) { log_.Add("HostClipboard " + t); };
    l.on_frame_ack = [this] { log_.Add("P2PAck"); };
    l.block_input = [this](bool block) {
      log_.Add("LocalBlockInput " + std::to_string(block));
      return true;
    };
    l.clock = &fake_clock_;
    l.settings_path = dir_.File("ZAVSettings.ini");
    dir_.Write("ZAVSettings.ini", "[ConnectedMachine]\nViewerIP=127.0.0.9\n");
    l.make_usb_client = [this] { return std::make_unique<RecordingUsbClient>(log_, &hold_attach_); };
    listener_ = std::make_unique<host::P2PListener>(std::move(l));
    listener_->StartP2PListenerThread();
  }

  Bytes Service() {
    std::lock_guard<std::mutex> lock(mu_);
    return service_;
  }
  bool WaitService(const Bytes& needle, size_t from = 0, int ms = kWaitMs) {
    return zvtest::WaitUntil([&] { return Contains(Service(), needle, from); }, ms);
  }
  // The host's pairing message `type` (BE32 length, text) at or after `from`; "" when none came.
  std::string WaitPairText(uint8_t type, size_t from = 0) {
    std::string text;
    zvtest::WaitUntil([&] {
      const Bytes s = Service();
      for (size_t i = from; i + 5 <= s.size(); ++i) {
        if (s[i] != type) continue;
        const uint32_t n = base::ReadBE32(&s[i + 1]);
        if (n == 0 || n > 4096 || i + 5 + n > s.size()) continue;
        const std::string t(s.begin() + static_cast<long>(i) + 5, s.begin() + static_cast<long>(i + 5 + n));
        if (t.find(' ') == std::string::npos || t.size() > 20) {
          text = t;
          return true;
        }
      }
      return false;
    }, kWaitMs);
    return text;
  }

  // A scripted viewer pairs with the main channel and answers the ping with `answer`.
  void Pair(const std::string& answer = "pong") {
    viewer_ = std::make_unique<zvtest::TestPeer>(0);
    const size_t from = Service().size();
    link_->StartHolePunchingThread(viewer_->PairText(), 0);
    const std::string host_text = WaitPairText(137, from);
    ASSERT_FALSE(host_text.empty());
    link_->UpdateRemotePairInfoForChannel(0);
    viewer_->StartConnect(host_text);
    ASSERT_GT(viewer_->WaitStream(kWaitMs), 0);
    uint8_t ping[4];
    ASSERT_TRUE(viewer_->ReadExact(ping, 4));
    ASSERT_EQ(std::string(reinterpret_cast<char*>(ping), 4), "ping");
    ASSERT_TRUE(viewer_->Write(answer));
  }
  void PairAndWaitActive() {
    ASSERT_NO_FATAL_FAILURE(Pair());
    ASSERT_TRUE(zvtest::WaitUntil([&] { return link_->IsP2PActive(); }, kWaitMs));
  }
  bool WaitCall(const std::string& call, int ms = kWaitMs) {
    return zvtest::WaitUntil([&] { return log_.Has(call); }, ms);
  }

  bool WaitCallStartingWith(const std::string& prefix, int ms = kWaitMs) {
    return zvtest::WaitUntil([&] {
      for (const auto& c : log_.Calls())
        if (c.rfind(prefix, 0) == 0) return true;
      return false;
    }, ms);
  }

  zvtest::TempDir dir_;
  zvtest::CallLog log_;
  zvtest::RecordingEncoding encoding_{log_};
  RecordingReceiver receiver_{log_};
  base::FakeClock fake_clock_{1'000'000, true};
  std::atomic<bool> running_{true};
  std::atomic<bool> hold_attach_{false};
  std::unique_ptr<host::ServiceSocket> host_socket_;
  int service_fd_ = -1;
  std::unique_ptr<host::ServiceSender> sender_;
  host::ServiceSender* listener_service_ = nullptr;  // the listener's own sender when set
  std::thread reader_;
  std::mutex mu_;
  Bytes service_;
  std::unique_ptr<zvtest::TestPeer> viewer_;
  std::unique_ptr<host::P2PViewerLink> link_;
  std::unique_ptr<host::P2PListener> listener_;
};

// ---------------------------------------------------------------- the listener's rows

TEST_F(HostP2PTest, ListenerRowsReachTheServiceAndTheReceiver) {
  MakeLink(Deps());
  StartListener();
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  // The switch itself: 73 with LE 1, pacing on the channel, a key frame.
  EXPECT_TRUE(WaitService(B({73, 1, 0, 0, 0})));
  EXPECT_TRUE(log_.Has("Pacing 0 7"));
  EXPECT_TRUE(log_.Has("KeyFrameRequest"));

  struct Case {
    const char* name;
    Bytes sent;        // on the channel
    Bytes to_service;  // expected on the service socket (empty: nothing asked)
    std::string call;  // expected call ("" none); a trailing '*' matches any rest
    Bytes to_viewer = {};  // expected back on the channel
  };
  const protocol::KeyEventRecord key{5, true, 0, 0x61};
  const auto key_bytes = key.Serialize();
  const Case cases[] = {
      {"168 goes on as 116", B({168}), B({116}), ""},
      {"240 goes on as 88", B({240, 1}), B({88, 1}), ""},
      {"121 goes on as 109", B({121, 1}), B({109, 1}), "Reboot 1"},
      {"141 takes a big-endian length", Cat(Cat(B({141}), BE(3)), Text("abc")), {}, "TypeKeys abc"},
      {"key event", Cat(B({4}), Bytes(key_bytes.begin(), key_bytes.end())), {}, "Key 5 1 97"},
      {"pointer event", B({5, 5, 1, 2, 0, 2, 0x58}), {}, "Pointer 1 512 600"},
      {"blank screen state as LE32", B({9, 9, 1, 0, 0}), B({9, 1, 0, 0, 0}), ""},
      {"lock on session end", B({124, 1}), B({124, 1, 0, 0, 0}), ""},
      {"lock on session end only for 1", B({124, 2}), B({124, 0, 0, 0, 0}), ""},
      {"block input", B({128, 128, 1}), B({128, 1, 0, 0, 0}), "BlockRemoteInput 1"},
      {"quality digit", B({30, '6'}), {}, "Quality 6 7"},
      {"clipboard text gets CR LF", Cat(B({6, 6, 0, 0, 0}), Cat(BE(3), Text("a\nb"))), {}, "HostClipboard a\r\nb"},
      {"chat control without text", Cat(B({11, 11, 0, 0, 0}), BE(static_cast<uint32_t>(-5))), {}, "ChatControl -5"},
      {"chat text", Cat(Cat(B({11, 11, 0, 0, 0}), BE(2)), Text("hi")), {}, "ChatText hi"},
      {"an unknown type is skipped", B({3, 113}), B({113}), ""},
      {"114 from a Windows viewer", B({114}), B({114}), ""},
      {"machine name as LE32 and text", Cat(Cat(B({90}), BE(2)), Text("vm")), Cat(B({90, 2, 0, 0, 0}), Text("vm")), ""},
      {"odd width switches to BitBlt", Cat(Cat(Cat(B({200}), BE(12)), B({0, 0, 0, 0})), Text("1365*768*0*1")), {},
       "BitBlt 1"},
      {"frame acknowledgement", B({68}), {}, "P2PAck"},
      {"0 carries nothing", B({0, 204}), B({204}), ""},
      {"switch monitor", B({10, 10, 0, 1, 2, 0, 0}), B({10, 1, 2}), "SwitchMonitor 0a0001020000"},
      {"file-transfer status", B({14, 5}), B({14, 5}), ""},
      {"monitor list request", B({20}), {}, "AllMonitors"},
      {"file copy-paste path", Cat(B({35, 3, 0, 0, 0}), Text("c:x")), B({35}), "FileCopyPaste"},
      {"session-alive reply after an acknowledgement", B({68, 60}), {}, "Rtt *"},
      {"version info", B({62, 1, 2, 3, 4}), B({62, 1, 2, 3, 4}), ""},
      {"mute sound", B({66, 1}), B({66, 1}), "Sound 1"},
      {"ctrl alt del", B({80}), B({80}), ""},
      {"lock the workstation", B({81}), {}, "SetDesktopAccessible 0"},
      {"redirect microphone", B({97, 1}), B({97, 1}), "Mic 1"},
      {"clipboard, old form, LE32 length", Cat(B({112, 2, 0, 0, 0}), Text("xy")), {}, "RecvClipboard xy"},
      {"113", B({113}), B({113}), ""},
      {"115", B({115}), B({115}), ""},
      {"116", B({116}), B({116}), ""},
      {"drag count 117", B({117, 4}), B({117, 4}), ""},
      {"utility count 118", B({118, 3}), B({118, 3}), ""},
      {"other host's info as LE32 and text", Cat(Cat(B({119}), BE(4)), Text("info")),
       Cat(B({119, 4, 0, 0, 0}), Text("info")), ""},
      {"close request", B({123}), B({123}), ""},
      {"125", B({125}), B({125}), ""},
      {"key frame request", B({126}), {}, "KeyFrame"},
      {"remote cursor", B({127, 127, 1}), B({127, 1}), "ShowCursor 1"},
      {"whiteboard text as LE32 and text", Cat(Cat(B({129}), BE(2)), Text("wb")), Cat(B({129, 2, 0, 0, 0}), Text("wb")),
       ""},
      {"reveal the task bar", B({130}), {}, "RevealTaskBar"},
      {"session id request", B({131}), B({131}), ""},
      {"key frame with a capture pause", B({136}), {}, "Resume"},
      {"140", B({140}), B({140}), ""},
      {"session id as LE32", Cat(B({145}), BE(7)), B({145, 7, 0, 0, 0}), ""},
      {"bus id starts the driver installation", Cat(Cat(Cat(B({170}), BE(3)), B({0, 0, 0, 0})), Text("1-2")), {},
       "VhceInstall 2"},
      {"an over-long bus id is refused", Cat(Cat(Cat(B({170}), BE(30)), B({0, 0, 0, 0})), Text(std::string(30, '7'))),
       {}, ""},
      {"USB on attaches the bus id", B({169, 1}), B({147, 1}), "UsbAttach 127.0.0.9 1-2 0 0 -1"},
      {"USB off detaches", B({169, 0}), B({147, 0}), "UsbDetach 3240"},
      {"viewer mode", B({173, 2}), B({173, 2}), "ViewerMode 2"},
      {"drag enter", B({192}), {}, "DragEnter"},
      {"drag leave", B({193}), {}, "DragLeave"},
      {"cancel drag", B({202}), {}, "CancelDrag"},
      {"204", B({204}), B({204}), ""},
      {"log-off state goes back on the channel", B({251}), {}, "", B({251, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& sent = c.sent;
    const size_t from = Service().size();
    ASSERT_TRUE(viewer_->Write(sent.data(), sent.size()));
    if (!c.to_service.empty()) {
      EXPECT_TRUE(WaitService(c.to_service, from)) << zvtest::Hex(Service());
    }
    if (!c.call.empty() && c.call.back() == '*') {
      EXPECT_TRUE(WaitCallStartingWith(c.call.substr(0, c.call.size() - 1))) << ::testing::PrintToString(log_.Calls());
    } else if (!c.call.empty()) {
      EXPECT_TRUE(WaitCall(c.call)) << ::testing::PrintToString(log_.Calls());
    }
    if (!c.to_viewer.empty()) {
      Bytes back(c.to_viewer.size());
      ASSERT_TRUE(viewer_->ReadExact(back.data(), back.size()));
      EXPECT_EQ(back, c.to_viewer);
    }
  }
  EXPECT_TRUE(log_.Has("UsbReaderWriter")) << "the client reads and writes through the link";
  // 1365*768 from a current viewer: client size 0 by 0 in the request.
  EXPECT_TRUE(log_.Has("ChangeResolution " + zvtest::Hex(Cat(Cat(Cat(B({0, 3, 0, 0, 0x55, 5, 0, 0}), B({0, 0, 0, 0})),
                                                                     B({1, 0, 0, 0})),
                                                                 B({0, 0, 0, 0, 0, 0, 0, 0})))));
  EXPECT_FALSE(log_.Has("ChatText ")) << "a control code carries no text";
}

// The answer to 251 is 0 only when the service said the user name and password are empty (72) and
// IsLogOff holds something other than "0"; the flag is the encoding object's.
TEST_F(HostP2PTest, TheLogOffAnswerIsZeroOnlyForEmptyCredentialsAndALogOff) {
  MakeLink(Deps());
  StartListener();
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  struct Case {
    bool empty_credentials;
    const char* is_log_off;  // nullptr: no such key
    int answer;
  };
  const Case cases[] = {{true, "1", 0}, {true, "2", 0}, {true, "0", 1}, {true, nullptr, 1},
                        {false, "1", 1}, {false, nullptr, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.is_log_off ? c.is_log_off : "(none)") + " " + std::to_string(c.empty_credentials));
    dir_.Write("ZAVSettings.ini", std::string("[General Settings]\n") +
                                      (c.is_log_off ? std::string("IsLogOff=") + c.is_log_off + "\n" : ""));
    encoding_.SetUsernamePassEmpty(c.empty_credentials);
    const Bytes sent = B({251});
    ASSERT_TRUE(viewer_->Write(sent.data(), sent.size()));
    Bytes back(2);
    ASSERT_TRUE(viewer_->ReadExact(back.data(), back.size()));
    EXPECT_EQ(back, B({251, c.answer}));
  }
}

// An attach runs on its own thread: a second "USB on" while the first import waits for the viewer
// does not hold up the messages behind it.
TEST_F(HostP2PTest, AnAttachWaitingForTheViewerHoldsUpNoMessage) {
  MakeLink(Deps());
  StartListener();
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  const Bytes bus = Cat(Cat(Cat(B({170}), BE(3)), B({0, 0, 0, 0})), Text("1-2"));
  ASSERT_TRUE(viewer_->Write(bus.data(), bus.size()));
  ASSERT_TRUE(WaitCall("VhceInstall 2"));
  hold_attach_ = true;
  const Bytes on = B({169, 1});
  ASSERT_TRUE(viewer_->Write(on.data(), on.size()));
  ASSERT_TRUE(WaitCall("UsbAttachHeld"));
  const Bytes again_then_ack = B({169, 1, 68});
  ASSERT_TRUE(viewer_->Write(again_then_ack.data(), again_then_ack.size()));
  EXPECT_TRUE(WaitCall("P2PAck")) << ::testing::PrintToString(log_.Calls());
  hold_attach_ = false;
  EXPECT_TRUE(zvtest::WaitUntil([&] { return CountOf(Text(::testing::PrintToString(log_.Calls())), Text("UsbAttach 127")) == 2; },
                                kWaitMs))
      << ::testing::PrintToString(log_.Calls());
}

// 114 goes on to the service from every viewer type but 12, whose 114 is ignored.
TEST_F(HostP2PTest, The114OfViewerType12IsIgnored) {
  for (const int viewer_type : {12, 13}) {
    SCOPED_TRACE(viewer_type);
    listener_.reset();
    link_.reset();
    viewer_.reset();
    MakeLink(Deps(viewer_type, 9000));
    StartListener(0, false, viewer_type);
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    const size_t from = Service().size();
    const Bytes sent = B({114, 113});  // 113 after it: what came before it has been dealt with
    ASSERT_TRUE(viewer_->Write(sent.data(), sent.size()));
    ASSERT_TRUE(WaitService(B({113}), from));
    const Bytes s = Service();
    const Bytes tail(s.begin() + static_cast<long>(from), s.end());
    EXPECT_EQ(Contains(tail, B({114, 113})), viewer_type != 12) << zvtest::Hex(tail);
  }
}

// Before any frame has gone on the channel the lock state is the command line's session state: a
// resolution request then changes nothing, while the viewer's client size is kept and the odd-size
// rule holds.
TEST_F(HostP2PTest, ALockedSessionChangesNoResolutionBeforeTheFirstFrame) {
  for (const uint8_t state : {1, 0}) {
    SCOPED_TRACE(int(state));
    listener_.reset();
    link_.reset();
    viewer_.reset();
    host::P2PLinkDeps d = Deps();
    d.initial_lock_state = state;
    MakeLink(std::move(d));
    StartListener();
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    const size_t before = log_.Calls().size();
    auto tail_has = [&](const std::string& prefix) {
      const auto calls = log_.Calls();
      return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end(),
                         [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    const std::string request = "1365*768*0*1*1280*720";
    const Bytes m = Cat(Cat(Cat(B({200}), BE(static_cast<uint32_t>(request.size()))), B({0, 0, 0, 0})), Text(request));
    ASSERT_TRUE(viewer_->Write(m.data(), m.size()));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return tail_has("BitBlt 1"); }, kWaitMs));
    EXPECT_EQ(tail_has("ChangeResolution"), state == 0) << ::testing::PrintToString(log_.Calls());
    // The viewer's client size is kept either way.
    EXPECT_TRUE(tail_has("ViewerClientSize 1280x720")) << ::testing::PrintToString(log_.Calls());
  }
}

// The print and copy-paste notices go on the channel, each followed by its word to the service, only
// to the viewer types that take them; a blank-screen status while the channel is down is not sent and
// an empty session id goes as a zero length.
TEST_F(HostP2PTest, PrintAndCopyPasteNoticesReachOnlyTheViewerTypesThatTakeThem) {
  struct Case {
    int viewer_type;
    Bytes channel;  // before the marker
    std::string service;
  };
  const Case cases[] = {{11, B({67, 68, 168}), "ORR"}, {12, B({67, 68, 168}), "ORR"}, {13, B({67}), "O"},
                        {16, B({67, 168}), "OR"},       {10, {}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewer_type);
    listener_.reset();
    link_.reset();
    viewer_.reset();
    MakeLink(Deps(c.viewer_type, 9000));
    const size_t paired_from = Service().size();
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    ASSERT_TRUE(WaitService(B({73, 1, 0, 0, 0}), paired_from));
    const size_t from = Service().size();
    link_->SendProtocol67ToViewer();
    link_->SendProtocol68ToViewer();
    link_->SendProtocol168ToViewer();
    link_->SendP2PSessionIdToViewer("");  // the marker: 131 with a zero length and nothing after it
    sender_->SendByteToService(0x5A);
    const Bytes want = Cat(c.channel, B({131, 0, 0, 0, 0}));
    Bytes got(want.size());
    ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
    EXPECT_EQ(zvtest::Hex(got), zvtest::Hex(want));
    ASSERT_TRUE(WaitService(B({0x5A}), from));
    const Bytes svc = Service();
    EXPECT_EQ(std::string(svc.begin() + static_cast<long>(from), svc.end()), c.service + "\x5A");
  }
  link_->onP2PDisconnected(0);
  EXPECT_EQ(link_->SendBlankHostScreenStatus(1), 0);
}

// A key frame asked for with a capture pause also repaints the system before capture resumes.
TEST_F(HostP2PTest, AKeyFrameWithACapturePauseRefreshesTheSystemBeforeTheResume) {
  MakeLink(Deps());
  StartListener();
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  // The route's switch to the channel ends with its pacing, after the link is active: not part of the tail.
  ASSERT_TRUE(WaitCall("Pacing 0 7"));
  const size_t before = log_.Calls().size();
  const Bytes sent = B({136});
  ASSERT_TRUE(viewer_->Write(sent.data(), sent.size()));
  ASSERT_TRUE(WaitCall("Resume"));
  const auto calls = log_.Calls();
  std::vector<std::string> tail(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  const std::vector<std::string> want{"Pause", "KeyFrame", "Refresh", "Resume"};
  EXPECT_EQ(tail, want);
}

TEST_F(HostP2PTest, TypedClipboardLengthIsLittleEndianFromViewerType16) {
  MakeLink(Deps(16, 5000));
  StartListener(0, false, 16);
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  const Bytes m = Cat(B({141, 3, 0, 0, 0}), Text("xyz"));
  ASSERT_TRUE(viewer_->Write(m.data(), m.size()));
  EXPECT_TRUE(WaitCall("TypeKeys xyz")) << ::testing::PrintToString(log_.Calls());
}

TEST_F(HostP2PTest, ThreeClipboardChunksGiveOneMessageAndAnOverflowingChunkDiscardsTheTransfer) {
  MakeLink(Deps());
  StartListener(3);
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  auto record = [](uint32_t content, uint8_t chunks) {
    Bytes r(12, 0);
    base::WriteLE32(&r[0], content);
    base::WriteLE32(&r[4], content);
    r[8] = 1;
    r[10] = chunks;
    return r;
  };
  const size_t from = Service().size();
  // Announced: 6 bytes in 3 chunks.
  Bytes m = Cat(B({112, 1}), record(6, 3));
  for (const char* chunk : {"ab", "cd", "ef"}) m = Cat(m, Cat(Cat(B({112}), BE(2)), Text(chunk)));
  // Then one of 4 bytes in 2 chunks whose first chunk claims 5, then a marker.
  m = Cat(m, Cat(B({112, 1}), record(4, 2)));
  m = Cat(m, Cat(Cat(B({112}), BE(5)), Text("vwxyz")));
  m = Cat(m, B({113}));
  ASSERT_TRUE(viewer_->Write(m.data(), m.size()));
  ASSERT_TRUE(WaitService(B({113}), from));
  const Bytes all = Service();
  const Bytes s(all.begin() + static_cast<long>(from), all.end());
  EXPECT_EQ(CountOf(s, B({112})), 1u) << zvtest::Hex(s);
  EXPECT_TRUE(Contains(s, Cat(Cat(B({112}), record(6, 3)), Text("abcdef")))) << zvtest::Hex(s);
  EXPECT_FALSE(Contains(s, Text("vwxyz")));
}

// A send to the service that throws (here the link-failure handler of a sender without a socket)
// is caught where the clipboard text is sent, with its own line: a whole text counts as read, a
// chunked one is discarded (the next message 112 starts a new text), and the listener reads on.
TEST_F(HostP2PTest, AnExceptionWhileSendingTheClipboardIsLoggedAndTheListenerReadsOn) {
  auto record = [](uint32_t content, uint8_t chunks) {
    Bytes r(12, 0);
    base::WriteLE32(&r[0], content);
    base::WriteLE32(&r[4], content);
    r[8] = 1;
    r[10] = chunks;
    return r;
  };
  struct Case {
    const char* name;
    Bytes message;
    const char* line;
    bool read_failed;  // ReadContentFromP2PClient answered false
  };
  const Case cases[] = {
      {"whole", Cat(Cat(B({112, 1}), record(2, 0)), Text("hi")),
       "CLIPBOARD : UDP : Exception while sending clipboard data.", false},
      {"chunked", Cat(Cat(Cat(B({112, 1}), record(2, 1)), Cat(B({112}), BE(2))), Text("hi")),
       "CLIPBOARD : UDP : Exception while sending chunk clipboard data.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    zvtest::LogCapture log;
    host::ServiceSender throwing(nullptr);
    throwing.SetOnLinkFailed([] { throw std::runtime_error("link handler"); });
    listener_service_ = &throwing;
    MakeLink(Deps());
    StartListener(3);
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    // After the text: a whole new text, then a drag notice to show the listener read on.
    const Bytes m = Cat(Cat(c.message, Cat(Cat(B({112, 1}), record(2, 0)), Text("ok"))), B({192}));
    ASSERT_TRUE(viewer_->Write(m.data(), m.size()));
    EXPECT_TRUE(zvtest::WaitUntil([&] { return log.Contains("ZAV : p2p==message 192 received 3"); }, kWaitMs));
    EXPECT_EQ(log.Count(c.line), 1u) << log.Text();
    EXPECT_EQ(log.Contains("CLIPBOARD : UDP : Failed to read at ReadContentFromP2PClient."), c.read_failed);
    // The link counts as failed once: the next text's send fails without a throw.
    EXPECT_EQ(log.Count("CLIPBOARD : UDP : Failed to send clipboard data."), 1u) << log.Text();
    EXPECT_FALSE(log.Contains("link handler"));
    TearDown();
    listener_service_ = nullptr;
    SetUp();
  }
}

// A clipboard buffer the system refuses ends that text with its own line, and the listener reads on.
// The refusal comes from a limit on the address space, which the sanitizers' own reservations exceed.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(HostP2PTest, AClipboardBufferTheSystemRefusesEndsThatTextWithItsLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [&] {
        // One arena for every thread: a thread arena's reserved space would take the buffer in.
        ::mallopt(M_ARENA_MAX, 1);
        zvtest::LogCapture log;
        MakeLink(Deps());
        StartListener(3);
        Pair();
        if (!zvtest::WaitUntil([&] { return link_->IsP2PActive(); }, kWaitMs)) _exit(3);
        Bytes r(12, 0);
        base::WriteLE32(&r[0], 9'000'000);  // under the listener's own cap
        base::WriteLE32(&r[4], 9'000'000);
        r[8] = 1;
        r[10] = 2;
        const Bytes m = Cat(Cat(B({112, 1}), r), B({113}));
        const size_t from = Service().size();
        // Room for the small allocations from here on, not for the announced buffer, which is mapped
        // on its own rather than carved from space an arena already holds.
        ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (4u << 20);
        const rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_AS, &rl) != 0) _exit(4);
        if (!viewer_->Write(m.data(), m.size())) _exit(5);
        if (!WaitService(B({113}), from)) _exit(6);
        _exit(log.Contains("CLIPBOARD : UDP : Memory allocation failed.") ? 0 : 7);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
#endif

// The standard edition reads viewer type 16's clipboard record as 11 bytes (its padding missing) and the
// data after it; the service gets the whole 12-byte record.
TEST_F(HostP2PTest, StandardEditionTakesTheElevenByteClipboardRecordOfViewerType16) {
  MakeLink(Deps(16, 5000));
  StartListener(3, false, 16, /*short_clipboard_record=*/true);
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  Bytes record(12, 0);
  base::WriteLE32(&record[0], 2);
  base::WriteLE32(&record[4], 2);
  record[8] = 1;
  const size_t from = Service().size();
  const Bytes m = Cat(Cat(B({112, 1}), Bytes(record.begin(), record.begin() + 11)), Cat(Text("hi"), B({113})));
  ASSERT_TRUE(viewer_->Write(m.data(), m.size()));
  ASSERT_TRUE(WaitService(B({113}), from));
  const Bytes all = Service();
  const Bytes s(all.begin() + static_cast<long>(from), all.end());
  EXPECT_TRUE(Contains(s, Cat(Cat(B({112}), record), Text("hi")))) << zvtest::Hex(s);
}

TEST_F(HostP2PTest, AFailedBodyReadPausesTwoSecondsThenReports207UnlessTheLogonScreenShows) {
  for (bool logon : {false, true}) {
    SCOPED_TRACE(logon ? "logon screen" : "desktop");
    TearDown();
    SetUp();
    MakeLink(Deps());
    StartListener(0, logon);
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    const size_t from = Service().size();
    const auto sleeps_before = fake_clock_.Sleeps().size();
    // A whole message, then half a key event in the same write; once the first has reached the service
    // the rest is with the host, and the viewer goes.
    ASSERT_TRUE(viewer_->Write(B({168, 4, 5, 1}).data(), 4));
    ASSERT_TRUE(WaitService(B({116}), from));
    viewer_->Close();
    ASSERT_TRUE(zvtest::WaitUntil([&] { return fake_clock_.Sleeps().size() > sleeps_before; }, kWaitMs));
    EXPECT_EQ(fake_clock_.Sleeps().back(), 2000);
    if (logon) {
      // The 73 of the drop may follow; 207 never.
      zvtest::WaitUntil([&] { return Contains(Service(), B({73, 0, 0, 0, 0}), from); }, kWaitMs);
      EXPECT_FALSE(Contains(Service(), B({207}), from)) << zvtest::Hex(Service());
    } else {
      EXPECT_TRUE(WaitService(B({207}), from));
    }
  }
}

// A recording option that cannot be read is reported at once: no pause, logon screen or not.
TEST_F(HostP2PTest, AnUnreadRecordingOptionReports207AtOnce) {
  MakeLink(Deps());
  StartListener(0, true);
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  const size_t from = Service().size();
  const auto sleeps_before = fake_clock_.Sleeps().size();
  ASSERT_TRUE(viewer_->Write(B({168, 240}).data(), 2));
  ASSERT_TRUE(WaitService(B({116}), from));
  viewer_->Close();
  EXPECT_TRUE(WaitService(B({207}), from)) << zvtest::Hex(Service());
  EXPECT_EQ(fake_clock_.Sleeps().size(), sleeps_before);
}

TEST_F(HostP2PTest, ALengthPastItsCapEndsTheChannelNotTheHost) {
  MakeLink(Deps());
  StartListener();
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  const size_t from = Service().size();
  const Bytes m = Cat(B({6, 6, 0, 0, 0}), BE(0x7fffffff));
  ASSERT_TRUE(viewer_->Write(m.data(), m.size()));
  // Back on the service: 73 with 0, the channel closed on the viewer's side too.
  EXPECT_TRUE(WaitService(B({73, 0, 0, 0, 0}), from));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !link_->IsP2PActive(); }, kWaitMs));
  EXPECT_TRUE(zvtest::WaitUntil([&] {
    for (int64_t state : viewer_->States())
      if (state == P2P_STATE_CLOSED || state == P2P_STATE_DISCONNECTED) return true;
    return false;
  }, kWaitMs));
  // The host pairs again on the next request.
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  const size_t again = Service().size();
  ASSERT_TRUE(viewer_->Write(B({168}).data(), 1));
  EXPECT_TRUE(WaitService(B({116}), again));
}

// ---------------------------------------------------------------- the link

TEST_F(HostP2PTest, ConnectingSendsSessionAliveOrStartsItsThreadByViewerBuild) {
  struct Case {
    int build;
    bool byte_60;
    int threads;
  };
  for (const Case& c : {Case{7680, true, 0}, Case{7677, false, 1}}) {
    SCOPED_TRACE(c.build);
    TearDown();
    SetUp();
    auto deps = Deps(11, c.build);
    // A started session-alive thread leaves at once: what the service sees is the connection's own.
    deps.is_running = [] { return false; };
    MakeLink(std::move(deps));
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    ASSERT_TRUE(WaitService(B({73, 1, 0, 0, 0})));
    const Bytes s = Service();
    const Bytes notice = B({73, 1, 0, 0, 0});
    const size_t at73 = static_cast<size_t>(std::search(s.begin(), s.end(), notice.begin(), notice.end()) - s.begin());
    EXPECT_EQ(link_->session_alive_threads_started(), c.threads);
    // Between the host's pairing message (137, its length, its text) and the 73: a 60 or nothing.
    ASSERT_GE(s.size(), 5u);
    ASSERT_EQ(s[0], 137) << zvtest::Hex(s);
    const size_t after137 = 5 + base::ReadBE32(&s[1]);
    ASSERT_LE(after137, at73) << zvtest::Hex(s);
    EXPECT_EQ(Bytes(s.begin() + static_cast<long>(after137), s.begin() + static_cast<long>(at73)),
              c.byte_60 ? B({60}) : Bytes{})
        << zvtest::Hex(s);
  }
}

// A pairing text for the stylus channel leaves the session on the main channel; one for the main
// channel takes it off at once, before its hole punch begins.
TEST_F(HostP2PTest, OnlyTheMainChannelsPairingTextTakesTheSessionOffTheChannel) {
  zvtest::LogCapture logs;
  MakeLink(Deps());
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  link_->StartHolePunchingThread("stylus pairing text", 2);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return logs.Contains("HOLEPUNCHING : STYLUS_CHANNEL"); }, kWaitMs));
  EXPECT_TRUE(link_->IsP2PActive());
  link_->StartHolePunchingThread("main pairing text", 0);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return !link_->IsP2PActive(); }, kWaitMs));
  EXPECT_TRUE(logs.Contains("HOLEPUNCHING : MAIN_CHANNEL"));
}

TEST_F(HostP2PTest, ResumeTcpTwiceOnlyLogsTheSecondTime) {
  MakeLink(Deps());
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  const size_t from = Service().size();
  link_->ResumeTCP(false, false, 0);
  link_->ResumeTCP(false, false, 0);
  link_->SendProtocol67ToViewer();  // a marker after both
  ASSERT_TRUE(WaitService(B({'O'}), from));
  const Bytes all = Service();
  const Bytes s(all.begin() + static_cast<long>(from), all.end());
  EXPECT_EQ(CountOf(s, B({73, 0, 0, 0, 0})), 1u) << zvtest::Hex(s);
  EXPECT_FALSE(link_->IsP2PActive());
}

// Leaving the channel by a library disconnect switches pacing back and asks for a key frame; a lost
// keep-alive only tells the service (73 with 0), even when the route had already left the channel.
// A block of remote input from the viewer is the encoding object's block-input status, which the
// capture paths use; a status still set when the listener ends unblocks the local input.
TEST_F(HostP2PTest, TheViewersInputBlockIsTheEncodingObjectsStatusAndAnEndUnblocks) {
  for (const bool capture_took_it : {false, true}) {
    SCOPED_TRACE(capture_took_it);
    TearDown();
    SetUp();
    encoding_.block_input_status = false;
    zvtest::LogCapture log;
    MakeLink(Deps());
    StartListener();
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    const Bytes block = B({128, 128, 1});
    const auto count = [&](const std::string& call) {
      const auto calls = log_.Calls();
      return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    };
    const size_t blocks = count("BlockRemoteInput 1"), unblocks = count("LocalBlockInput 0");
    ASSERT_TRUE(viewer_->Write(block.data(), block.size()));
    ASSERT_TRUE(zvtest::WaitUntil([&] { return count("BlockRemoteInput 1") > blocks; }, kWaitMs));
    EXPECT_TRUE(encoding_.block_input_status.load());
    if (capture_took_it) encoding_.block_input_status = false;  // a capture blocked the input again
    running_ = false;
    listener_->Join();
    running_ = true;
    EXPECT_EQ(count("LocalBlockInput 0") - unblocks, capture_took_it ? 0u : 1u);
    EXPECT_EQ(log.Contains("ZAV : p2p===Desktop : Unblocked Input(keyboard and mouse) while exit."), !capture_took_it);
    EXPECT_FALSE(encoding_.block_input_status.load());
  }
}

TEST_F(HostP2PTest, OnlyALibraryDisconnectSwitchesPacingBackAndAsksForAKeyFrame) {
  struct Case {
    bool from_keep_alive;
    bool already_off;
    size_t notices, key_frames, pacings;
  } cases[] = {{false, false, 1, 1, 1}, {true, false, 1, 0, 0}, {true, true, 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keep-alive " << c.from_keep_alive << " already off " << c.already_off);
    TearDown();
    SetUp();
    MakeLink(Deps());
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    // The switch's own key frame and pacing come after the active mark: they are counted before the loss.
    ASSERT_TRUE(WaitCall("Pacing 0 7"));
    const size_t from = Service().size();
    if (c.already_off) link_->ResumeTCP(true, true, 0);
    const auto count = [&](const std::string& call) {
      const auto calls = log_.Calls();
      return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    };
    const size_t key_frames = count("KeyFrameRequest"), pacings = count("Pacing 1 7");
    link_->ResumeTCP(c.from_keep_alive, c.from_keep_alive, 0);
    link_->SendProtocol67ToViewer();  // a marker after the notices
    ASSERT_TRUE(WaitService(B({'O'}), from));
    const Bytes all = Service();
    EXPECT_EQ(CountOf(Bytes(all.begin() + static_cast<long>(from), all.end()), B({73, 0, 0, 0, 0})), c.notices);
    EXPECT_EQ(count("KeyFrameRequest") - key_frames, c.key_frames);
    EXPECT_EQ(count("Pacing 1 7") - pacings, c.pacings);
    EXPECT_FALSE(link_->IsP2PActive());
  }
}

// The viewer closing its end reaches the host as the library's "disconnected": the route leaves the
// channel as for any library loss, pacing back on the service socket and a key frame asked for.
TEST_F(HostP2PTest, TheViewerClosingItsEndSwitchesPacingBackAndAsksForAKeyFrame) {
  MakeLink(Deps());
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  ASSERT_TRUE(WaitCall("Pacing 0 7"));
  const auto count = [&](const std::string& call) {
    const auto calls = log_.Calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  };
  const size_t from = Service().size();
  const size_t key_frames = count("KeyFrameRequest"), pacings = count("Pacing 1 7");
  viewer_->Close();
  ASSERT_TRUE(WaitService(B({73, 0, 0, 0, 0}), from));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return count("Pacing 1 7") > pacings; }, kWaitMs));
  EXPECT_TRUE(zvtest::WaitUntil([&] { return count("KeyFrameRequest") > key_frames; }, kWaitMs));
  EXPECT_FALSE(link_->IsP2PActive());
}

// With the restart setting on, a channel the viewer never reached reports itself lost 20 seconds after
// the link took it (the service hears 73 with 0), and not a moment sooner.
TEST_F(HostP2PTest, TheRestartTimerReportsANeverConnectedChannelAfterTwentySeconds) {
  const std::string ini = dir_.File("restart.ini");
  ASSERT_TRUE(base::WriteIniString(ini, "General Settings", "p2p_restart", "1"));
  base::FakeClock clock;
  zvtest::LogCapture log;
  host::P2PLinkDeps d = Deps();
  d.settings_path = ini;
  d.clock = &clock;
  MakeLink(std::move(d));
  ASSERT_TRUE(zvtest::WaitUntil(
      [&] {
        for (int channel = 0; channel < 3; ++channel) {
          if (!log.Contains("P2P:CHANNEL_TYPE[" + std::to_string(channel) + "] StartTimerThread index running"))
            return false;
        }
        return true;
      },
      kWaitMs));
  // Every timer has taken its deadline once the waits have polled the clock for a while.
  const int64_t polls = clock.WaitPolls();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return clock.WaitPolls() > polls + 500; }, kWaitMs));
  const Bytes lost = B({73, 0, 0, 0, 0});
  clock.AdvanceInSteps(host::P2PSession::kRestartTimerMs - 1, 1'000);
  const int64_t after = clock.WaitPolls();
  // Timers still waiting go on polling; one that fired early has sent its notice.
  zvtest::WaitUntil([&] { return clock.WaitPolls() > after + 100 || Contains(Service(), lost); }, kWaitMs);
  EXPECT_FALSE(Contains(Service(), lost));
  clock.Advance(1);
  EXPECT_TRUE(WaitService(lost));
  EXPECT_EQ(host::P2PSession::kRestartTimerMs, 20'000);
  link_.reset();  // its timers waited on this test's clock
}

TEST_F(HostP2PTest, AWrongAnswerToThePingResumesTheServiceRoute) {
  MakeLink(Deps());
  ASSERT_NO_FATAL_FAILURE(Pair("pang"));
  ASSERT_TRUE(WaitService(B({73, 0, 0, 0, 0})));
  EXPECT_FALSE(link_->IsP2PActive());
  EXPECT_FALSE(log_.Has("Pacing 0 7"));
}

TEST_F(HostP2PTest, TheEleventhFailedConnectReportsNoDisconnection) {
  MakeLink(Deps());
  for (int attempt = 1; attempt <= 12; ++attempt) {
    SCOPED_TRACE(attempt);
    const size_t from = Service().size();
    link_->StartHolePunchingThread("not a pairing text", 0);
    ASSERT_FALSE(WaitPairText(137, from).empty());
    if (attempt == 12) break;  // this start has joined the eleventh attempt
    link_->UpdateRemotePairInfoForChannel(0);
    // The failed attempt's own clean-up (which forgets the viewer's text and ends with 73) must be over
    // before the next start, or it would forget the next attempt's text.
    ASSERT_TRUE(zvtest::WaitUntil(
        [&] {
          return host::P2PSession::RetryCount() >= static_cast<unsigned>(attempt) &&
                 (attempt > 10 || CountOf(Service(), B({73, 0, 0, 0, 0})) >= static_cast<size_t>(attempt));
        },
        kWaitMs));
  }
  EXPECT_EQ(CountOf(Service(), B({73, 0, 0, 0, 0})), 10u);
}

TEST_F(HostP2PTest, ReadDataTakesOneMebibyteAndRefusesOneByteMore) {
  MakeLink(Deps());
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  Bytes block(host::kHostP2PReadBufferSize);
  for (size_t i = 0; i < block.size(); ++i) block[i] = zvtest::StreamByte(i);
  ASSERT_TRUE(viewer_->Write(block.data(), block.size()));
  ASSERT_TRUE(link_->ReadFromChannel(host::kHostP2PReadBufferSize, 0));
  ASSERT_EQ(link_->GetLastReadLength(0), host::kHostP2PReadBufferSize);
  EXPECT_EQ(std::memcmp(link_->GetLastReadData(0), block.data(), block.size()), 0);
  EXPECT_FALSE(link_->ReadFromChannel(host::kHostP2PReadBufferSize + 1, 0));
  EXPECT_EQ(link_->GetLastReadLength(0), 0);
  EXPECT_EQ(link_->GetLastReadData(0), nullptr);
  // Nothing was taken from the stream by the refused read.
  ASSERT_TRUE(viewer_->Write(Text("x").data(), 1));
  ASSERT_TRUE(link_->ReadFromChannel(1, 0));
  EXPECT_EQ(link_->GetLastReadData(0)[0], 'x');
}

// The link's end closes its channels but keeps them until it goes itself: a USB or stylus reader still
// inside a read of its channel comes back with nothing, as does every later read and write.
TEST_F(HostP2PTest, ShutdownReleasesAReaderAndLeavesTheChannelsClosed) {
  MakeLink(Deps());
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  std::atomic<int> read{-1};
  std::thread reader([&] { read = link_->ReadFromChannel(16, 0) ? 1 : 0; });
  link_->Shutdown();
  reader.join();
  EXPECT_EQ(read.load(), 0);
  EXPECT_FALSE(link_->ReadFromChannel(4, 0));
  EXPECT_FALSE(link_->ReadFromChannel(4, host::kP2PUsbChannel));
  EXPECT_EQ(link_->GetLastReadLength(host::kP2PUsbChannel), 0);
  EXPECT_EQ(link_->WriteByteToChannel(7, 0), 0);
  EXPECT_FALSE(link_->IsP2PActive());
}

TEST_F(HostP2PTest, EachChannelSendsItsOwnPairingText) {
  MakeLink(Deps());
  zvtest::TestPeer main_viewer(0), usb_viewer(0);
  link_->StartHolePunchingThread(main_viewer.PairText(), 0);
  const std::string main_text = WaitPairText(137);
  link_->StartHolePunchingThread(usb_viewer.PairText(), 1);
  const std::string usb_text = WaitPairText(143);
  ASSERT_FALSE(main_text.empty());
  ASSERT_FALSE(usb_text.empty());
  EXPECT_NE(main_text, usb_text);
  EXPECT_EQ(usb_text, link_->session(1).OwnPairInfo());
  EXPECT_EQ(main_text, link_->session(0).OwnPairInfo());
}

// ---------------------------------------------------------------- senders

TEST_F(HostP2PTest, LockStateIsSentOncePerChangeAndARestartCountsAsUnlocked) {
  zvtest::LogCapture log;
  MakeLink(Deps());
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  struct Case {
    const char* settings;
    int clean_boot;
    uint8_t locked;
  };
  const Case cases[] = {
      {"[General Settings]\nIsSystemLocked=1\n[RegSettings]\nUsername=ann\n", 0, 1},
      {"[General Settings]\nIsSystemLocked=1\n[RegSettings]\nUsername=ann\n[ann]\nIsReboot=1\n", 0, 0},
      {"[General Settings]\nIsLogOff=1\n", 2, 0},
      {"[General Settings]\nIsLogOff=1\n", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    zvtest::WriteFileBytes(ini, c.settings);
    link_->SendLockStateToViewer(ini, c.clean_boot, "ann");
    EXPECT_EQ(link_->lock_state(), c.locked);
  }
  // Locked, unlocked, locked: three messages for four frames; twice more unchanged adds none.
  link_->SendLockStateToViewer(ini, 0, "ann");
  link_->SendLockStateToViewer(ini, 0, "ann");
  link_->SendP2PSessionIdToViewer(" ");   // not sent
  link_->SendP2PSessionIdToViewer("end");  // the marker
  const Bytes lock1 = Cat(B({140, 1, 0}), Cat(BE(3), Text("ann")));
  const Bytes lock0 = Cat(B({140, 0, 0}), Cat(BE(3), Text("ann")));
  const Bytes end = Cat(Cat(B({131}), BE(3)), Text("end"));
  const Bytes want = Cat(Cat(Cat(lock1, lock0), lock1), end);
  Bytes got(want.size());
  ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
  EXPECT_EQ(zvtest::Hex(got), zvtest::Hex(want));
  // Each message names the user and logs what each of its writes took.
  EXPECT_EQ(log.Count("ZAV: sending username  case 64 stringLen = 3, m_LoggedInUserNameOnly = ann"), 3u);
  for (const char* line : {"p2p===msg    140 sent with msg size ======1",
                           "p2p  msg=21 frames data length: and written==data==========1",
                           "p2p msg=21 actual data sent lentgth===========1",
                           "p2p  21 frames data length: and written==data==========4",
                           "p2p 21 actual data sent lentgth===========3"})
    EXPECT_EQ(log.Count(line), 3u) << line;
}

// The cursor record and its blocks on the channel; the record goes one byte short to viewer type 16,
// and the 16-byte form says which sender it is.
TEST_F(HostP2PTest, CursorShapesGoOnTheChannelInTheViewersRecordLength) {
  struct Case {
    int viewer_type, sync_mode;
    size_t record, written;
  };
  const Case cases[] = {{11, 2, 20, 20}, {11, 1, 16, 16}, {16, 2, 20, 19}, {16, 1, 16, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewer_type << "/" << c.sync_mode);
    zvtest::LogCapture log;
    MakeLink(Deps(c.viewer_type));
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    Bytes record(c.record, 0);
    record[0] = 3;
    for (size_t i = 1; i < c.record; ++i) record[i] = static_cast<uint8_t>(0x10 + i);
    const Bytes blocks = Text("colourmask");
    const Bytes body = Cat(record, blocks);
    link_->SendCursorShapeToViewerP2P(body.data(), static_cast<int64_t>(body.size()), c.sync_mode);
    link_->SendP2PSessionIdToViewer("end");  // the marker
    const Bytes want = Cat(Cat(Cat(B({59}), Bytes(record.begin(), record.begin() + static_cast<long>(c.written))), blocks),
                           Cat(Cat(B({131}), BE(3)), Text("end")));
    Bytes got(want.size());
    ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
    EXPECT_EQ(zvtest::Hex(got), zvtest::Hex(want));
    EXPECT_EQ(log.Contains("p2p=================SendProtocol59ToViewer===1"), c.sync_mode == 1);
    link_.reset();
  }
}

// Host clipboard text from the service goes on as message 111: version, record (one byte short for
// viewer type 16), the content unless more chunks follow, and each chunk after it; every write logged.
TEST_F(HostP2PTest, HostClipboardTextIsRelayedPieceByPiece) {
  for (const int viewer_type : {11, 16}) {
    SCOPED_TRACE(viewer_type);
    zvtest::LogCapture log;
    MakeLink(Deps(viewer_type));
    ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
    const size_t record_length = viewer_type == 16 ? 11 : 12;
    uint8_t record[12] = {};
    base::WriteLE32(&record[0], 2);
    link_->RelayCopyPasteToViewer(111, record, 7, Text("xyz"));  // the record's length holds
    record[10] = 1;                                               // chunks follow: no content now
    link_->RelayCopyPasteToViewer(111, record, 7, Text("xy"));
    const uint8_t length[4] = {0, 0, 0, 2};
    link_->RelayCopyPasteDataToViewer(111, length, Text("cd"));
    link_->SendP2PSessionIdToViewer("end");
    Bytes first(record, record + record_length);
    first[10] = 0;
    const Bytes chunked(record, record + record_length);
    const Bytes want = Cat(Cat(Cat(Cat(B({111, 7}), first), Text("xy")), Cat(B({111, 7}), chunked)),
                           Cat(Cat(B({111, 0, 0, 0, 2}), Text("cd")), Cat(Cat(B({131}), BE(3)), Text("end"))));
    Bytes got(want.size());
    ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
    EXPECT_EQ(zvtest::Hex(got), zvtest::Hex(want));
    const std::string rec = std::to_string(record_length);
    for (const std::string& line : {std::string("p2p=====rfbcopypaste_serverToclient==sent with msg size ======1"),
                                   std::string("p2p ==rfbcopypaste_serverToclient==length: and written==data==========1"),
                                   "p2p =====rfbcopypaste_serverToclient=================actual data sent lentgth===========" + rec})
      EXPECT_EQ(log.Count(line), 2u) << line;
    EXPECT_EQ(log.Count("p2p===content sent ======2=="), 1u);
    for (const char* line : {"p2p===2==rfbcopypaste_serverToclient==sent with msg size ======1",
                             "p2p ==2====rfbcopypaste_serverToclient==length: and written==data==========4",
                             "p2p ==2===rfbcopypaste_serverToclient=================actual data sent lentgth===========2"})
      EXPECT_EQ(log.Count(line), 1u) << line;
    link_.reset();
  }
}

// The encoding object is the channels' owner and their reader and writer: what the channels report
// reaches the link through it, and what is written through it reaches the viewer.
TEST_F(HostP2PTest, TheEncodingObjectOwnsTheChannelsAndWritesThroughTheLink) {
  static_assert(std::is_base_of_v<host::IP2PSessionCallback, host::ZAVVideoEncoding>);
  static_assert(std::is_base_of_v<host::IDragListnerH2V, host::ZAVVideoEncoding>);
  static_assert(std::is_base_of_v<host::IVideoEncodingCommunicator, host::ZAVVideoEncoding>);
  static_assert(std::is_base_of_v<host::IP2PUsbReaderWriter, host::ZAVVideoEncoding>);
  static_assert(std::is_base_of_v<host::IstylusVideoEncCallbk, host::ZAVVideoEncoding>);
  MakeLink(Deps());
  zvtest::TempDir dir;
  host::EncodingDeps deps;
  deps.settings_path = dir.File("ZAVSettings.ini");
  host::ZAVVideoEncoding video(std::move(deps), 11, 1);
  host::IP2PUsbReaderWriter& channels = video;
  // Nothing to hand on to yet: nothing is written.
  EXPECT_EQ(channels.WriteToChannel(reinterpret_cast<const uint8_t*>("ab"), 2, 11, 0), 0);
  video.SetViewerLinkParts({link_.get(), link_.get(), nullptr});
  link_->SetSessionOwner(&video);
  // The pairing and the connection are reported to the encoding object: the link becomes active.
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  EXPECT_EQ(channels.WriteToChannel(reinterpret_cast<const uint8_t*>("ab"), 2, 11, 0), 2);
  const Bytes want = Cat(B({11}), Text("ab"));
  Bytes got(want.size());
  ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
  EXPECT_EQ(zvtest::Hex(got), zvtest::Hex(want));
  link_->Shutdown();
  video.SetViewerLinkParts({});
  link_.reset();
}

// The session-alive thread of a current viewer: a 60 to the service at each pass, the statistics after
// each 10-second pause; a viewer below its current build gets one at each connection, which leaves at
// its first pass after the channel dropped.
TEST_F(HostP2PTest, SessionAliveSendsEveryTenSecondsAndAnOlderViewersThreadEndsWithTheChannel) {
  zvtest::LogCapture logs;
  base::FakeClock clock(1'000'000, false);
  std::atomic<int> stats{0};
  auto deps = Deps(11, 7800);
  deps.clock = &clock;
  deps.send_session_statistics = [&stats] { ++stats; };
  MakeLink(std::move(deps));
  auto sixties = [&] { return CountOf(Service(), B({60})); };
  auto polls_pass = [&] {
    const int64_t seen = clock.WaitPolls();
    return zvtest::WaitUntil([&] { return clock.WaitPolls() > seen + 2; }, kWaitMs);
  };
  link_->StartSessionAliveForCurrentViewer();
  ASSERT_TRUE(zvtest::WaitUntil([&] { return sixties() == 1; }, kWaitMs));
  ASSERT_TRUE(polls_pass());
  clock.Advance(9'999);
  ASSERT_TRUE(polls_pass());
  EXPECT_EQ(stats.load(), 0);
  EXPECT_EQ(sixties(), 1u);
  clock.Advance(1);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return stats.load() == 1 && sixties() == 2; }, kWaitMs)) << stats.load();
  link_.reset();

  TearDown();
  SetUp();
  stats = 0;
  auto older = Deps(11, 7600);
  older.clock = &clock;
  older.send_session_statistics = [&stats] { ++stats; };
  MakeLink(std::move(older));
  link_->onP2PConnected(-1, 0);
  EXPECT_EQ(link_->session_alive_threads_started(), 1);
  ASSERT_TRUE(zvtest::WaitUntil([&] { return sixties() == 1; }, kWaitMs));
  ASSERT_TRUE(polls_pass());
  link_->onP2PDisconnected(0);
  clock.Advance(10'000);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return logs.Contains("ZAV : rfbSessionAlive thread exited for viewer type=11"); },
                                kWaitMs));
  EXPECT_EQ(stats.load(), 1);
  EXPECT_EQ(sixties(), 1u) << "no 60 after the channel dropped";
}

TEST_F(HostP2PTest, ChatEntriesGoToTheServiceOrTheChannel) {
  MakeLink(Deps());
  host::SendChatEntry("-5", link_.get(), sender_.get());
  EXPECT_TRUE(WaitService(B({11, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB})));
  host::SendChatEntry("-6", nullptr, sender_.get());  // no link: the older release's route
  EXPECT_TRUE(WaitService(B({11, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFA})));
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  host::SendChatEntry("hi", link_.get(), sender_.get());
  const Bytes want = Cat(B({11, 11, 0, 0, 0, 0, 0, 0, 2}), Text("hi"));
  Bytes got(want.size());
  ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
  EXPECT_EQ(zvtest::Hex(got), zvtest::Hex(want));
}

TEST_F(HostP2PTest, AMessageReachesTheViewerWholeAndTellsWhatItsPayloadGot) {
  MakeLink(Deps());
  ASSERT_NO_FATAL_FAILURE(PairAndWaitActive());
  // Small messages are gathered into one write, large ones are not: both must arrive byte for byte.
  for (const size_t size : {size_t{5}, size_t{2043}, size_t{2044}, size_t{70000}}) {
    SCOPED_TRACE(size);
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(i * 7 + size);
    const Bytes header = BE(static_cast<uint32_t>(size));
    EXPECT_EQ(link_->SendToViewerP2P(header.data(), 4, 77, payload.data(), static_cast<int64_t>(size)),
              static_cast<int32_t>(size));
    const Bytes want = Cat(Cat(B({77}), header), payload);
    Bytes got(want.size());
    ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
    EXPECT_EQ(zvtest::Hex(got), zvtest::Hex(want));
  }
  // Without a payload the result is the header's.
  const Bytes header = BE(9);
  EXPECT_EQ(link_->SendToViewerP2P(header.data(), 4, 78, nullptr, 0), 4);
  Bytes got(5);
  ASSERT_TRUE(viewer_->ReadExact(got.data(), got.size()));
  EXPECT_EQ(zvtest::Hex(got), zvtest::Hex(Cat(B({78}), header)));
}

// A read on a channel that has no stream reads nothing and says why.
TEST(HostP2PRead, AChannelWithoutAStreamReadsNothingAndSaysSo) {
  zvtest::LogCapture logs;
  host::P2PSession session(1);
  EXPECT_FALSE(session.readData(4));
  EXPECT_TRUE(logs.Contains("P2PSession::CHANNEL_TYPE[1] receive streamHandle lessthan 0 "));
}

TEST(HostP2PText, ClipboardTextGetsCrLfOnce) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {Case{"a\nb", "a\r\nb"}, Case{"a\r\nb", "a\r\nb"}, Case{"\n\n", "\r\n\r\n"}, Case{"ab", "ab"}})
    EXPECT_EQ(host::WithCrLf(c.in), c.out);
}

TEST(HostP2PReadData, OnlyChannelsZeroToTwoKeepTheirLastRead) {
  host::P2PViewerLink link(host::P2PLinkDeps{});
  const uint8_t usb[4] = {1, 2, 3, 4}, stylus[2] = {5, 6}, stray[3] = {7, 8, 9};
  link.OnP2PReadData(usb, sizeof usb, 1);
  link.OnP2PReadData(stylus, sizeof stylus, 2);
  link.OnP2PReadData(stray, sizeof stray, 5);
  link.OnP2PReadData(stray, sizeof stray, -1);
  EXPECT_EQ(link.GetLastReadData(1), usb);
  EXPECT_EQ(link.GetLastReadLength(1), 4);
  EXPECT_EQ(link.GetLastReadData(2), stylus);
  EXPECT_EQ(link.GetLastReadLength(2), 2);
  EXPECT_EQ(link.GetLastReadData(0), nullptr);  // channel 5 kept nothing, not even as channel 0
  EXPECT_EQ(link.GetLastReadLength(0), 0);
}

TEST(HostP2PRestartTimer, TheSettingIsReadAtEachAskAndTheAnswerLogged) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  host::P2PLinkDeps d;
  d.settings_path = ini;
  host::P2PViewerLink link(std::move(d));
  const char* yes = "-----------------------------------------------TimerP2PRestartThreadRequired--------------------------------------true--------";
  const char* no = "-----------------------------------------------TimerP2PRestartThreadRequired--------------------------------------------false--";
  struct Case {
    const char* value;  // null: no key
    bool required;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"1", true}, Case{"0", false}, Case{"11", false}, Case{"1", true}}) {
    if (c.value) {
      ASSERT_TRUE(base::WriteIniString(ini, "General Settings", "p2p_restart", c.value));
    }
    zvtest::LogCapture log;
    EXPECT_EQ(link.TimerP2PRestartThreadRequired(), c.required) << (c.value ? c.value : "none");
    EXPECT_TRUE(log.Contains(c.required ? yes : no)) << (c.value ? c.value : "none");
  }
}

TEST(HostP2PRoundTrip, AReplyAfterAnAcknowledgementCountsDouble) {
  struct Case {
    bool after_ack;
    int elapsed;
    std::string sample;
  };
  for (const Case& c : {Case{true, 30, "60"}, Case{false, 30, ""}}) {
    zvtest::CallLog log;
    base::FakeClock clock;
    host::P2PLinkDeps d;
    d.clock = &clock;
    d.add_rtt_sample = [&log](uint64_t ms) { log.Add(std::to_string(ms)); };
    d.debug_log = [] { return true; };
    host::P2PViewerLink link(std::move(d));
    zvtest::LogCapture lines;
    if (c.after_ack) link.OnChannelFrameAck();
    clock.Advance(c.elapsed);
    link.OnSessionAliveReply();
    const auto calls = log.Calls();
    EXPECT_EQ(calls.empty() ? "" : calls.front(), c.sample);
    EXPECT_EQ(lines.Contains("ZAV : P2P rfbSessionAlive  response received thisClass->m_double_rtt = 1 and RTT "
                             "is================60.000000 ms"),
              c.after_ack);
  }
}

}  // namespace
