#include "host/p2p/p2p_listener.h"

#include <algorithm>
#include <exception>
#include <new>
#include <cstring>

#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/text.h"
#include "common/p2p/p2p_library.h"

namespace host {
namespace {

constexpr uint8_t kReadFailureNotice = 207;

std::string AsText(const std::vector<uint8_t>& b, size_t keep = SIZE_MAX) {
  std::string s(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(keep, b.size())));
  return s.substr(0, s.find('\0'));
}

std::vector<uint8_t> LE32Body(uint32_t v) {
  std::vector<uint8_t> b(4);
  base::WriteLE32(b.data(), v);
  return b;
}

}  // namespace

std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

P2PListener::P2PListener(P2PListenerDeps deps) : deps_(std::move(deps)) {}

P2PListener::~P2PListener() { Join(); }

void P2PListener::StartP2PListenerThread() {
  if (!thread_.joinable()) thread_ = std::thread([this] { StartViewer2DesktopCommunicatorP2PListnerThread(); });
}

void P2PListener::Join() {
  if (!thread_.joinable()) {
    JoinAttachThreads();
    return;
  }
  stop_ = true;
  // A read blocked on the channel ends when the channel closes; a wait for a connection is woken.
  if (deps_.link) {
    deps_.link->session(kP2PMainChannel).stop();
    deps_.link->listener_event().Set();
  }
  thread_.join();
  JoinAttachThreads();
}

void P2PListener::JoinAttachThreads() {
  for (std::thread& t : attach_threads_)
    if (t.joinable()) t.join();
  attach_threads_.clear();
}

void P2PListener::StartViewer2DesktopCommunicatorP2PListnerThread() {
  P2PViewerLink* link = deps_.link;
  if (!link) {
    WriteLog(0, "StartViewer2DesktopCommunicatorP2PListnerThread============thisclass is null=========so returning");
    return;
  }
  while (Running()) {
    WriteLog(0, "StartViewer2DesktopCommunicatorP2PListnerThread============running p2p=============waiting for p2p========to connect====");
    link->listener_event().Wait();
    if (!Running()) break;
    WriteLog(0, "StartViewer2DesktopCommunicatorP2PListnerThread============running p2p======m_p2p_listner_event_handle=========triggered");
    channel_ended_ = false;
    while (link->IsP2PActive() && Running() && !channel_ended_) {
      if (deps_.receiver && !deps_.receiver->SelectInputDesktop()) {
        WriteLog(0, "P2P : Desktop : InputDesktopSelected: FALSE");
        if (!deps_.receiver->SelectDesktop(nullptr)) {
          WriteLog(0, "P2P : Desktop : Select Desktop failed, exiting...");
          break;
        }
      }
      uint8_t type = 0;
      const P2PReadResult r = common::P2PLibReadMsg(link->main_stream_handle(), P2PBuffer{&type, 1, 1});
      if (r.count <= 0) {
        // The stream has ended: wait for the channel state to change rather than spin on it.
        if (link->main_stream_handle() < 0 || r.count < 0) {
          if (!link->session(kP2PMainChannel).isConnected()) break;
        }
        continue;
      }
      Dispatch(type);
    }
  }
  WriteLog(0, "ZAV : Desktop : m_isRunning = FALSE");
  if (deps_.receiver) deps_.receiver->ReleaseModifierKeys();
  if (deps_.encoding && deps_.encoding->GetBlockInputStatus()) {
    if (deps_.block_input) deps_.block_input(false);
    deps_.encoding->SetBlockInputState(false);
    WriteLog(0, "ZAV : p2p===Desktop : Unblocked Input(keyboard and mouse) while exit.");
  }
  WriteLog(0, "ZAV : p2p===Conn : StartViewer2DesktopCommunicatorp2pListnerThread Exited...");
}

bool P2PListener::ReadBody(uint32_t n, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(std::min<uint32_t>(n, static_cast<uint32_t>(kHostP2PReadBufferSize)));
  while (out.size() < n) {
    const int64_t piece = std::min<int64_t>(n - out.size(), kHostP2PReadBufferSize);
    deps_.link->ReadFromChannel(piece, kP2PMainChannel);
    const uint8_t* data = deps_.link->GetLastReadData(kP2PMainChannel);
    const int64_t count = deps_.link->GetLastReadLength(kP2PMainChannel);
    if (!data || count <= 0) return false;
    out.insert(out.end(), data, data + count);
    if (count < piece) return false;  // the stream ended inside the body
  }
  return true;
}

P2PListener::Read P2PListener::ReadCapped(uint32_t n, uint32_t cap, std::vector<uint8_t>& out) {
  if (n > cap) return Read::kOverCap;
  return ReadBody(n, out) ? Read::kOk : Read::kFailed;
}

void P2PListener::EndChannel(uint8_t type, uint32_t length) {
  WriteLog(0, "ZAV : Conn : p2p==message %d announces %u bytes, past its cap: the channel ends", type, length);
  channel_ended_ = true;
  deps_.link->ResumeTCP(false, false, kP2PMainChannel);
  deps_.link->session(kP2PMainChannel).stop();
}

void P2PListener::TailR(const char* text) {
  WriteLog(0, "%s", text);
  clock().SleepMs(2000);
  if (!(deps_.logon_screen && deps_.logon_screen())) ReportP2PReadFailure();
}

void P2PListener::ReportP2PReadFailure() { ForwardByte(kReadFailureNotice); }

void P2PListener::TailRPlus(const char* text) {
  TailR(text);
  if (deps_.encoding) deps_.encoding->SetLastInputTime(clock().NowMs());
}

void P2PListener::Forward(uint8_t type, const std::vector<uint8_t>& body) {
  if (deps_.service) deps_.service->SendMsgWithDataToService(body.data(), body.size(), type);
}

void P2PListener::ForwardByte(uint8_t type) {
  if (deps_.service) deps_.service->SendByteToService(type);
}

void P2PListener::Dispatch(uint8_t type) {
  IMsgReceiverCallback* rc = deps_.receiver;
  IVideoEncodingControl* enc = deps_.encoding;
  std::vector<uint8_t> b, text;
  switch (type) {
    case 0:
      break;
    case 4:
      if (!ReadBody(8, b)) return TailRPlus("ZAV : p2p Conn : Read Failed, shut");
      if (auto r = protocol::KeyEventRecord::Parse(b); r && rc) rc->OnKeyEvent(*r);
      if (enc) enc->SetLastInputTime(clock().NowMs());
      break;
    case 5:
      if (!ReadBody(6, b)) return TailRPlus("MOUSE_EVENT : UDP : Read Failed, shut");
      if (auto r = protocol::PointerEventRecord::Parse(b); r && rc) rc->OnPointerEvent(*r);
      if (enc) enc->SetLastInputTime(clock().NowMs());
      break;
    case 6: {
      WriteLog(0, "ZAV :p2p=== Msg : Copy");
      if (!ReadBody(8, b)) return TailR("ZAV :p2p Conn : Read Failed, shut");
      const uint32_t n = base::ReadBE32(&b[4]);
      const Read s = ReadCapped(n, P2PListenerCaps::kClipboardText, text);
      if (s == Read::kOverCap) return EndChannel(type, n);
      if (s != Read::kOk) return;
      WriteLog(0, "ZAV : Msg===p2p : Copy : Len %u", n);
      if (deps_.set_clipboard_text) deps_.set_clipboard_text(WithCrLf(std::string(text.begin(), text.end())));
      WriteLog(0, "ZAV :p2p== Msg : Copy : Delegated <%u bytes>", n);
      break;
    }
    case 9:
      WriteLog(0, "p2p==========================BHS");
      if (!ReadBody(4, b)) return;
      WriteLog(0, "BLANK_HOST_SCREEN : UDP : Received BHS : [%d]", b[1]);
      Forward(9, LE32Body(b[1]));
      break;
    case 10: {
      WriteLog(0, "SWITCH_MONITOR : UDP : received protocol : 10.");
      if (!ReadBody(6, b)) return TailR("SWITCH_MONITOR : UDP : Read Failed, shut");
      Forward(10, {b[2], b[3]});
      std::array<uint8_t, 6> record;
      std::copy(b.begin(), b.end(), record.begin());
      if (rc) rc->RequestSwitchMonitor(record);
      break;
    }
    case 11:
      WriteLog(0, "ZAV : Conn p2p==: =============================rfbTextChat received");
      if (!DelegateTextChatMsgP2PToDesktop() && !channel_ended_) return TailR("ZAV : Conn p2p==: Read Failed, shut");
      break;
    case 14:
      WriteLog(0, "ZAV : p2p==zavFtStatusMsg General :entered");
      if (!ReadBody(1, b)) return TailR("ZAV :p2p Conn : Read Failed, shut");
      Forward(14, b);
      break;
    case 20:
      if (enc) {
        enc->SendAllMonitorsInfo();
        enc->ForceSystemRefresh();
      }
      break;
    case 30: {
      if (!ReadBody(1, b)) return TailR("ZAV : p2p Conn : Read Failed, shut");
      const int quality = b[0] - '0';
      if (quality < 0 || quality > 9) {
        WriteLog(0, "p2p=====imagequality byte %d is no digit", b[0]);
        break;
      }
      const int udp = rc ? rc->GetUdpFrameCount() : 2;
      if (rc && enc) enc->ProcessQualityRequest(quality, udp);
      WriteLog(0, "p2p=====imagequality is==========%d", quality);
      break;
    }
    case 35: {
      WriteLog(0, "FILE_COPYPASTE : p2p : V2D : Received copypaste protocol.");
      if (!ReadBody(4, b)) return TailR("FILE_COPYPASTE : p2p==== : V2D : Read Failed, shut");
      const uint32_t n = base::ReadLE32(b.data());
      WriteLog(0, "FILE_COPYPASTE : p2p : V2D : Received path len : %u, swaplen: %u ", n, n);
      const Read s = ReadCapped(n, P2PListenerCaps::kPath, text);
      if (s == Read::kOverCap) return EndChannel(type, n);
      if (s != Read::kOk) return TailR("FILE_COPYPASTE : p2p : V2D : read failed.");
      if (rc)
        rc->OnFileCopyPasteReceived();
      else
        WriteLog(0, "FILE_COPYPASTE : p2p : m_msg_rec_callback object is NULL.");
      ForwardByte(35);
      break;
    }
    case 60:
      deps_.link->OnSessionAliveReply();
      break;
    case 62:
      WriteLog(0, "ZAV : rfbVersionInfo=====p2p");
      if (!ReadBody(4, b)) return TailR("ZAV : p2p==Conn : Read Failed, shut");
      Forward(62, b);
      break;
    case 66:
      if (!ReadBody(1, b)) return;
      WriteLog(0, "p2p=============zavMuteSoundServer start==%d", b[0]);
      Forward(66, b);
      if (rc) rc->startSoundRequest(static_cast<char>(b[0]));
      break;
    case 68:
      deps_.link->OnChannelFrameAck();
      if (deps_.on_frame_ack) deps_.on_frame_ack();
      break;
    case 80:
      WriteLog(0, "ZAV: p2p ========case zavCTRLALTDEL enters");
      ForwardByte(80);
      break;
    case 81:
      WriteLog(0, "ZAV : p2p==message 81 received");
      if (enc) enc->SetDesktopAccessible(false);
      if (deps_.lock_workstation) deps_.lock_workstation();
      break;
    case 90: {
      WriteLog(0, "DEBUG_LOG : p2p===zavViewerMachineName revd");
      if (!ReadBody(4, b)) return;
      const uint32_t n = base::ReadBE32(b.data());
      const Read s = ReadCapped(n, P2PListenerCaps::kShortText, text);
      if (s == Read::kOverCap) return EndChannel(type, n);
      if (s != Read::kOk) return;
      const std::string name = AsText(text, 99);
      std::vector<uint8_t> body = LE32Body(static_cast<uint32_t>(name.size()));
      body.insert(body.end(), name.begin(), name.end());
      Forward(90, body);
      break;
    }
    case 97:
      WriteLog(0, "zavRedirectMicInput==========================>p2p");
      if (!ReadBody(1, b)) return;
      Forward(97, b);
      if (rc) rc->ShowRedirectMic(static_cast<char>(b[0]));
      WriteLog(0, "p2p====zavRedirectMicInput : %d", b[0]);
      break;
    case 112:
      WriteLog(0, "CLIPBOARD : UDP : rfbcopypaste_clientToserver");
      if (deps_.content_copy_paste >= 3) {
        if (!ReadContentFromP2PClient()) WriteLog(0, "CLIPBOARD : UDP : Failed to read at ReadContentFromP2PClient.");
      } else {
        if (!ReadBody(4, b)) return TailR("ZAV : Conn : p2p==112 - len Read Failed, shut");
        const uint32_t n = base::ReadLE32(b.data());
        const Read s = ReadCapped(n, P2PListenerCaps::kClipboardText, text);
        if (s == Read::kOverCap) return EndChannel(type, n);
        if (s != Read::kOk) return TailR("ZAV : Conn p2p==: 112 - msg Read Failed, shut");
        if (rc) rc->SetClipboardText(std::string(text.begin(), text.end()));
      }
      break;
    case 113:
      ForwardByte(113);
      break;
    case 114:
      if (deps_.viewer_type != 12) {
        ForwardByte(114);
        WriteLog(0, "ZAV: =====Check: General: p2p CopyPaste msg 114=received");
      }
      break;
    case 115:
      ForwardByte(115);
      WriteLog(0, "ZAV: =====Check: General: p2p CopyPaste msg 115=====received");
      break;
    case 116:
    case 168:
      ForwardByte(116);
      WriteLog(0, "ZAV: p2p==Check: General: H2VDnd ==========116 msg received");
      break;
    case 117:
    case 118:
      if (!ReadBody(1, b)) return;
      Forward(type, b);
      WriteLog(0, type == 117 ? "ZAV: Check: General: p2p=== DD 117 msg received===%d"
                              : "UTILITY_HOST : p2p : received 118 from viewer. count : %d",
               b[0]);
      break;
    case 119: {
      WriteLog(0, "H2H FILE_COPYPASTE : p2p : V2D : Received copypaste protocol 119.");
      if (!ReadBody(4, b)) return TailR("H2H ZAV : Conn : p2p==119 - len Read Failed, shut");
      const uint32_t n = base::ReadBE32(b.data());
      WriteLog(0, "H2H FILE_COPYPASTE : p2p : V2D : Received Other Host Info len : %u", n);
      const Read s = ReadCapped(n, P2PListenerCaps::kHostInfo, text);
      if (s == Read::kOverCap) return EndChannel(type, n);
      if (s != Read::kOk) return TailR("H2H ZAV : Conn p2p==: 119 - msg Read Failed, shut");
      const std::string info = AsText(text, 9'999);
      std::vector<uint8_t> body = LE32Body(static_cast<uint32_t>(info.size()));
      body.insert(body.end(), info.begin(), info.end());
      Forward(119, body);
      WriteLog(0, "H2H FILE_COPYPASTE : p2p : V2D : Communicate : Received Other Host Info : %s", info.c_str());
      break;
    }
    case 121:
      WriteLog(0, "RESTART : UDP : Received reboot request.");
      if (!ReadBody(1, b)) return TailR("RESTART : UDP : Read failed.");
      Forward(109, b);
      if (rc) rc->OnRebootRequest(static_cast<char>(b[0]));
      break;
    case 123:
      WriteLog(0, "EXIT : Session got close request.");
      ForwardByte(123);
      break;
    case 124:
      if (!ReadBody(1, b)) return TailR("ZAV : Conn : 124 p2p - lock Read Failed, shut");
      Forward(124, LE32Body(b[0] == 1 ? 1 : 0));
      break;
    case 125:
      WriteLog(0, "ZAV: =====Check: General: p2p 125 received");
      ForwardByte(125);
      break;
    case 126:
      WriteLog(0, "KEY_FRAME_PROTOCOL : UDP : Received key frame request protocol");
      if (enc) enc->OnKeyFrameRequest();
      break;
    case 127:
      if (!ReadBody(2, b)) return TailR("ZAV : p2p==Conn : Read Failed, shut");
      if (enc) enc->ShowRemoteCursor(b[1] == 1);
      Forward(127, {b[1]});
      break;
    case 128:
      WriteLog(0, "BLOCKINPUT : UDP : Initaiated from viewer.");
      if (!ReadBody(2, b)) return TailR("ZAV : Conn : ==p2p==Read Failed, shut");
      if (rc) {
        if (enc) enc->SetBlockInputState(b[1] != 0);
        rc->BlockRemoteInput(b[1] != 0);
      }
      Forward(128, LE32Body(b[1]));
      break;
    case 129: {
      if (!ReadBody(4, b)) return;
      const uint32_t n = base::ReadBE32(b.data());
      WriteLog(0, "ZAV : Conn : p2p==V2D length received : %u, swaplen: %u ", base::ReadLE32(b.data()), n);
      const Read s = ReadCapped(n, P2PListenerCaps::kWhiteboard, text);
      if (s == Read::kOverCap) return EndChannel(type, n);
      if (s != Read::kOk) return TailR("ZAV : ----------Conn : p2p zavWhiteboard - len Read Failed, shut");
      WriteLog(0, "ZAV : Conn : p2p==V2D string received : %s ", AsText(text).c_str());
      if (!text.empty()) {
        std::vector<uint8_t> body = LE32Body(n);
        body.insert(body.end(), text.begin(), text.end());
        Forward(129, body);
      }
      break;
    }
    case 130:
      if (rc) rc->RevealTaskBar();
      break;
    case 131:
      ForwardByte(131);
      break;
    case 136:
      if (enc) {
        enc->PauseScreenCapture();
        clock().SleepMs(3000);
        // The key frame with a system repaint; the NVIDIA path repaints nothing.
        enc->OnKeyFrameRequest();
        if (enc->GetEncodeType() != 3) enc->ForceSystemRefresh();
        enc->ResumeScreenCapture();
      }
      WriteLog(0, "ZAV :p2p==== Service : Send Key Frame as Requested- with sleep of 5 sec - 136");
      break;
    case 140:
      WriteLog(0, "ZAV: p2p ========case 140 enters");
      ForwardByte(140);
      break;
    case 141: {
      if (!ReadBody(4, b)) return TailR("CLIPBOARD_COPYPASTE : UDP : Read Failed at read len.");
      const uint32_t n = deps_.viewer_type == 16 ? base::ReadLE32(b.data()) : base::ReadBE32(b.data());
      const Read s = ReadCapped(n, P2PListenerCaps::kClipboardText, text);
      if (s == Read::kOverCap) return EndChannel(type, n);
      if (s != Read::kOk) return TailR("CLIPBOARD_COPYPASTE : UDP : Read Failed at read buffer.");
      const std::string typed = AsText(text);
      WriteLog(0, "CLIPBOARD_KEYSTROKE : UDP :BUFFER LEN %u , charBuffer : <%zu bytes>, wsimulationLen : %s", n,
               typed.size(), std::to_string(typed.size()).c_str());
      if (rc) rc->TypeClipboardKeystrokes(base::Utf8ToWide(typed));
      break;
    }
    case 145:
      if (!ReadBody(4, b)) return;
      WriteLog(0, "ZAV  p2p==received session id: %d", static_cast<int32_t>(base::ReadBE32(b.data())));
      Forward(145, LE32Body(base::ReadBE32(b.data())));
      break;
    case 169:
    case 170:
      HandleUsb(type);
      break;
    case 173:
      if (!ReadBody(1, b)) return;
      WriteLog(0, "ZAV : UDP  received viewer mode zavViewerInfo : %d", b[0]);
      Forward(173, b);
      if (enc) enc->SetViewerMode(b[0]);
      break;
    case 192:
      if (rc) rc->OnDragEnter();
      WriteLog(0, "ZAV : p2p==message 192 received 3");
      break;
    case 193:
      if (rc) rc->OnDragLeave();
      WriteLog(0, "ZAV : p2p==message 193 received 3");
      break;
    case 200: {
      if (!ReadBody(8, b)) return TailR("RESOLUTION_CHANGE : UDP : Conn : resolution Read Failed.");
      const uint32_t n = base::ReadBE32(b.data());
      const Read s = ReadCapped(n, P2PListenerCaps::kShortText, text);
      if (s == Read::kOverCap) return EndChannel(type, n);
      if (s != Read::kOk) return TailR("RESOLUTION_CHANGE : UDP : Conn : resolution Read Failed.");
      HandleResolution(AsText(text, 29));
      break;
    }
    case 202:
      if (rc) rc->CancelDragDrop();
      WriteLog(0, "ZAV : p2p===message 202 received 3");
      break;
    case 204:
      WriteLog(0, " CLIPBOARD : UDP : rfbprotocol_clientToserver received");
      ForwardByte(204);
      break;
    case 240:
      if (!ReadBody(1, b)) {
        WriteLog(0, "ZAV : Conn p2p 240 - start/stop Read Failed, shut");
        ReportP2PReadFailure();
        return;
      }
      WriteLog(0, "p2p======-------------S3_Recording : p2p  case 240 recieved with option - %d", b[0]);
      Forward(88, b);
      break;
    case 251:
      WriteLog(0, "========================p2p==================251========received");
      HandleLogOffState();
      break;
    default:
      WriteLog(0, "ZAV : Conn : p2p==V2D L Unknown Request(%d)", type);
      break;
  }
}

bool P2PListener::DelegateTextChatMsgP2PToDesktop() {
  std::vector<uint8_t> b, text;
  if (!ReadBody(8, b)) {
    WriteLog(0, "ZAV : p2p==Conn : Read Failed, shut");
    return false;
  }
  const auto value = static_cast<int32_t>(base::ReadBE32(&b[4]));
  bool has_text = false;
  if (value >= 0) {
    WriteLog(0, "ZAV : p2p==--------DelegateTextChatMsgP2PToDesktop=============================1");
    const Read s = ReadCapped(static_cast<uint32_t>(value), P2PListenerCaps::kChatText, text);
    if (s == Read::kOverCap) {
      EndChannel(11, static_cast<uint32_t>(value));
      return false;
    }
    has_text = s == Read::kOk;
  }
  if (deps_.receiver) deps_.receiver->OnChatControl(value);
  WriteLog(0, "ZAV : p2p==DelegateTextChatMsgP2PToDesktop=============================2");
  if (has_text && deps_.receiver) deps_.receiver->ShowChatWindowWithMsg(std::string(text.begin(), text.end()));
  return true;
}

bool P2PListener::ReadContentFromP2PClient() {
  try {
    return ReadContent();
  } catch (const std::exception& e) {
    WriteLog(0, "%s", e.what());
  } catch (...) {
    WriteLog(0, "CLIPBOARD : UDP : Unknown exception occurred.");
  }
  return false;
}

bool P2PListener::ReadContent() {
  std::vector<uint8_t> b;
  auto reset = [this] { clip_ = ClipboardTransfer{}; };
  if (clip_.chunk_count == 0) {
    if (!ReadBody(1, b)) {
      WriteLog(0, "CLIPBOARD : UDP : Failed to read clipboard version.");
      return false;
    }
    std::vector<uint8_t> record;
    const size_t record_size = deps_.short_clipboard_record_type16 && deps_.viewer_type == 16 ? 11 : 12;
    if (!ReadBody(record_size, record)) {
      WriteLog(0, "CLIPBOARD : UDP : Failed to read clipboard info.");
      return false;
    }
    record.resize(12, 0);  // the missing padding byte reads as 0
    const uint32_t content = base::ReadLE32(&record[0]);
    const uint32_t uncompressed = base::ReadLE32(&record[4]);
    const uint8_t chunks = record[10];
    if (content == 0 || uncompressed == 0) {
      WriteLog(0, "CLIPBOARD : UDP : Invalid clipboard information.");
      return false;
    }
    if (content > P2PListenerCaps::kClipboardText) {
      EndChannel(112, content);
      return false;
    }
    if (chunks > 0) {
      reset();
      clip_.content_length = content;
      clip_.chunk_count = chunks;
      std::copy(record.begin(), record.end(), clip_.record.begin());
      // Up to 10 MB the viewer asks for: a refusal ends this text, not the listener.
      try {
        clip_.buffer.assign(content, 0);
      } catch (const std::bad_alloc&) {
        WriteLog(0, "CLIPBOARD : UDP : Memory allocation failed.");
        reset();
        return false;
      }
      return true;
    }
    std::vector<uint8_t> data;
    try {
      data.reserve(content);
    } catch (const std::bad_alloc&) {
      WriteLog(0, "CLIPBOARD : UDP : Memory allocation failed.");
      return false;
    }
    if (!ReadBody(content, data)) {
      WriteLog(0, "CLIPBOARD : UDP : Failed to read clipboard buffer.");
      return false;
    }
    try {
      std::vector<uint8_t> body(record);
      body.insert(body.end(), data.begin(), data.end());
      if (!deps_.service || deps_.service->SendMsgWithDataToService(body.data(), body.size(), 112) != 1)
        WriteLog(0, "CLIPBOARD : UDP : Failed to send clipboard data.");
    } catch (const std::exception&) {
      WriteLog(0, "CLIPBOARD : UDP : Exception while sending clipboard data.");
    }
    return true;
  }
  if (!ReadBody(4, b)) {
    WriteLog(0, "CLIPBOARD : UDP : Failed to read chunk size.");
    reset();
    return false;
  }
  const auto size = static_cast<int32_t>(base::ReadBE32(b.data()));
  if (size <= 0) {
    WriteLog(0, "CLIPBOARD : UDP : Invalid chunk size.");
    reset();
    return false;
  }
  if (static_cast<uint64_t>(clip_.bytes_received) + static_cast<uint32_t>(size) > clip_.content_length) {
    WriteLog(0, "CLIPBOARD : UDP : Chunk buffer overflow prevented.");
    // The chunk's bytes follow on the stream: they are read and dropped, keeping the channel in step.
    std::vector<uint8_t> drop;
    const Read s = ReadCapped(static_cast<uint32_t>(size), P2PListenerCaps::kClipboardText, drop);
    reset();
    if (s == Read::kOverCap) EndChannel(112, static_cast<uint32_t>(size));
    return false;
  }
  std::vector<uint8_t> chunk;
  if (!ReadBody(static_cast<uint32_t>(size), chunk)) {
    WriteLog(0, "CLIPBOARD : UDP : Failed to read chunk data.");
    reset();
    return false;
  }
  std::copy(chunk.begin(), chunk.end(), clip_.buffer.begin() + clip_.bytes_received);
  clip_.bytes_received += static_cast<uint32_t>(size);
  ++clip_.chunks_received;
  if (clip_.chunks_received < clip_.chunk_count) return true;
  try {
    std::vector<uint8_t> body(clip_.record.begin(), clip_.record.end());
    body.insert(body.end(), clip_.buffer.begin(), clip_.buffer.begin() + clip_.content_length);
    if (!deps_.service || deps_.service->SendMsgWithDataToService(body.data(), body.size(), 112) != 1)
      WriteLog(0, "CLIPBOARD : UDP : Failed to send chunk clipboard data.");
  } catch (const std::exception&) {
    WriteLog(0, "CLIPBOARD : UDP : Exception while sending chunk clipboard data.");
    reset();
    return false;
  }
  reset();
  return true;
}

void P2PListener::HandleResolution(const std::string& text) {
  IVideoEncodingControl* enc = deps_.encoding;
  int v[6] = {0, 0, 0, 0, 0, 0};
  if (text.empty()) {
    WriteLog(0, "RESOLUTION_CHANGE : UDP : Received resolution empty.");
  } else {
    WriteLog(0, "RESOLUTION_CHANGE : UDP : Received Resolution : %s", text.c_str());
    const int fields = deps_.viewer_type == 11 && deps_.viewer_build >= 7696 ? 6 : 4;
    size_t at = 0;
    for (int i = 0; i < fields && at <= text.size(); ++i) {
      const size_t end = std::min(text.find('*', at), text.size());
      v[i] = std::atoi(text.substr(at, end - at).c_str());
      at = end + 1;
    }
    WriteLog(0,
             "RESOLUTION_CHANGE : TCP : Received data: W = %d, H = %d, Mode = %d, Monitor No = %d,  VIEWER_CW = %d,  "
             "VIEWER_CH = %d",
             v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  if (!enc) return;
  enc->SetViewerClientSize(v[4], v[5]);
  if (deps_.link->lock_state() == 0) {
    std::array<uint8_t, 24> request{};
    base::WriteLE32(&request[0], static_cast<uint32_t>(v[1]));
    base::WriteLE32(&request[4], static_cast<uint32_t>(v[0]));
    base::WriteLE32(&request[8], static_cast<uint32_t>(v[2]));
    base::WriteLE32(&request[12], static_cast<uint32_t>(v[3]));
    base::WriteLE32(&request[16], static_cast<uint32_t>(v[4]));
    base::WriteLE32(&request[20], static_cast<uint32_t>(v[5]));
    enc->ChangeResolution(request);
    if (enc->GetEncodeType() != 3) enc->ForceSystemRefresh();
  }
  auto odd = [&](const char* log, int value) {
    WriteLog(0, log, value);
    enc->SetBitBltCapture(true);
    if (enc->GetCodecType() > 0) {
      enc->SetCodecType(0);
      enc->SendEncoderTypeToViewer();
    }
  };
  if (v[0] % 2 != 0) odd("RESOLUTION_CHANGE received resolution Width is not EVEN==%d", v[0]);
  if (v[1] % 2 != 0) odd("RESOLUTION_CHANGEreceived resolution Height is not EVEN==%d", v[1]);
}

void P2PListener::HandleLogOffState() {
  const std::string value = base::ReadIniString(deps_.settings_path, "General Settings", "IsLogOff", "", 8);
  const bool empty_credentials = deps_.encoding && deps_.encoding->IsUsernamePassEmpty();
  WriteLog(0, "p2p==m_is_username_pass_empty===%d====and IsLogOff inside ini file is===%s", empty_credentials ? 1 : 0,
           value.c_str());
  uint8_t state = value == "0" || value.empty() ? 1 : 0;
  if (!empty_credentials) {
    WriteLog(0, "p2p===========SendLogOffStateP2PThread Log off flag is made true for FT launch");
    state = 1;
  }
  WriteLog(0, "*** p2p=============sending 251  back to =====================viewer");
  deps_.link->WriteToChannel(&state, 1, 251, kP2PMainChannel);
}

void P2PListener::HandleUsb(uint8_t type) {
  std::vector<uint8_t> b, text;
  if (type == 169) {
    WriteLog(0, "USB : P2P zavRedirectUSB ");
    if (!ReadBody(1, b)) return;
    WriteLog(0, "USB : P2P zavRedirectUSB=================USB status=%d", b[0]);
    if (b[0] == 1) {
      // Started and left: an import waits on the viewer over the USB channel, and the messages behind
      // this one (the frame acknowledgements among them) must not wait with it.
      attach_threads_.emplace_back([this, client = usb_client_.get(), bus = bus_id_] { AttachDriverThread(client, bus); });
    } else if (b[0] == 0 && usb_client_) {
      usb_client_->DetachDevice("3240");
    }
    deps_.link->SendRedirectUsbMenuStatusToViewer(b[0]);
    return;
  }
  if (!usb_client_ && deps_.make_usb_client) {
    usb_client_ = deps_.make_usb_client();
    if (usb_client_)
      usb_client_->SetP2PUsbReaderWriter(deps_.usb_channel ? deps_.usb_channel
                                                           : static_cast<IP2PUsbReaderWriter*>(deps_.link));
  }
  WriteLog(0, "USB : received zavBusIdToAttach P2P");
  if (ReadBody(8, b)) {
    const uint32_t n = base::ReadBE32(b.data());
    if (n > 0) {
      const Read s = ReadCapped(n, P2PListenerCaps::kShortText, text);
      if (s == Read::kOverCap) return EndChannel(type, n);
      const std::string bus_id = AsText(text);
      // A cut bus id would name another device: one longer than the import's field holds is refused.
      if (s == Read::kOk && bus_id.size() > 29) {
        WriteLog(0, "USB :P2P  received bus_id of %zu characters is refused", bus_id.size());
      } else if (s == Read::kOk) {
        bus_id_ = bus_id;
        WriteLog(0, "USB :P2P  received bus_id from viewer is=%s", bus_id_.c_str());
      }
    }
  }
  if (deps_.encoding) deps_.encoding->StartVHCEInstallThread(2);
}

void P2PListener::AttachDriverThread(IUsbIpClient* client, const std::string& bus_id) {
  if (!client) {
    WriteLog(0, "ZAV: P2P USB m_usb_client_obj is null");
    return;
  }
  WriteLog(0, "ZAV: P2P AttachDriverThread started");
  const std::string viewer_address = base::ReadIniString(deps_.settings_path, "ConnectedMachine", "ViewerIP", "", 100);
  client->AttachDevice(viewer_address, bus_id, 0, 0, deps_.link->usb_stream_handle());
}

}  // namespace host
