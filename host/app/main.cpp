// ZovizuvoDesktop: started by the session service with its 26-field command line. The platform
// backends are chosen here, once: the X display named by $DISPLAY for capture, displays and input. The
// same main makes every edition; the edition source linked beside it names the program's edition.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "base/process_exit.h"
#include "host/app/edition_policy.h"
#include "host/app/host_command_line.h"
#include "host/app/host_program.h"
#include "host/encoders/vendor_encoder_factory.h"
#include "host/older/older_pipeline_rules.h"
#include "platform/audio/audio.h"
#include "host/capture/magnifier_capture.h"
#include "platform/capture/capture.h"
#include "platform/capture/cursor_watch.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/capture/exclusion_capture.h"
#include "platform/gpu/gpu_device.h"
#include "platform/display/mirror_display.h"
#include "platform/display/x11_display.h"
#include "platform/automation/atspi_automation.h"
#include "platform/input/x11_foreground_probe.h"
#include "platform/input/x11_input.h"
#include "platform/library/library_stub.h"
#include "platform/memory/heap_arenas.h"
#include "platform/memory/library_pages.h"
#include "platform/memory/large_pages.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/x11_backend.h"
#include "platform/x11/x11_connection_loss.h"
#include "base/byte_order.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "platform/usb/fake_vhci.h"
#include "platform/usb/scripted_urbs.h"
#include "platform/usb/vhci.h"

int main(int argc, char** argv) {
  // Before anything is allocated: with large pages given to every big mapping, the encoder's partly
  // written buffers held about 10 MB more at 1080p, and no frame rate or start-up time was bought.
  platform::memory::RefuseLargePagesInProcess();
  // Some forty threads, few of which allocate once the session runs: two heaps, not one for each.
  platform::memory::LimitHeapArenas(2);
  host::BindEdition(host::ProgramEdition());
  // Capture, input and the display watch each hold a connection and run on threads of their own.
  XInitThreads();
  // FFmpeg loads beside the rest of the start; the encoder's set-up waits for it if it comes first.
  // Then what the loader read of the 130 libraries FFmpeg and X pull in is given back: at 1080p the
  // host's peak was about 10 MB lower with those pages given back. On that thread, after the loading:
  // it takes tens of milliseconds on a virtual machine, long done before the encoder's buffers are made.
  platform::PreloadLibraryStubs preload([] { platform::memory::ReleaseLibraryPages(); });
  // A display that goes away ends the host with code 1.
  platform::x11::EndProcessWhenDisplayLost(1);
  // The service passes the fields as one line; arguments split by a shell are joined back with blanks.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  host::WipeSecretArguments(std::span<char* const>(argv, static_cast<size_t>(argc)));
  const char* env = std::getenv("DISPLAY");
  const std::string display_name = env ? env : "";
  host::HostPlatform backends;
  if (!display_name.empty()) {
    if (auto display = display::X11DisplaySystem::Open(display_name)) display::SetDisplaySystem(std::move(display));
    // X has no mirror drivers: the devices are the monitors, none of them a mirror.
    backends.mirror_devices = display::MakeX11MirrorDisplay(display::GetDisplaySystem(), "");
    // The host's own windows (the file-transfer log) show on the desktop it shares.
    if (ui::X11Backend::Open(display_name)) {
      ui::SetBackendFactory(ui::X11Backend::Factory(display_name));
      ui::SetControlClipboardFactory([display_name] { return ui::CreateX11Clipboard(display_name); });
    }
    backends.open_capture = [display_name] { return platform::CreateX11ScreenCapture(display_name); };
    backends.open_duplication = [display_name] { return platform::CreateX11DesktopDuplication(display_name); };
    backends.open_cursor_watch = [display_name] { return platform::CreateX11CursorWatch(display_name); };
    backends.make_capture_device = gpu::MakeCaptureDevice;
    // Quick Sync where the machine has an Intel GPU: each encoder duplicates the screen itself.
    backends.hardware = &gpu::DXGIHardwareInfo::GetInstance();
    backends.encoders = host::CreateVendorEncoderFactory([display_name] {
      host::IntelEncoderDeps d;
      d.mfx = host::SystemMfxSessionDeps();
      d.open_duplication = [display_name] { return platform::CreateX11DesktopDuplication(display_name); };
      d.capture.make_device = gpu::MakeCaptureDevice;
      d.make_compute_device = gpu::MakeGlDevice;
      if (host::CurrentEdition().older_release) host::older::UseOlderIntelCapture(d);
      return d;
    }, [display_name] {
      // NVENC where the driver's encode library is installed (the default loader finds it).
      host::NvencEncoderDeps d;
      d.open_duplication = [display_name] { return platform::CreateX11DesktopDuplication(display_name); };
      d.capture.make_device = gpu::MakeCaptureDevice;
      return d;
    }, [display_name] {
      // AMF where AMD's runtime is installed; the duplication opens only when the encoder is set up.
      host::AmfEncoderDeps d;
      d.open_duplication = [display_name] { return platform::CreateX11DesktopDuplication(display_name); };
      d.capture.make_device = gpu::MakeCaptureDevice;
      return d;
    });
    host::MagnifierCapture::GetInstance().SetBackendFactory(
        [display_name] { return platform::CreateX11ExclusionCapture(display_name); });
    backends.open_input = [display_name]() -> std::unique_ptr<platform::input::InputInjector> {
      return platform::input::X11Input::Open(display_name);
    };
    backends.make_pen = platform::input::SystemPenFactory(display_name);
    backends.open_foreground = [display_name]() -> std::unique_ptr<platform::input::ForegroundProbe> {
      return platform::input::X11ForegroundProbe::Open(display_name);
    };
    backends.make_automation = [](platform::input::ForegroundProbe* probe) {
      return platform::automation::AtspiAutomationFactory(
          [probe]() -> std::optional<platform::automation::ForegroundWindow> {
            auto app = probe->Foreground();
            if (!app) return std::nullopt;
            return platform::automation::ForegroundWindow{app->pid, app->title};
          });
    };
  }
  // vhci-hcd where the kernel has it; the test setting [Test] UsbFakeVhci=1 plugs devices into the
  // in-memory controller instead.
  std::string settings_path, print_folder;
  base::GetIniAndPrintPaths(base::GetExeDirectory(), host::CurrentEdition().path_file, settings_path, print_folder);
  if (base::ReadIniString(settings_path, "Test", "UsbFakeVhci", "", 8) == "1") {
    // It plays every kind of URB against the scripted device the viewer exports, and logs the
    // outcome for the whole-session test.
    auto vhci = std::make_shared<platform::usb::FakeVhciController>();
    vhci->SetScriptMaker([](std::span<const uint8_t> record) {
      constexpr size_t kDevidAt = 4, kDeviceDescriptorAt = 266;
      if (record.size() < kDeviceDescriptorAt + 18) return std::vector<platform::usb::FakeVhciController::Step>{};
      return platform::usb::EveryKindOfUrb(base::ReadLE32(&record[kDevidAt]),
                                           base::ReadLE16(&record[kDeviceDescriptorAt + 8]),
                                           base::ReadLE16(&record[kDeviceDescriptorAt + 10]));
    });
    vhci->SetScriptReport([](int port, const std::vector<uint8_t>& record, size_t steps, const std::string& mismatches) {
      std::string hex;
      static constexpr char kDigits[] = "0123456789abcdef";
      for (uint8_t b : record) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
      }
      WriteLog(0, "FAKE VHCI : port %d plug-in record of %zu bytes: %s", port, record.size(), hex.c_str());
      WriteLog(0, "FAKE VHCI : port %d played %zu URBs: %s", port, steps,
               mismatches.empty() ? "every reply matched" : mismatches.c_str());
    });
    backends.vhci = std::move(vhci);
    auto store = std::make_shared<platform::usb::FakeDriverStore>();
    store->SetDeviceExists(true);
    backends.driver_store = store;
  } else {
    backends.vhci = platform::usb::MakeSysfsVhciController();
    backends.driver_store = platform::usb::MakeLinuxDriverStore();
  }
  // The system sound comes from the user's sound server (PULSE_SERVER names another).
  backends.open_audio = [] { return platform::audio::CreatePulseAudioSystem("ZovizuvoDesktop"); };
  const int code = host::RunHostProgram(line, backends);
  host::MagnifierCapture::GetInstance().Uninitialize();
  base::ProcessExit::Exit(code);
}
