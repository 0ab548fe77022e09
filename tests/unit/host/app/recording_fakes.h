#pragma once
// Recording stand-ins for the parts around the host frame: each call is kept as a line of text, so a
// test compares what the receive loop asked for with what it should have asked for.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "host/app/host_interfaces.h"

namespace zvtest {

class CallLog {
 public:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }
  bool Has(const std::string& call) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& c : calls_) if (c == call) return true;
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
};

inline std::string Hex(protocol::ByteView b) {
  std::string s;
  char x[4];
  for (uint8_t v : b) {
    snprintf(x, sizeof x, "%02x", v);
    s += x;
  }
  return s;
}

class RecordingInjector final : public host::IInputInjector {
 public:
  explicit RecordingInjector(CallLog& log) : log_(log) {}
  void SetViewer(int t, int b) override { log_.Add("SetViewer " + std::to_string(t) + " " + std::to_string(b)); }
  void SendKeysymEvent(uint32_t k, bool d) override { log_.Add("SendKeysym " + std::to_string(k) + " " + std::to_string(d)); }
  void ProcessKeyEvent(uint32_t k, bool d) override { log_.Add("Key " + std::to_string(k) + " " + std::to_string(d)); }
  void ProcessKeyEventByLayout(uint32_t k, bool d) override {
    log_.Add("KeyByLayout " + std::to_string(k) + " " + std::to_string(d));
  }
  void InjectPointerEvent(const protocol::PointerEventRecord& r) override {
    log_.Add("Pointer " + std::to_string(r.type) + " " + std::to_string(r.button_mask) + " " + std::to_string(r.x) +
             " " + std::to_string(r.y));
  }
  void ReleaseModifierKeys() override { log_.Add("ReleaseModifierKeys"); }
  void SetInputBlocked(bool b) override { log_.Add("SetInputBlocked " + std::to_string(b)); }
  bool BlockInput(bool b) override {
    log_.Add("BlockInput " + std::to_string(b));
    return true;
  }
  bool InjectUnicodeChar(char16_t c, bool d) override {
    log_.Add("Unicode " + std::to_string(static_cast<int>(c)) + " " + std::to_string(d));
    return true;
  }
  bool GetCursorPosition(int& x, int& y) override {
    x = 300;
    y = 200;
    return true;
  }
  void MoveRelative(int dx, int dy) override { log_.Add("Move " + std::to_string(dx) + " " + std::to_string(dy)); }

 private:
  CallLog& log_;
};

class RecordingEncoding final : public host::IVideoEncodingControl {
 public:
  explicit RecordingEncoding(CallLog& log, int viewer_type = 11, int viewer_build = 7800)
      : log_(log), viewer_type_(viewer_type), viewer_build_(viewer_build) {}
  int GetViewerType() override { return viewer_type_; }
  int ViewerBuild() override { return viewer_build_; }
  void SetMsgReceiverCallback(host::IRemoteInputBlock* receiver) override { msg_receiver = receiver; }
  bool IsP2PActive() override { return p2p_active; }
  void SetLastInputTime(int64_t) override {}
  int PendingDesktop() override { return pending_; }
  bool HasToShiftDesktop() override { return shift_; }
  void SetPendingDesktop(int d) override {
    pending_ = d;
    shift_ = true;
    log_.Add("SetPendingDesktop " + std::to_string(d));
  }
  void SetDesktopAccessible(bool a) override { log_.Add("SetDesktopAccessible " + std::to_string(a)); }
  void PauseScreenCapture() override { log_.Add("Pause"); }
  void ResumeScreenCapture() override { log_.Add("Resume"); }
  void SetBlankScreenRequest(bool b) override { log_.Add("BlankScreen " + std::to_string(b)); }
  void SetBitBltCapture(bool e) override { log_.Add("BitBlt " + std::to_string(e)); }
  void SetMagnifierCapture(bool e) override { log_.Add("Magnifier " + std::to_string(e)); }
  bool IsMagnifierCaptureEnabled() override { return false; }
  void OnFrameAcknowledged() override { log_.Add("Ack"); }
  void OnKeyFrameRequest() override { log_.Add("KeyFrame"); }
  void OnP2PRestart(int u) override { log_.Add("P2PRestart " + std::to_string(u)); }
  void ProcessQualityRequest(int l, int u) override { log_.Add("Quality " + std::to_string(l) + " " + std::to_string(u)); }
  int UdpFramesInAdvance() override { return 3; }
  int TcpFramesInAdvance() override { return 2; }
  void GetCaptureSize(int& w, int& h) override {
    w = width;
    h = 768;
  }
  int GetEncodeType() override { return 0; }
  int GetCodecType() override { return codec; }
  void SetCodecType(int c) override {
    codec = c;
    log_.Add("SetCodec " + std::to_string(c));
  }
  void SendEncoderTypeToViewer() override { log_.Add("SendEncoderType"); }
  void OnSwitchMonitorRequest(int a, int b) override { log_.Add("SwitchMonitor " + std::to_string(a) + " " + std::to_string(b)); }
  int CurrentMonitor() override { return monitor_; }
  void SetCurrentMonitor(int m) override {
    monitor_ = m;
    log_.Add("SetCurrentMonitor " + std::to_string(m));
  }
  void SetViewerClientSize(int w, int h) override { log_.Add("ViewerClientSize " + std::to_string(w) + "x" + std::to_string(h)); }
  bool ChangeResolution(const std::array<uint8_t, 24>& r) override {
    log_.Add("ChangeResolution " + Hex(r));
    return true;
  }
  void ForceSystemRefresh() override { log_.Add("Refresh"); }
  void SetResolutionChanging(bool c) override { log_.Add("ResolutionChanging " + std::to_string(c)); }
  void SetViewerMode(int m) override { log_.Add("ViewerMode " + std::to_string(m)); }
  void ShowRemoteCursor(bool s) override { log_.Add("ShowCursor " + std::to_string(s)); }
  void SendAllMonitorsInfo() override { log_.Add("AllMonitors"); }
  void SetUsernamePassEmpty(bool e) override {
    log_.Add("UserPassEmpty " + std::to_string(e));
    username_pass_empty = e;
  }
  bool IsUsernamePassEmpty() override { return username_pass_empty.load(); }
  void SetSystemLocked(bool l) override { log_.Add("SystemLocked " + std::to_string(l)); }
  void SetLoggedOnUserName(const std::string& n) override { log_.Add("LoggedOnUser " + n); }
  void SetSessionState(const host::SessionStateRecord& s) override { log_.Add("SessionState " + Hex(s)); }
  bool IsLockedOrLogonScreen() override { return locked_or_logon.load(); }
  void SetBlockInputState(bool b) override {
    log_.Add("BlockState " + std::to_string(b));
    block_input_status = b;
  }
  bool GetBlockInputStatus() override { return block_input_status; }
  void SetClipboardText(const std::string& t) override { log_.Add("EncClipboard " + t); }
  void RelayToViewerOverP2P(uint8_t t, protocol::ByteView b) override {
    log_.Add("Relay " + std::to_string(t) + " " + Hex(b));
  }
  void RelayCopyPasteToViewer(protocol::ByteView header, protocol::ByteView content) override {
    log_.Add("CopyPaste " + Hex(header) + " " + Hex(content));
  }
  void RelayCopyPasteDataToViewer(protocol::ByteView length4, protocol::ByteView data) override {
    log_.Add("CopyPasteData " + Hex(length4) + " " + Hex(data));
  }
  void StartHolePunchingThread(const std::string& p, int c) override { log_.Add("HolePunch " + std::to_string(c) + " " + p); }
  void UpdateRemotePairInfoForChannel(int c) override { log_.Add("StartP2P " + std::to_string(c)); }
  void ProcessRecording(int c, int w, int h) override {
    log_.Add("Recording " + std::to_string(c) + " " + std::to_string(w) + " " + std::to_string(h));
  }
  void SendUsbMenuStatusToViewer(uint8_t s) override { log_.Add("UsbMenu " + std::to_string(s)); }
  void StartVHCEInstallThread(int t) override { log_.Add("VhceInstall " + std::to_string(t)); }
  void StopSession() override { log_.Add("StopSession"); }
  void CleanupMonitorThread() override { log_.Add("CleanupMonitorThread"); }
  void Shutdown() override { log_.Add("EncodingShutdown"); }
  host::SessionStatistics GetSessionStatistics() override { return stats; }

  host::IRemoteInputBlock* msg_receiver = nullptr;
  std::atomic<bool> block_input_status{false};
  bool p2p_active = false;
  std::atomic<bool> locked_or_logon{false};
  std::atomic<bool> username_pass_empty{false};
  int width = 1366;
  int codec = 0;
  host::SessionStatistics stats;

 private:
  CallLog& log_;
  int viewer_type_, viewer_build_;
  int pending_ = 0;
  bool shift_ = false;
  int monitor_ = 1;
};

// Reads `header.length` bytes after the header, as a content type with a body would.
class RecordingFileTransfer final : public host::IFileTransferRequests {
 public:
  explicit RecordingFileTransfer(CallLog& log) : log_(log) {}
  bool HandleRequest(const protocol::FileTransferHeader& h, host::IServiceBodyReader& body) override {
    std::string data(h.length, '\0');
    if (h.length > 0 && body.ReadExact(data.data(), data.size()) != host::IoStatus::kOk) return false;
    log_.Add("FileTransfer " + std::to_string(h.content_type) + " " + data);
    return true;
  }
  void SetPrintFilePath(const std::string& p) override { log_.Add("PrintPath " + p); }

 private:
  CallLog& log_;
};

}  // namespace zvtest
