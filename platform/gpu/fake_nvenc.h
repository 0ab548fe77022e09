#pragma once
// A scripted NVIDIA encode library for tests: a module with the two entry points and a function
// table whose calls answer the statuses a test queued and otherwise behave as a working driver.
// Each picture is encoded from the registered NV12 texture by the stand-in encoder (libx264 or
// libx265 through libavcodec), configured from what the session was initialised with, so the
// bitstreams are real. One instance at a time per process (the table finds it through a global).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/nvenc_module.h"

namespace gpu {

class FakeNvenc {
 public:
  enum class Fn {
    kGetMaxVersion, kCreateInstance, kOpenSession, kGetPresetConfig, kInitialize, kCreateBitstream,
    kRegisterResource, kMapInput, kEncodePicture, kLockBitstream, kUnlockBitstream, kUnmapInput,
    kReconfigure, kUnregisterResource, kDestroyBitstream, kDestroyEncoder, kCount
  };

  FakeNvenc();
  ~FakeNvenc();  // lets a hung tear-down return first
  FakeNvenc(const FakeNvenc&) = delete;
  FakeNvenc& operator=(const FakeNvenc&) = delete;

  // A module as the loader returns it; each is independent of the others. `missing` names an entry
  // point the module lacks.
  std::unique_ptr<NvencModule> Module(const char* missing = nullptr);

  void SetMaxVersion(uint32_t word);
  // The next calls of `fn` answer these statuses, in order, before behaving normally.
  void Script(Fn fn, std::vector<NVENCSTATUS> statuses);
  // nvEncInitializeEncoder refuses sessions of this codec (NV_ENC_ERR_UNSUPPORTED_PARAM).
  void RefuseCodec(const GUID& codec);
  // nvEncDestroyEncoder waits until Release (or destruction): a driver hung in the tear-down.
  void SetDestroyHangs(bool hangs);
  void Release();

  int Calls(Fn fn) const;
  int OpenSessions() const;
  // The parameters and configuration of the last successful nvEncInitializeEncoder.
  NV_ENC_INITIALIZE_PARAMS LastInitialize() const;
  NV_ENC_CONFIG LastConfig() const;
  uint32_t LastOpenApiVersion() const;
  NV_ENC_DEVICE_TYPE LastDeviceType() const;
  // Per picture encoded: whether the driver made it an IDR.
  std::vector<bool> PictureIdr() const;
  // The version words every call carried (structures of the last call of each kind).
  uint32_t LastVersion(Fn fn) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace gpu
