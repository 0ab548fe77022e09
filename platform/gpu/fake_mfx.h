#pragma once
// A scripted Media SDK for tests: the same function table as the dispatcher, where each function
// answers the statuses a test queued for it and otherwise behaves as a working hardware session,
// encoding each submitted surface with the stand-in encoder so the bitstreams are real. Its
// video-processing stage copies the picture (every filter off, no scaling); its decoder decodes
// with FFmpeg into the session's surfaces, one complete frame per call.
// One instance at a time per process (the table's functions find it through a global).
#include <mfx/mfxvideo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gpu/mfx_library.h"
#include "platform/gpu/surface_backend.h"

namespace gpu {

// A device handle for sessions on the scripted runtime: any non-null pointer does.
class FakeVaDisplay final : public VaDisplay {
 public:
  void* handle() const override { return const_cast<int*>(&token_); }
  std::string description() const override { return "Intel iHD driver for Intel(R) Gen Graphics - fake"; }

 private:
  int token_ = 1;
};

class FakeMfx {
 public:
  enum class Fn {
    kInit, kQueryIMPL, kClose, kSetHandle, kSetFrameAllocator, kSync, kEncodeQueryIOSurf, kEncodeInit,
    kEncodeReset, kEncodeClose, kEncodeGetVideoParam, kEncodeFrame, kVppQueryIOSurf, kVppInit, kVppClose, kVppRun,
    kQueryVersion, kDecodeHeader, kDecodeQueryIOSurf, kDecodeInit, kDecodeClose, kDecodeFrame,
    kEncodeDrain,  // EncodeFrameAsync without a surface; counted among kEncodeFrame calls as well
    kCount
  };

  FakeMfx();
  ~FakeMfx();  // lets every blocked call return first
  FakeMfx(const FakeMfx&) = delete;
  FakeMfx& operator=(const FakeMfx&) = delete;

  const MfxFunctions* table() const;

  // The next calls of `fn` answer these statuses, in order, before behaving normally. A positive
  // status from EncodeFrameAsync comes without a sync point (the device is busy).
  void Script(Fn fn, std::vector<mfxStatus> statuses);
  // MFXInit waits until Release (or destruction): a dispatcher that never answers.
  void SetInitNeverAnswers(bool never);
  void Release();
  // What MFXQueryIMPL reports.
  void SetImplementation(mfxIMPL impl);
  // The decoder writes video-memory surfaces as hardware does: into the texture the allocator's
  // GetHDL names, through `backend`, never through Lock. Null: through Lock.
  void DecodeIntoTextures(SurfaceBackend* backend);

  int Calls(Fn fn) const;
  // FrameType of every EncodeFrameAsync that carried a picture (0 without a control).
  std::vector<uint16_t> SubmittedFrameTypes() const;
  mfxVideoParam LastEncodeInit() const;
  mfxVideoParam LastEncodeReset() const;
  // The video-processing stage's last Init (its extension list is not kept: see VppDoNotUse).
  mfxVideoParam LastVppInit() const;
  // The algorithms that Init's do-not-use buffer switched off, and that buffer's BufferSz.
  std::vector<uint32_t> VppDoNotUse(uint32_t* buffer_size) const;
  // Pictures the stage copied.
  int VppFrames() const;
  mfxVideoParam LastDecodeInit() const;
  // Pictures the decoder wrote into surfaces.
  int DecodedFrames() const;
  // Bitstream bytes the decoder consumed.
  int64_t DecodedBytes() const;
  mfxHandleType LastHandleType() const;
  mfxIMPL LastInitImplementation() const;
  int OpenSessions() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace gpu
