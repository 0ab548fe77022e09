#include "viewer/video/sdl_library.h"

namespace viewer {

bool BindSdl(platform::LazyLibrary& lib, SdlFunctions& f, std::string* why) {
#define ZV_BIND(name) lib.Bind("SDL_" #name, f.name)
  const bool ok = lib.Load() && ZV_BIND(Init) && ZV_BIND(WasInit) && ZV_BIND(GetError) && ZV_BIND(AudioInit) &&
                  ZV_BIND(AudioQuit) && ZV_BIND(OpenAudio) && ZV_BIND(PauseAudio) && ZV_BIND(LockAudio) && ZV_BIND(UnlockAudio) && ZV_BIND(GetAudioStatus) &&
                  ZV_BIND(WaitEvent) && ZV_BIND(PushEvent) && ZV_BIND(AddTimer);
#undef ZV_BIND
  if (!ok && why) *why = lib.error();
  return ok;
}

const SdlFunctions* Sdl(std::string* why) {
  struct Bound {
    platform::LazyLibrary lib{kSdlLibrary};
    SdlFunctions f;
    std::string error;
    bool ok = false;
  };
  static Bound* const bound = [] {
    auto* b = new Bound;  // never freed: SDL's threads may call back until the process ends
    b->ok = BindSdl(b->lib, b->f, &b->error);
    return b;
  }();
  if (!bound->ok && why) *why = bound->error;
  return bound->ok ? &bound->f : nullptr;
}

}  // namespace viewer
