#pragma once
// The host's own helpers: the blank-host-screen helper (started anew on each request, its earlier
// copies ended first) and the drag-and-drop launcher (once per host process, from the folder the
// path file names). Both get the host's process id as their one argument and are started from
// absolute paths with argument vectors. Also the two senders that pass host file paths to the viewer
// over the main peer-to-peer channel: a file copied on the host (36) and a drag that starts there (120).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"

#include "common/protocol/records.h"
#include "host/app/edition_policy.h"

namespace host {

inline constexpr const char* kBlankScreenHelper = "ZovizuvoBHS.exe";
inline constexpr const char* kDnDLauncherProgram = "ZovizuvoDnDLauncher.exe";
inline constexpr uint8_t kCopiedPathNotice = 77;  // 'M', to the service
inline constexpr uint8_t kCopiedPathMessage = 36;  // '$'
inline constexpr uint8_t kDragPathMessage = 120;   // 'x'
// The longest drag path passed on, in UTF-8 bytes.
inline constexpr size_t kDragPathMax = 307'100;

// Ends every running copy of `name` that this host started; whether any was ended. Copies of the same
// name that other programs started are left alone.
bool KillProcessByName(const std::string& name);
bool LaunchBlankHostScreenHelper(const std::string& program_dir);
// `folder` is the launcher's folder with its trailing separator; it must be absolute.
bool LaunchDnDLauncher(const std::string& folder);
// The launcher thread's launch step: [Path] DnDAppPath of the path file beside the program.
void LaunchDnDLauncherFromPathFile(const std::string& program_dir, std::string_view path_file);
// The printer server under the program folder (the launcher thread starts it once per process); it is
// reaped when it ends and never ended by us. Whether it started.
bool LaunchRemotePrinterServer(const std::string& program_dir, std::string_view relative_path);
// The launcher thread's steps for the program's edition: the drag-and-drop launcher, then the printer
// server where the edition has one.
void LaunchDnDConsoleExe(const std::string& program_dir, const EditionPolicy& edition);

// The desktop helpers beside the session: the appearance change, and 100 ms after its start the
// drag-and-drop console launch. The caller joins both threads.
struct DesktopHelperThreads {
  std::thread appearance;
  std::thread dnd_launch;
};
DesktopHelperThreads StartDesktopHelperThreads(std::function<void()> appearance, std::function<void()> dnd_launch,
                                               base::Clock& clock);

// The main peer-to-peer channel toward the viewer, as these senders need it.
class IViewerP2PRoute {
 public:
  virtual ~IViewerP2PRoute() = default;
  virtual bool IsMainChannelActive() = 0;
  // One whole message: the type byte and its body.
  virtual bool WriteMessage(uint8_t type, protocol::ByteView body) = 0;
};

// The body of 36 and 120: the length as a 4-byte little-endian integer, then the bytes.
std::vector<uint8_t> PathMessageBody(std::string_view text);

// A file copied on the host ([General Settings] H2VCopiedFilePath). The path goes as read.
void SendH2VCopiedFilePath(const std::string& settings_path, int viewer_type, IViewerP2PRoute& route,
                           const std::function<void(uint8_t)>& send_service_byte);
// A drag that starts on the host ([DragAndDrop] DragPath of HostDesc.ini, UTF-16).
void SendDragPathToViewer(const std::string& host_desc_ini_path, int viewer_type, IViewerP2PRoute& route);

}  // namespace host
