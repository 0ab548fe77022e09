#pragma once
// What the Media SDK's users share on both sides: the status log lines and the search for a free
// surface.
#include <mfx/mfxvideo.h>

#include <string>

namespace gpu {

// The log line of a Media SDK status, as written by PrintMfxStatus.
std::string MfxStatusText(mfxStatus status, const char* file, int line);
void PrintMfxStatus(mfxStatus status, const char* file, int line);

// The first surface not locked by the Media SDK, or MFX_ERR_NOT_FOUND (-9).
int FindFreeSurface(mfxFrameSurface1* const* surfaces, int count);

}  // namespace gpu
