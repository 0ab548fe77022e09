#pragma once
// What the session uses of the viewer's other subsystems: connection establishment and transports,
// video decoding and rendering, the windows, the commands and dialogs, input and device redirection,
// and file transfer, audio and recording. Each is an interface as wide as the session needs; the
// minimal implementations (minimal_session_services.h) answer "not available" until the subsystem that
// owns it plugs in its own.
#include <cstdint>
#include <memory>
#include <string>

#include "base/event.h"
#include "common/protocol/channel.h"
#include "viewer/ports/i_stylus_web_socket.h"

namespace ui {
struct HWND__;
}
namespace common {
class P2PSession;
}

namespace viewer {

class IRouteSession;
class ZAVClientConnection;
class IOnScreenUpdate;
class IHelperLauncher;

// ---- Connection establishment and transports ----

// One connection attempt of the connection thread: route choice, version and authentication
// exchange, handler creation. On success the route has handed the connection to the session
// (IRouteSession::AdoptConnection) and answers true. `stop` is set when the viewer closes; a
// blocking step waits on it.
class ISessionWebSocket;

// The USB websocket (kind 4) as the session holds it: the channel the USB/IP server reads and writes,
// and its control; both name one object.
struct UsbWebSocketLink {
  std::shared_ptr<protocol::WebSocketChannel> channel;
  std::shared_ptr<ISessionWebSocket> control;
};

class IConnectionRoute {
 public:
  virtual ~IConnectionRoute() = default;
  virtual bool ConnectOnce(IRouteSession& session, int attempt, base::Event& stop) = 0;
  // The stylus websocket (kind 5) at the session's relay under side channel `counter`; null when the
  // route opens none.
  virtual std::unique_ptr<IStylusWebSocket> OpenStylusWebSocket(IRouteSession&, int32_t) { return nullptr; }
  // The USB websocket at the session's relay under side channel `counter`, once the relay answered
  // with its success code; empty when the route opens none or the answer did not come.
  virtual UsbWebSocketLink OpenUsbWebSocket(IRouteSession&, int32_t) { return {}; }
  // The relay host the session's channels use; empty when there is none.
  virtual std::string RelayHost() { return {}; }
};

// The web service's error report: true only when the server answered with status 200.
struct AppErrorReport {
  std::string error_code;
  std::string description;
  int port = 443;
  std::string server;
  std::string proxy;
  std::string viewer_version;
  std::string host_version;
  std::string host_id;  // the host description, UTF-8
  std::string host_os;
  std::string host_os_detail;
  bool operator==(const AppErrorReport&) const = default;
};

class IWebService {
 public:
  virtual ~IWebService() = default;
  // A fresh client on `settings_path` for each report, as the product does.
  virtual bool ReportAppError(const std::string& settings_path, const AppErrorReport& report) = 0;
};

// The session's websockets besides the handler's main one (sound, speed test, USB).
class ISessionWebSocket {
 public:
  virtual ~ISessionWebSocket() = default;
  virtual void CloseWebSocket() = 0;
  virtual void StopReceivingData() = 0;
};

// Peer-to-peer channels of the session.
class IP2PService {
 public:
  virtual ~IP2PService() = default;
  // Takes the main channel away from the connection: no callback, pairing text " ".
  virtual void DetachMainChannel() = 0;
  // A fresh session for the channel (0 main).
  virtual void StartP2PConnection(ZAVClientConnection& session, int channel) = 0;
  // The channel's current session, or null; valid until that channel is started again.
  virtual common::P2PSession* Channel(int channel) = 0;
  // The same session shared: a holder keeps it (stopped) past its replacement.
  virtual std::shared_ptr<common::P2PSession> SharedChannel(int channel) = 0;
  // Ends every channel (the session is going): no callback comes after it.
  virtual void CloseAll() = 0;
};

// ---- Video decoding and rendering ----
class IRenderService {
 public:
  virtual ~IRenderService() = default;
  virtual void SetHostOSType(int32_t host_os) = 0;
  virtual bool HasIntelAdapter() = 0;
  // The GPU detection's NVIDIA flag as it stands once the device is made: the renderer's colour
  // settings follow it.
  virtual bool HasNvidiaAdapter() = 0;
  virtual bool IsDirectX11Supported() = 0;
  virtual bool CreateIntelVideoSession() = 0;
  // Negative on failure.
  virtual int CreateD3DDeviceAndSwapChain(ui::HWND__* window, bool with_decoder_session) = 0;
  virtual bool AssignD3DHardwareToIntel(IOnScreenUpdate& session) = 0;
  virtual void SetDirectXReconnectionState(uint8_t state) = 0;
};

// ---- Windows and display frame ----
class IWindowServices {
 public:
  virtual ~IWindowServices() = default;
  virtual void DeleteMonitorWindows() = 0;
  virtual bool WasMonitorPopupShown() = 0;
};

// ---- Commands, toolbar, menus and dialogs ----
class ICommandServices {
 public:
  virtual ~ICommandServices() = default;
  // Small system facts.
  virtual double GetOSVersionNumber() = 0;
  virtual std::string GetProcessorArchitecture() = 0;
  virtual std::string GetLocalComputerIP() = 0;
  virtual std::string GetWindowTitleText(const std::string& host_desc) = 0;
  // The popups and dialogs (the session owns its toolbar and connecting animation itself).
  virtual void CloseNetworkReconnectPopup() = 0;
  virtual bool HasChatDialog() = 0;
  virtual void CloseChatDlg() = 0;
  virtual void SetPartnerTyping(bool typing) = 0;
  virtual void AppendChatText(const std::string& text) = 0;
  // The older chat dialog, opened from the chat command.
  virtual void OpenChatDialog() = 0;
};

// ---- Input, clipboard and device redirection ----
class IInputServices {
 public:
  virtual ~IInputServices() = default;
  virtual void InstallKeyboardHook(ui::HWND__* frame_window) = 0;
  virtual void StartUnbinding(const std::string& bus_id) = 0;
  virtual void CloseUsbRedirectDialog() = 0;
  virtual void RestartRemoteStylusChannel(ZAVClientConnection& session) = 0;
};

// ---- File transfer, audio and recording ----
class IMediaServices {
 public:
  virtual ~IMediaServices() = default;
  // The microphone's packets go to the message handler of the connection its capture module was
  // made for.
  virtual void SetMicCaptureEnabled(ZAVClientConnection& session, bool enabled) = 0;
  // The connection's capture module stops and goes (a connection was lost or another handed over);
  // the next connection's first redirection makes its own, with its own attempts.
  virtual void EndMicCaptureModule() {}
  // Ends microphone capture for good (the session is closing).
  virtual void StopMicrophone() {}
  // Whether the current connection's capture module has been made (its first redirection makes it).
  virtual bool HasMicCaptureModule() { return false; }
};

// The set the session is built with; any member left empty gets its minimal implementation.
struct SessionServices {
  std::shared_ptr<IConnectionRoute> route;
  std::shared_ptr<IWebService> web;
  std::shared_ptr<IP2PService> p2p;
  std::shared_ptr<IRenderService> render;
  std::shared_ptr<IWindowServices> windows;
  std::shared_ptr<ICommandServices> commands;
  std::shared_ptr<IInputServices> input;
  std::shared_ptr<IMediaServices> media;
};

// Fills every empty member with its minimal implementation.
SessionServices WithMinimalServices(SessionServices services);


}  // namespace viewer
