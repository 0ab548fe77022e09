// The least each neighbouring subsystem must answer before it is built: nothing is reported as done
// that was not done. Each line in the log names the service that is missing.
#include "base/logger.h"
#include "viewer/commands/viewer_environment.h"
#include "viewer/input/keyboard_hook.h"
#include "viewer/ports/session_services.h"
#include "viewer/session/zav_client_connection.h"

namespace viewer {
namespace {

class NoRoute final : public IConnectionRoute {
 public:
  bool ConnectOnce(IRouteSession&, int attempt, base::Event&) override {
    base::WriteLog(1, "CONNECTION : attempt %d : no route set-up available", attempt);
    return false;
  }
};

class NoWebService final : public IWebService {
 public:
  bool ReportAppError(const std::string&, const AppErrorReport& report) override {
    base::WriteLog(1, "DB_UPDATE : web service client not available, code %s not sent", report.error_code.c_str());
    return false;
  }
};

class NoP2P final : public IP2PService {
 public:
  void DetachMainChannel() override {}
  void StartP2PConnection(ZAVClientConnection&, int channel) override {
    base::WriteLog(1, "P2P: channel %d not started: peer-to-peer not available", channel);
  }
  common::P2PSession* Channel(int) override { return nullptr; }
  std::shared_ptr<common::P2PSession> SharedChannel(int) override { return nullptr; }
  void CloseAll() override {}
};

// Without a renderer the session draws with StretchBlt.
class NoRenderer final : public IRenderService {
 public:
  void SetHostOSType(int32_t) override {}
  bool HasIntelAdapter() override { return false; }
  bool HasNvidiaAdapter() override { return false; }
  bool IsDirectX11Supported() override { return false; }
  bool CreateIntelVideoSession() override { return false; }
  int CreateD3DDeviceAndSwapChain(ui::HWND__*, bool) override { return -1; }
  bool AssignD3DHardwareToIntel(IOnScreenUpdate&) override { return false; }
  void SetDirectXReconnectionState(uint8_t) override {}
};

class NoWindows final : public IWindowServices {
 public:
  void DeleteMonitorWindows() override {}
  bool WasMonitorPopupShown() override { return false; }
};

class MinimalCommands final : public ICommandServices {
 public:
  // The viewer announces itself as a Windows 10 viewer wherever it runs.
  double GetOSVersionNumber() override { return viewer::GetOSVersionNumber(AnnouncedWindowsVersion(), 10); }
  std::string GetProcessorArchitecture() override { return viewer::GetProcessorArchitecture(); }
  std::string GetLocalComputerIP() override {
    std::string ip;
    viewer::GetLocalComputerIP(ip);
    return ip;
  }
  std::string GetWindowTitleText(const std::string& host_desc) override { return viewer::GetWindowTitleText(host_desc); }
  void CloseNetworkReconnectPopup() override {}
  bool HasChatDialog() override { return false; }
  void CloseChatDlg() override {}
  void SetPartnerTyping(bool) override {}
  void AppendChatText(const std::string&) override {}
  void OpenChatDialog() override { base::WriteLog(1, "CHAT : chat dialog not available"); }
};

// The keyboard hook runs on the window system of whatever backend the program chose.
class NoInput final : public IInputServices {
 public:
  void InstallKeyboardHook(ui::HWND__* frame) override { viewer::InstallKeyboardHook(frame); }
  void StartUnbinding(const std::string&) override {}
  void CloseUsbRedirectDialog() override {}
  void RestartRemoteStylusChannel(ZAVClientConnection& session) override { session.remote_stylus().RestartRemoteStylusChannel(); }
};

class NoMedia final : public IMediaServices {
 public:
  void SetMicCaptureEnabled(ZAVClientConnection&, bool) override {}
};

}  // namespace

SessionServices WithMinimalServices(SessionServices s) {
  if (!s.route) s.route = std::make_shared<NoRoute>();
  if (!s.web) s.web = std::make_shared<NoWebService>();
  if (!s.p2p) s.p2p = std::make_shared<NoP2P>();
  if (!s.render) s.render = std::make_shared<NoRenderer>();
  if (!s.windows) s.windows = std::make_shared<NoWindows>();
  if (!s.commands) s.commands = std::make_shared<MinimalCommands>();
  if (!s.input) s.input = std::make_shared<NoInput>();
  if (!s.media) s.media = std::make_shared<NoMedia>();
  return s;
}

}  // namespace viewer
