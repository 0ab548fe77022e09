#include "viewer/commands/viewer_environment.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "base/logger.h"

namespace viewer {

namespace {
constexpr int kHostWindowsOs = 1, kHostMacOs = 2, kHostAndroidOs = 4, kHostLinuxOs = 6;
constexpr size_t kMaxAddressText = 20;
}  // namespace

WindowsVersionInfo AnnouncedWindowsVersion() { return WindowsVersionInfo{}; }

int32_t GetLocalWindowsVersion(const std::optional<WindowsVersionInfo>& info, bool* server) {
  if (server) *server = false;
  if (!info || info->platform_id != 2) return 0;
  const WindowsVersionInfo& v = *info;
  base::WriteLog(1, "ZAV : Desktop :                [%d][%d][%d]", v.product_type, v.major, v.minor);
  if (server && v.product_type != 1) *server = true;
  if (v.major == 6 && v.minor == 1) return 2;
  if (v.major == 6 && v.minor == 0) return 1;
  if (v.major == 6 && v.minor == 2) {
    if (v.product_type == 3 || v.product_type == 2) {
      base::WriteLog(1, "ZAV : Desktop : ZAVVideoEncoding 2 2012 server");
      return 4;
    }
    return 1;
  }
  if (v.major == 5 && v.minor <= 2) return 1;
  return v.major > 4 ? 0 : 3;
}

double GetOSVersionNumber(const std::optional<WindowsVersionInfo>& info, double stored) {
  if (!info) return stored;
  if (info->major == 10 && info->minor == 0) return info->build >= 22000 ? 11 : 10;
  if (info->major == 6) {
    if (info->minor == 1) return 7;
    if (info->minor == 2) return 8;
    if (info->minor == 3) return 8.1;
  }
  return stored;
}

std::string NativeMachineName(uint16_t machine) {
  switch (machine) {
    case 332: return "x86 (32-bit)";
    case 448: return "ARM (32-bit)";
    case 34404: return "x64 (AMD64)";
    case 43620: return "ARM64";
    default: return "Unknown architecture";
  }
}

std::string ProcessorArchitectureName(uint16_t architecture) {
  switch (architecture) {
    case 0: return "x86 (32-bit)";
    case 5: return "ARM (32-bit)";
    case 6: return "Itanium-based";
    case 9: return "x64 (AMD64)";
    case 12: return "ARM64";
    default: return "Unknown architecture";
  }
}

std::string ProcessorArchitectureText(std::optional<uint16_t> native_machine, bool wow64, uint16_t architecture) {
  if (native_machine) return NativeMachineName(*native_machine);
  if (wow64) return "x86 (32-bit) running on x64 (WOW64)";
  return ProcessorArchitectureName(architecture);
}

uint16_t MachineFromUname(const std::string& machine) {
  if (machine == "x86_64" || machine == "amd64") return 34404;
  if (machine == "aarch64" || machine == "arm64") return 43620;
  if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") return 332;
  if (machine.rfind("arm", 0) == 0) return 448;
  return 0;
}

std::string GetProcessorArchitecture() {
  utsname u{};
  if (::uname(&u) != 0) return ProcessorArchitectureText(std::nullopt, false, 0xFFFF);
  return ProcessorArchitectureText(MachineFromUname(u.machine), false, 0xFFFF);
}

std::string PickLocalAddress(const std::optional<std::vector<std::string>>& resolved, const std::string& previous) {
  if (!resolved) return previous;
  std::string ip = previous;
  for (const std::string& a : *resolved) ip = a;
  return ip.size() > kMaxAddressText ? std::string() : ip;
}

void GetLocalComputerIP(std::string& ip) {
  // A Windows computer's own name resolves to the addresses of its interfaces; here the name resolves
  // to a loopback line of /etc/hosts, so the interfaces are read directly, loopback left out as there.
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  std::vector<std::string> addresses;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text)) addresses.push_back(text);
  }
  ::freeifaddrs(list);
  if (addresses.empty()) return;
  ip = PickLocalAddress(addresses, ip);
}

namespace {
std::string HostInputMode(int32_t host_os, int32_t build, bool win7) {
  const bool win = host_os == kHostWindowsOs, mac = host_os == kHostMacOs, linux = host_os == kHostLinuxOs;
  if (mac && build >= 7710) return "2";
  if ((win && build >= 7663 && win7) || (linux && build >= 460)) return "2";
  if (win && build >= 7649 && win7) return "1";
  if ((mac && build >= 7634) || (linux && build >= 440)) return "1";
  if (host_os == kHostAndroidOs && build >= 140) {
    base::WriteLog(1, "Android M2O 2: sending unicode as 2");
    return "2";
  }
  if (host_os == kHostAndroidOs && build >= 100) return "1";
  return "0";
}
}  // namespace

std::string GetUnicodeInputMode(int32_t host_os, int32_t build, int32_t windows_major, int32_t windows_minor, bool instant) {
  const bool win7 = windows_major > 5 && (windows_major != 6 || windows_minor > 0);
  // The host's own mode is worked out (and logged) first; an instant connection then takes its own.
  const std::string mode = HostInputMode(host_os, build, win7);
  if (!instant) return mode;
  const bool win = host_os == kHostWindowsOs, mac = host_os == kHostMacOs, linux = host_os == kHostLinuxOs;
  return (win && build >= 7663 && win7) || (mac && build >= 7710) || (linux && build >= 460) ? "2" : "0";
}

std::string ViewerIdKey(int32_t host_os, int32_t build, bool web_launch, bool first_frame_ever_received) {
  if (host_os != kHostWindowsOs || (build >= 7680 && build <= 7684)) return "ID";
  return web_launch && !first_frame_ever_received ? "ID" : "TEMP_ID";
}

uint64_t GetDiskFreeMB(const std::string& folder) {
  struct statvfs s{};
  if (::statvfs(folder.c_str(), &s) != 0) return 0;
  return (static_cast<uint64_t>(s.f_bfree) * s.f_frsize) >> 20;
}

std::string GetHostDescIniPath(const std::string& program_path,
                            const std::function<std::string(const std::string& path_ini)>& read_path) {
  const size_t slash = program_path.rfind('/');
  if (slash == std::string::npos) return "";
  const std::string path = read_path(program_path.substr(0, slash) + "/Path.ini") + "HostDesc.ini";
  base::WriteLog(1, "file path %s", path.c_str());
  return path;
}

std::string GetWindowTitleText(const std::string& host_desc) { return host_desc + " - Zovizuvo\u2122"; }

std::u16string RenamedHostDesc(std::u16string_view stored) {
  // The name is read into a 64-unit buffer: what lies past it is never seen, controls included.
  if (stored.size() > kMaxRenamedHostDesc) {
    size_t cut = kMaxRenamedHostDesc;
    if (stored[cut - 1] >= 0xD800 && stored[cut - 1] <= 0xDBFF) --cut;  // a lead unit without its trail
    stored = stored.substr(0, cut);
  }
  std::u16string out;
  for (char16_t c : stored) {
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace viewer
