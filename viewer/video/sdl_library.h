#pragma once
// SDL 1.2 for the sound player, opened when the first player starts: a session that plays no sound
// never loads it, nor the ALSA, terminal and PulseAudio simple-API libraries it pulls in (about 1.4 MB resident).
#include <SDL.h>

#include <string>

#include "platform/library/lazy_library.h"

namespace viewer {

struct SdlFunctions {
  decltype(&::SDL_Init) Init = nullptr;
  decltype(&::SDL_WasInit) WasInit = nullptr;
  decltype(&::SDL_GetError) GetError = nullptr;
  decltype(&::SDL_AudioInit) AudioInit = nullptr;
  decltype(&::SDL_AudioQuit) AudioQuit = nullptr;
  decltype(&::SDL_OpenAudio) OpenAudio = nullptr;
  decltype(&::SDL_PauseAudio) PauseAudio = nullptr;
  decltype(&::SDL_LockAudio) LockAudio = nullptr;
  decltype(&::SDL_UnlockAudio) UnlockAudio = nullptr;
  decltype(&::SDL_GetAudioStatus) GetAudioStatus = nullptr;
  decltype(&::SDL_WaitEvent) WaitEvent = nullptr;
  decltype(&::SDL_PushEvent) PushEvent = nullptr;
  decltype(&::SDL_AddTimer) AddTimer = nullptr;
};

inline constexpr char kSdlLibrary[] = "libSDL-1.2.so.0";

// Opens `lib` and binds every function; false with `why` (naming the library, or the function it
// lacks) when something is missing.
bool BindSdl(platform::LazyLibrary& lib, SdlFunctions& out, std::string* why);

// The process's SDL, opened at the first call; null with `why` set when it cannot be had.
const SdlFunctions* Sdl(std::string* why = nullptr);

}  // namespace viewer
