#pragma once
// Dialog resources compiled from resource-script text by binutils' windres, for tests that read what
// a language library holds: the bytes of the first dialog in the compiled .res file.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

namespace zvtest {

inline constexpr char kWindres[] = "x86_64-w64-mingw32-windres";

// The style names a script may use (without the system headers, which only a Windows tool chain has).
inline constexpr char kStyleNames[] = R"(#define DS_SETFONT 0x40
#define DS_MODALFRAME 0x80
#define WS_POPUP 0x80000000
#define WS_CAPTION 0x00C00000
#define WS_SYSMENU 0x00080000
#define WS_MINIMIZEBOX 0x00020000
#define WS_VSCROLL 0x00200000
#define WS_TABSTOP 0x00010000
#define WS_EX_TOPMOST 0x8
#define ES_MULTILINE 0x4
#define ES_AUTOVSCROLL 0x40
#define ES_READONLY 0x800
)";

inline std::optional<std::vector<uint8_t>> CompileDialog(const std::string& rc_text) {
  TempDir dir;
  dir.Write("d.rc", kStyleNames + rc_text);
  // The system's C preprocessor: windres would look for the cross compiler's.
  if (RunCommand({kWindres, "--preprocessor=cpp", "--preprocessor-arg=-P", "-c", "65001", "-i", dir.File("d.rc"), "-O",
                  "res", "-o", dir.File("d.res")})
          .exit_code != 0)
    return std::nullopt;
  const std::string res = dir.Read("d.res");
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(res[at]) | static_cast<uint8_t>(res[at + 1]) << 8 |
                                 static_cast<uint8_t>(res[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(res[at + 3])) << 24);
  };
  // Each entry: data size, header size, then the type (0xFFFF and a number for the standard ones).
  for (size_t at = 0; at + 12 <= res.size();) {
    const uint32_t data_size = u32(at), header_size = u32(at + 4);
    if (header_size < 12 || at + header_size + data_size > res.size()) break;
    const bool dialog = static_cast<uint8_t>(res[at + 8]) == 0xFF && static_cast<uint8_t>(res[at + 9]) == 0xFF &&
                        res[at + 10] == 5 && res[at + 11] == 0;
    if (dialog) return std::vector<uint8_t>(res.begin() + at + header_size, res.begin() + at + header_size + data_size);
    at = (at + header_size + data_size + 3) & ~size_t{3};
  }
  return std::nullopt;
}

}  // namespace zvtest
