#pragma once
// Where the program keeps its USB name database and driver folders, which depends on the computer's
// native architecture.
#include <string>

namespace viewer::usb {

// The native architecture's name from the kernel's machine text (uname) and the width of this process:
// "x64 (AMD64)", "ARM64", "x86 (32-bit)", "x86 (32-bit) running on x64 (WOW64)", "ARM (32-bit)",
// "Itanium-based" or "Unknown architecture".
std::string NativeArchitectureName(const std::string& machine, bool process_is_64_bit);
// The same for this computer and process.
std::string GetNativeArchitectureName();
// The program folder followed by "/ZovizuvoUSB", or "/ZovizuvoUSB_ARM64" on an ARM64 computer.
std::string UsbFolder(const std::string& exe_folder, const std::string& architecture);

}  // namespace viewer::usb
