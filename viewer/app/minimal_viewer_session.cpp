#include "viewer/app/minimal_viewer_session.h"

#include "base/logger.h"
#include "platform/ui/ui.h"

namespace viewer {

ui::LRESULT MinimalViewerSession::FrameProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* self = reinterpret_cast<MinimalViewerSession*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
  switch (msg) {
    case ui::WM_CREATE: {
      const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lParam);
      ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<intptr_t>(create->lpCreateParams));
      return 0;
    }
    case ui::WM_COMMAND:
      WriteLog(0, "SESSION : frame command %u", static_cast<unsigned>(ui::LOWORD(wParam)));
      return 0;
    case ui::WM_CLOSE:
      ui::DestroyWindow(hwnd);
      return 0;
    case ui::WM_DESTROY:
      WriteLog(0, "SESSION : frame window destroyed");
      if (self) self->frame_ = nullptr;
      ui::PostQuitMessage(0);
      return 0;
    default:
      return ui::DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

MinimalViewerSession::~MinimalViewerSession() {
  if (ui::HWND frame = frame_.exchange(nullptr)) {
    ui::SetWindowLongPtr(frame, ui::GWLP_USERDATA, 0);
    ui::DestroyWindow(frame);
  }
}

void MinimalViewerSession::StartSession() {
  WriteLog(0, "SESSION : started for %s (%s)", args_.fields.ProxyTopic.c_str(), args_.fields.HostMacID.c_str());
  ui::WNDCLASS wc;
  wc.lpfnWndProc = FrameProc;
  wc.lpszClassName = kFrameWindowClass;
  wc.hasBackground = true;
  ui::RegisterClass(wc);  // a second session in one process finds it registered
  frame_ = ui::CreateWindowEx(0, kFrameWindowClass, args_.fields.HostDesc, ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE,
                              ui::CW_USEDEFAULT, ui::CW_USEDEFAULT, 1024, 768, nullptr, nullptr, this);
  if (!frame_.load()) WriteLog(0, "SESSION : cannot create the frame window : %u", ui::GetLastError());
}

void MinimalViewerSession::StartP2PConnection(int channel) {
  WriteLog(0, "SESSION : peer-to-peer channel %d not opened: no connection yet", channel);
}

std::unique_ptr<IViewerSession> MakeMinimalViewerSession(const ViewerSessionArgs& args) {
  return std::make_unique<MinimalViewerSession>(args);
}

}  // namespace viewer
