#pragma once
// AMD's Advanced Media Framework (AMF) as the host uses it: the factory, context, component,
// surface, plane and buffer, and their properties, in the product's own small interfaces. The
// runtime is "libamfrt64.so.1", loaded at run time; Debian ships no AMF headers. Tests drive the
// same interfaces with a scripted runtime.
#include <cstdint>
#include <memory>
#include <string>

namespace gpu {

// AMF results (AMF 1.4.18 numbering).
using AmfResult = int;
inline constexpr AmfResult kAmfOk = 0;
inline constexpr AmfResult kAmfFail = 1;
inline constexpr AmfResult kAmfNotSupported = 10;
inline constexpr AmfResult kAmfNoDevice = 17;
inline constexpr AmfResult kAmfEof = 23;
inline constexpr AmfResult kAmfRepeat = 24;  // no output yet
inline constexpr AmfResult kAmfInputFull = 25;

inline constexpr int kAmfMemoryHost = 1;
inline constexpr int kAmfSurfaceNv12 = 1;

struct AmfVariant {
  enum class Type { kInt64, kSize, kRate } type = Type::kInt64;
  int64_t value = 0;
  int32_t width = 0, height = 0;  // kSize
  uint32_t num = 0, den = 0;      // kRate
  static AmfVariant Int(int64_t v) { return {Type::kInt64, v, 0, 0, 0, 0}; }
  static AmfVariant Size(int32_t w, int32_t h) { return {Type::kSize, 0, w, h, 0, 0}; }
  static AmfVariant Rate(uint32_t n, uint32_t d) { return {Type::kRate, 0, 0, 0, n, d}; }
};

struct AmfPlane {
  uint8_t* data = nullptr;
  int pitch = 0;  // bytes between rows
  int width = 0, height = 0;
};

class AmfSurface {
 public:
  virtual ~AmfSurface() = default;
  // Plane 0 luma, plane 1 interleaved chroma; null past the last plane.
  virtual AmfPlane* GetPlaneAt(int index) = 0;
  virtual void SetPts(int64_t pts) = 0;
  virtual AmfResult SetProperty(const std::string& name, const AmfVariant& value) = 0;
};

class AmfBuffer {
 public:
  virtual ~AmfBuffer() = default;
  virtual size_t GetSize() const = 0;
  virtual const uint8_t* GetNative() const = 0;
  virtual int64_t GetPts() const = 0;
};

class AmfComponent {
 public:
  virtual ~AmfComponent() = default;
  virtual AmfResult SetProperty(const std::string& name, const AmfVariant& value) = 0;
  virtual AmfResult Init(int format, int width, int height) = 0;
  virtual AmfResult SubmitInput(std::shared_ptr<AmfSurface> surface) = 0;
  // kAmfOk with a buffer, kAmfRepeat while the picture is not done, kAmfEof after the last.
  virtual AmfResult QueryOutput(std::shared_ptr<AmfBuffer>* out) = 0;
  virtual AmfResult Terminate() = 0;
};

class AmfContext {
 public:
  virtual ~AmfContext() = default;
  virtual AmfResult AllocSurface(int memory_type, int format, int width, int height,
                                 std::shared_ptr<AmfSurface>* out) = 0;
  virtual AmfResult Terminate() = 0;
};

class AmfFactory {
 public:
  virtual ~AmfFactory() = default;
  virtual AmfResult CreateContext(std::shared_ptr<AmfContext>* out) = 0;
  virtual AmfResult CreateComponent(AmfContext& context, const std::string& id, std::shared_ptr<AmfComponent>* out) = 0;
};

// The runtime with its use count, as AMD's factory helper keeps it: each Init adds a use, each
// Terminate takes one, and the library goes with the last.
class AmfRuntime {
 public:
  virtual ~AmfRuntime() = default;
  virtual AmfResult Init() = 0;
  virtual void Terminate() = 0;
  virtual AmfFactory* GetFactory() = 0;
};

// The system's runtime: Init fails (logged) when "libamfrt64.so.1" cannot be loaded.
std::unique_ptr<AmfRuntime> CreateSystemAmfRuntime();

}  // namespace gpu
