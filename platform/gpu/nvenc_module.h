#pragma once
// The NVIDIA encode API (NVENC) as the host reaches it: the driver's encode library loaded at run
// time, its two exported entry points looked up by name, and the function table they fill. The
// structures, GUIDs and statuses come from Debian's NVENC headers; the host speaks API 8.1, so every
// version word is computed for 8.1 rather than for the headers' own release.
#include <ffnvcodec/nvEncodeAPI.h>

#include <cstdint>
#include <memory>

namespace gpu {

constexpr uint32_t kNvencApiMajor = 8;
constexpr uint32_t kNvencApiMinor = 1;
// What NvEncodeAPIGetMaxSupportedVersion answers for 8.1: major × 16 + minor.
constexpr uint32_t kNvencMaxVersionWord = kNvencApiMajor * 16 + kNvencApiMinor;  // 129
constexpr uint32_t kNvencApiVersion = kNvencApiMajor | (kNvencApiMinor << 24);
// A structure's version word for 8.1 from the headers' word: the same structure revision and flags,
// with the API release in the low byte replaced (the minor release, bit 24, is 1 in both).
constexpr uint32_t NvencVersion81(uint32_t header_word) { return (header_word & ~0xFFu) | kNvencApiMajor; }

using NvencGetMaxSupportedVersionFn = NVENCSTATUS (*)(uint32_t* version);
using NvencCreateInstanceFn = NVENCSTATUS (*)(NV_ENCODE_API_FUNCTION_LIST* list);

// A loaded encode library; the handle is freed when the object goes.
class NvencModule {
 public:
  virtual ~NvencModule() = default;
  // An exported function by name, or null.
  virtual void* Find(const char* name) = 0;
};

// The driver's "libnvidia-encode.so.1"; null when it is not installed.
std::unique_ptr<NvencModule> LoadSystemNvencModule();

}  // namespace gpu
