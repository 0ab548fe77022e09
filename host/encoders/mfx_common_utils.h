#pragma once
// What both Intel encoders share of the Media SDK: opening a session bound to the VA display with our
// frame allocator, the status log lines, and the search for a free surface.
#include <mfx/mfxvideo.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gpu/mfx_frame_allocator.h"
#include "platform/gpu/mfx_library.h"
#include "platform/gpu/mfx_status.h"

namespace host {

// One Media SDK session with the device and allocator it was bound to; closing it releases all three.
struct MfxSessionBundle {
  const gpu::MfxFunctions* mfx = nullptr;
  mfxSession session = nullptr;
  std::unique_ptr<gpu::VaDisplay> device;
  std::unique_ptr<gpu::MfxFrameAllocator> allocator;

  MfxSessionBundle() = default;
  ~MfxSessionBundle() { Close(); }
  MfxSessionBundle(const MfxSessionBundle&) = delete;
  MfxSessionBundle& operator=(const MfxSessionBundle&) = delete;
  void Close();
};

struct MfxSessionDeps {
  const gpu::MfxFunctions* mfx = nullptr;
  std::function<std::unique_ptr<gpu::VaDisplay>()> open_device;
  std::function<std::unique_ptr<gpu::MfxFrameAllocator>(gpu::VaDisplay&)> make_allocator;
};

// Opens the session (hardware implementations go through VA-API), and, when `with_allocator`, binds
// the VA display as its device handle and installs the allocator. Negative statuses are logged
// through PrintMfxStatus as the session unit's own.
mfxStatus InitializeMediaSession(const MfxSessionDeps& deps, mfxIMPL impl, mfxVersion version, bool with_allocator,
                                 MfxSessionBundle& out);

// The encoder's own start: EncodeInit (partial acceleration counts as success, its status logged as
// "<init_log_prefix>Enc Init Status N"), then a bitstream as large as the encoder asks for, set up
// under `bitstream_mutex`. Negative statuses are logged through PrintMfxStatus with `source_file`.
struct EncodeBitstream {
  mfxBitstream& bitstream;
  std::vector<uint8_t>& bytes;
  std::mutex& mutex;
};
mfxStatus InitEncoderAndBitstream(MfxSessionBundle& session, mfxVideoParam& params, const char* init_log_prefix,
                                  EncodeBitstream out, const char* source_file);

using gpu::FindFreeSurface;
using gpu::MfxStatusText;
using gpu::PrintMfxStatus;

}  // namespace host
