#pragma once
// What the session tells others about the local computer and the connection: the Windows version
// codes the viewer announces, the processor architecture's name, the local address, the keyboard
// input mode the host can take and which viewer id is sent. Decisions are pure functions of their
// inputs; the live answers come from the Windows 10 identity the viewer announces wherever it runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// The version record a Windows viewer reads about itself.
struct WindowsVersionInfo {
  int platform_id = 2;   // 2: the NT family
  int product_type = 1;  // 1 workstation, 2 domain controller, 3 server
  int major = 10, minor = 0, build = 19045;
};
// The viewer's own: Windows 10.0 on a workstation.
WindowsVersionInfo AnnouncedWindowsVersion();

// The version code (frame drawing waits per frame at 4) and whether the system is a server; a failed
// query (nothing) is code 0.
int32_t GetLocalWindowsVersion(const std::optional<WindowsVersionInfo>& info, bool* server);
// 7, 8, 8.1, 10 or 11; other versions, or none, leave `stored` as it was.
double GetOSVersionNumber(const std::optional<WindowsVersionInfo>& info, double stored);

// Names of the native machine (IMAGE_FILE_MACHINE_*) and of the processor architecture
// (PROCESSOR_ARCHITECTURE_*).
std::string NativeMachineName(uint16_t machine);
std::string ProcessorArchitectureName(uint16_t architecture);
// The first source that answers wins: the native machine, a 32-bit process on a 64-bit system, the
// system's processor architecture.
std::string ProcessorArchitectureText(std::optional<uint16_t> native_machine, bool wow64, uint16_t architecture);
// The machine uname reports, as the native machine code (0 when unknown).
uint16_t MachineFromUname(const std::string& machine);
std::string GetProcessorArchitecture();

// The computer name's addresses in resolver order: the last wins; a text over 20 characters is
// dropped; no resolution leaves `previous`.
std::string PickLocalAddress(const std::optional<std::vector<std::string>>& resolved, const std::string& previous);
// The computer's own IPv4 addresses (loopback aside): `ip` becomes the last, or empty when that is
// over 20 characters; none leaves `ip` as it was.
void GetLocalComputerIP(std::string& ip);


// "0", "1" or "2". Host OS codes: 1 Windows, 2 Mac, 4 Android, 6 Linux.
std::string GetUnicodeInputMode(int32_t host_os, int32_t build, int32_t windows_major, int32_t windows_minor, bool instant);

// The [General Settings] key that holds the viewer id sent for this host: "ID" or "TEMP_ID".
std::string ViewerIdKey(int32_t host_os, int32_t build, bool web_launch, bool first_frame_ever_received);

// Free megabytes on the folder's volume, counting blocks reserved for the administrator too; 0 when
// the volume cannot tell.
uint64_t GetDiskFreeMB(const std::string& folder);

// [Path] path of Path.ini beside the program, followed directly by "HostDesc.ini"; empty when the
// program's path has no folder. `read_path` reads the [Path] path of a Path.ini file.
std::string GetHostDescIniPath(const std::string& program_path,
                            const std::function<std::string(const std::string& path_ini)>& read_path);

// The frame window's title: the description, " - " and the product's name.
std::string GetWindowTitleText(const std::string& host_desc);

// The launcher's new name for the host as the windows show it: at most 63 UTF-16 units, never half a
// surrogate pair, and no control characters (a name is one line).
inline constexpr size_t kMaxRenamedHostDesc = 63;
std::u16string RenamedHostDesc(std::u16string_view stored);

}  // namespace viewer
