#include "platform/gpu/mfx_status.h"

#include <cstdio>

#include "base/logger.h"

namespace gpu {

std::string MfxStatusText(mfxStatus status, const char* file, int line) {
  static const char* const kTexts[] = {
      "\n Unknown error: %s %d\n",
      "\n Null pointer.  Check filename/path + permissions? %s %d\n",
      "\n Unsupported feature/library load error. %s %d\n",
      "\n Could not allocate memory. %s %d\n",
      "\n Insufficient IO buffers. %s %d\n",
      "\n Invalid handle. %s %d\n",
      "\n Memory lock failure. %s %d\n",
      "\n Function called before initialization. %s %d\n",
      "\n Specified object not found. %s %d\n",
      "\n More input data expected. %s %d\n",
      "\n More output surfaces expected. %s %d\n",
      "\n Operation aborted. %s %d\n",
      "\n HW device lost. %s %d\n",
      "\n Incompatible video parameters. %s %d\n",
      "\n Invalid video parameters. %s %d\n",
      "\n Undefined behavior. %s %d\n",
      "\n Device operation failure. %s %d\n",
      "\n More bitstream data expected. %s %d\n",
      "\n Incompatible audio parameters. %s %d\n",
      "\n Invalid audio parameters. %s %d\n",
  };
  char buf[512];
  if (status == MFX_ERR_NONE) {
    snprintf(buf, sizeof(buf), "\n No error.\n");
  } else if (status <= -1 && status >= -20) {
    snprintf(buf, sizeof(buf), kTexts[-status - 1], file, line);
  } else {
    snprintf(buf, sizeof(buf), "\nError code %d,\t%s\t%d\n\n", static_cast<int>(status), file, line);
  }
  return buf;
}

void PrintMfxStatus(mfxStatus status, const char* file, int line) {
  WriteLog(0, "%s", MfxStatusText(status, file, line).c_str());
}

int FindFreeSurface(mfxFrameSurface1* const* surfaces, int count) {
  if (!surfaces) return MFX_ERR_NOT_FOUND;
  for (int i = 0; i < count; ++i) {
    if (surfaces[i] && surfaces[i]->Data.Locked == 0) return i;
  }
  return MFX_ERR_NOT_FOUND;
}

}  // namespace gpu
