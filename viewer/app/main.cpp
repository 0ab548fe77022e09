// ZAVCoreViewer: the viewer program.
#include <clocale>
#include <memory>
#include <optional>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/process_exit.h"
#include "common/gpu/dxgi_hardware_info.h"
#include "platform/audio/audio.h"
#include "platform/display/x11_display.h"
#include "platform/gpu/gl_renderer.h"
#include "platform/gpu/gpu_device.h"
#include "platform/gpu/video_output.h"
#include "platform/gpu/yuv_crop_device.h"
#include "platform/input/key_layout.h"
#include "platform/input/x11_input.h"
#include "platform/input/x11_key_layout.h"
#include "platform/input/x11_local_keys.h"
#include "platform/library/library_stub.h"
#include "platform/gpu/fake_mfx.h"
#include "platform/memory/library_pages.h"
#include "platform/process/secret_channel.h"
#include "platform/system/session_end.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/popup_menu_window.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/x11_backend.h"
#include "platform/x11/x11_connection_loss.h"
#include "viewer/app/close_request_watcher.h"
#include "viewer/app/command_line.h"
#include "viewer/app/h265_probe.h"
#include "viewer/app/ui_message_box.h"
#include "viewer/app/ui_message_loop.h"
#include "viewer/app/viewer_app.h"
#include "viewer/connection/lan_route.h"
#include "viewer/connection/relay_route.h"
#include "viewer/input/print_screen_watch.h"
#include "viewer/input/usb/helper_marked_usb_backend.h"
#include "viewer/session/gl_render_service.h"
#include "viewer/session/microphone_service.h"
#include "viewer/session/p2p_channels.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/video/hardware_video.h"
#include "viewer/video/mfx_intel_decoder.h"

namespace {

bool GlAskedOnSoftware() {
  const char* on_software = std::getenv("ZV_GL_ON_SOFTWARE");
  return on_software && std::string_view(on_software) == "1";
}

// Where every EGL device is a software rasteriser the viewer draws on the GDI road and crops on the
// CPU, so no GL context is made at all: each one loads Mesa's driver and LLVM (about 50 MB resident
// for the rest of the session) and takes hundreds of milliseconds of the start on a loaded machine.
bool OnlySoftwareGl() {
  static const bool only = gpu::OnlySoftwareGpu();
  return only;
}

class SoftwareAwareRendererSource final : public gpu::GlRendererSource {
 public:
  explicit SoftwareAwareRendererSource(std::shared_ptr<gpu::GlRendererSource> inner) : inner_(std::move(inner)) {}
  std::optional<gpu::GlRendererInfo> Query(gpu::GlQueryError* error) override {
    if (!GlAskedOnSoftware() && OnlySoftwareGl()) {
      if (error) *error = {0, "only software rasterisers; no context made"};
      return std::nullopt;
    }
    return inner_ ? inner_->Query(error) : std::nullopt;
  }

 private:
  std::shared_ptr<gpu::GlRendererSource> inner_;
};

}  // namespace

int main(int argc, char** argv) {
  // First of all, while no thread exists to read the environment beside us, and before any child can
  // inherit them.
  platform::process::ReceivedSecrets secrets = platform::process::ReceivedSecrets::TakeFromEnvironment();
  // Before any thread starts, so that only the watcher takes close signals.
  viewer::CloseRequestWatcher::BlockCloseSignals();
  // FFmpeg loads beside the rest of the start; the decoder's set-up comes long after. Then what the
  // loader read of the libraries is given back, on that thread, before the session's buffers are made.
  platform::PreloadLibraryStubs preload([] { platform::memory::ReleaseLibraryPages(); });
  const std::string command_line =
      viewer::CommandLineFromArgs(std::span<const char* const>(argv, static_cast<size_t>(argc)));
  viewer::WipeSecretArguments(std::span<char* const>(argv, static_cast<size_t>(argc)));

  // The input method is the one of the user's character locale (XMODIFIERS names it).
  std::setlocale(LC_CTYPE, "");
  // The windows show on the display that DISPLAY names; without one the viewer runs headless. A display
  // that goes away ends the viewer with code 1.
  platform::x11::EndProcessWhenDisplayLost(1);
  static viewer::UnattendedMessageBoxes unattended;
  const char* display = std::getenv("DISPLAY");
  // A display that cannot be opened counts as none, so boxes never wait for a user who cannot see them.
  viewer::SessionEnvironment session_env;
  const std::string exe_dir = base::GetExeDirectory();
  const std::string settings_path = base::ReadDataFolder(exe_dir, "Path.ini") + "ZAVSettings.ini";
  // The Intel decoder's Media SDK: the system's, or in a whole-session test ([Test] IntelMedia =
  // scripted) the scripted one, whose decoder is FFmpeg's, with surfaces in memory. The media session
  // probe and the session's decoder use the same one.
  viewer::MfxDecoderDeps intel_media = viewer::SystemMfxDecoderDeps();
  const bool scripted_intel = base::ReadIniString(settings_path, "Test", "IntelMedia", "", 16) == "scripted";
  if (scripted_intel) {
    static gpu::FakeMfx* const scripted = new gpu::FakeMfx;  // lives as long as the sessions on it
    intel_media = {};
    intel_media.mfx = scripted->table();
    intel_media.open_device = [] { return std::make_unique<gpu::FakeVaDisplay>(); };
    intel_media.make_allocator = [](gpu::VaDisplay&) { return std::make_unique<gpu::MemoryFrameAllocator>(); };
  }
  session_env.make_intel_decoder = [intel_media] { return viewer::MakeViewerIntelDecoder(intel_media); };
  if (display && *display && ui::X11Backend::Open(display)) {
    ui::SetBackendFactory(ui::X11Backend::Factory(display));
    ui::SetPopupMenuChooser(&ui::PopupMenuWindows::Instance());  // popup menus the user works with
    // The local monitors' modes (the Android caption bar's size depends on them).
    if (auto local = display::X11DisplaySystem::Open(display)) display::SetDisplaySystem(std::move(local));
    const std::string clipboard_display = display;
    session_env.make_clipboard = [clipboard_display] { return ui::CreateX11Clipboard(clipboard_display); };
    ui::SetControlClipboardFactory([clipboard_display] { return ui::CreateX11Clipboard(clipboard_display); });
    viewer::SetPrintScreenWatchFactory([clipboard_display](std::function<void()> on_press) {
      return viewer::PrintScreenWatch::Start(clipboard_display, std::move(on_press));
    });
    // The launcher's print-screen requests hand the Print Screen key to this desktop.
    platform::input::SetLocalKeySynthesiser(platform::input::X11LocalKeys::Open(display));
    ui::SetCursorMetricsSource([name = std::string(display)] { return ui::X11Backend::QueryCursorMetrics(name); });
    std::tie(session_env.keyboard_layout, session_env.keyboard_variant) =
        platform::input::ServerKeyboardLayouts(display);
    // A layout set while the viewer runs (setxkbmap, the desktop's switch) is the one keys are typed in.
    session_env.make_key_layout = [name = std::string(display)] { return platform::input::CreateDisplayKeyLayout(name); };
    // Keys translate in the layout each key message was typed in.
    platform::input::SetKeyboardGroupSource([] { return ui::GetKeyboardGroup(); });
    // The hardware renderer draws with OpenGL ES over EGL into the display window. On a software
    // rasteriser it draws a 1080p picture several times slower than the GDI road, so there it is used
    // only when asked for (ZV_GL_ON_SOFTWARE=1: the tests and the benchmark of the GL road).
    session_env.services.render = std::make_shared<viewer::GlRenderService>([] {
      auto source = gpu::InstalledGlRendererSource();
      gpu::GlQueryError error;
      auto info = source ? source->Query(&error) : std::nullopt;
      if (!info || info->major < 3) return false;
      if (gpu::IsSoftwareRenderer(info->renderer) && !GlAskedOnSoftware()) {
        base::WriteLog(0, "DIRECTX11 : %s is a software rasteriser; the GDI road draws", info->renderer.c_str());
        return false;
      }
      return true;
    }, [settings_path]() -> gpu::DXGIHardwareInfo* {
      // A whole-session test names the graphics vendor through a folder laid out as /sys/class/drm.
      const std::string drm_root = base::ReadIniString(settings_path, "Test", "DrmRoot", "", 1024);
      if (!drm_root.empty()) {
        static gpu::DXGIHardwareInfo named(drm_root, gpu::InstalledGlRendererSource());
        return &named;
      }
      return &gpu::DXGIHardwareInfo::GetInstance();
    }, [intel_media, scripted_intel] {
      if (scripted_intel) base::WriteLog(1, "INTEL : Test : the scripted Media SDK decodes.");
      return viewer::ProbeIntelVideoSession(intel_media);
    });
    session_env.make_video_output = [name = std::string(display)](uint64_t window) {
      std::string error;
      auto output = gpu::MakeEglVideoOutput(name, window, &error);
      if (!output) base::WriteLog(0, "DIRECTX11 : No GL device for the display window: %s", error.c_str());
      return output;
    };
  } else {
    ui::SetBackendFactory([] { return std::make_unique<ui::HeadlessBackend>(); });
    ui::SetMessageBoxService(&unattended);
  }

  // GPU detection reads the GL renderer of the default device.
  gpu::InstallGlRendererSource(std::make_shared<SoftwareAwareRendererSource>(gpu::MakeEglRendererSource()));
  // The crop of very large host screens runs on a GL context of its own.
  gpu::InstallYuvCropDeviceFactory([](gpu::CropDeviceError* error) -> std::unique_ptr<gpu::YuvCropDevice> {
    if (!GlAskedOnSoftware() && OnlySoftwareGl()) {
      if (error) *error = {gpu::CropDeviceStep::kDevice, "only software rasterisers; no context made"};
      return nullptr;
    }
    return gpu::MakeEglYuvCropDevice(error);
  });

  viewer::UiMessageBox message_box;
  viewer::UiMessageLoop loop;
  viewer::ViewerAppEnv env;
  env.program_path = base::GetProgramPath();
  env.secrets = std::move(secrets);
  env.message_box = &message_box;
  env.loop = &loop;
  // The direct LAN route, tried once per process, and the relay route for every other attempt.
  viewer::LanRouteOptions route_options;
  route_options.relay = std::make_shared<viewer::RelayRoute>();
  session_env.services.route = std::make_shared<viewer::LanRoute>(std::move(route_options));
  if (!session_env.services.web) session_env.services.web = std::make_shared<viewer::WebServiceReporter>();
  // The microphone is captured from the user's own sound server, opened at the first redirection.
  session_env.services.media = std::make_shared<viewer::MicrophoneService>(
      [] { return platform::audio::CreatePulseAudioSystem("ZAVCoreViewer"); });
  session_env.services.p2p = std::make_shared<viewer::P2PChannels>();
  // Test settings: one scripted device in place of the machine's, bound while the USB helper stand-in
  // marks it, and the file its requests are traced into.
  std::unique_ptr<platform::usb::UsbBackend> test_usb;
  if (auto scripted =
          viewer::usb::ParseScriptedDevice(base::ReadIniString(settings_path, "Test", "UsbScriptedDevice", "", 16))) {
    test_usb = std::make_unique<viewer::usb::HelperMarkedUsbBackend>(
        *scripted, exe_dir + "/ZovizuvoUSB.bound", base::ReadIniString(settings_path, "Test", "UsbScriptedTrace", "", 1024));
    session_env.usb_backend = test_usb.get();
  }
  env.make_session = viewer::MakeViewerSessionFactory(std::move(session_env));
  env.has_h265_decoder = [] { return viewer::CheckIfH265Supported(base::GetClock()); };
  viewer::ViewerApp app(std::move(env));

  viewer::CloseRequestWatcher close_requests;
  close_requests.Start([&loop] { loop.RequestClose(); });
  // The end of the desktop session reaches the frame before the session goes, and its locks as they come. A whole-session test
  // names the bus its stand-in logind serves, and the session it plays.
  platform::system::LogindSessionEndOptions session_end_options;
  session_end_options.bus_address = base::ReadIniString(settings_path, "Test", "LogindBus", "", 1024);
  if (!session_end_options.bus_address.empty())
    session_end_options.session_id = base::ReadIniString(settings_path, "Test", "LogindSession", "", 64);
  std::unique_ptr<platform::system::SessionEndSource> session_end =
      platform::system::OpenLogindSessionEnd(session_end_options);
  if (session_end && !session_end->Start([&loop] { loop.QueryEndSession(); },
                                         [&loop](bool locked) { loop.NotifySessionLock(locked); }))
    session_end.reset();
  const int code = app.Run(command_line);
  if (session_end) session_end->Stop();
  close_requests.Stop();
  base::ProcessExit::Exit(code);
}
