#include "viewer/input/usb/usb_folder.h"

#include <sys/utsname.h>

namespace viewer::usb {

std::string NativeArchitectureName(const std::string& machine, bool process_is_64_bit) {
  if (machine == "x86_64" || machine == "amd64") return process_is_64_bit ? "x64 (AMD64)" : "x86 (32-bit) running on x64 (WOW64)";
  if (machine == "aarch64" || machine == "arm64") return "ARM64";
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return "x86 (32-bit)";
  if (machine.rfind("arm", 0) == 0) return "ARM (32-bit)";
  if (machine == "ia64") return "Itanium-based";
  return "Unknown architecture";
}

std::string GetNativeArchitectureName() {
  utsname u{};
  if (::uname(&u) != 0) return "Unknown architecture";
  return NativeArchitectureName(u.machine, sizeof(void*) == 8);
}

std::string UsbFolder(const std::string& exe_folder, const std::string& architecture) {
  return exe_folder + (architecture == "ARM64" ? "/ZovizuvoUSB_ARM64" : "/ZovizuvoUSB");
}

}  // namespace viewer::usb
