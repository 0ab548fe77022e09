#include "viewer/video/sdl_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace viewer {
namespace {

bool SdlMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libSDL-1.2") != std::string::npos) return true;
  return false;
}

// 0 when SDL is not loaded before the first use and is loaded whole by it; else which check failed.
int FirstUse() {
  if (SdlMapped()) return 2;
  std::string why;
  const SdlFunctions* sdl = Sdl(&why);
  if (!sdl) return 3;
  if (!SdlMapped()) return 4;
  const void* fs[] = {reinterpret_cast<const void*>(sdl->Init),      reinterpret_cast<const void*>(sdl->WasInit),
                      reinterpret_cast<const void*>(sdl->GetError),  reinterpret_cast<const void*>(sdl->AudioInit),
                      reinterpret_cast<const void*>(sdl->AudioQuit), reinterpret_cast<const void*>(sdl->OpenAudio),
                      reinterpret_cast<const void*>(sdl->PauseAudio),
                      reinterpret_cast<const void*>(sdl->GetAudioStatus),
                      reinterpret_cast<const void*>(sdl->WaitEvent), reinterpret_cast<const void*>(sdl->PushEvent),
                      reinterpret_cast<const void*>(sdl->AddTimer)};
  for (const void* f : fs)
    if (!f) return 5;
  // Nothing started yet: SDL answers as itself.
  if (sdl->WasInit(SDL_INIT_AUDIO) != 0 || sdl->GetAudioStatus() != SDL_AUDIO_STOPPED) return 6;
  return Sdl() == sdl ? 0 : 7;
}

// In a fresh process (the test binary started again), as the viewer starts.
TEST(SdlLibraryTest, OpenedOnlyAtTheFirstUseAndThenWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(FirstUse()), testing::ExitedWithCode(0), "");
}

TEST(SdlLibraryTest, AMissingLibraryOrFunctionIsNamed) {
  struct Case {
    const char* file;
    const char* said;
  } cases[] = {
      {"libSDL-zv-missing.so.0", "libSDL-zv-missing.so.0 cannot be loaded"},
      {"libz.so.1", "libz.so.1 has no function SDL_Init"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    platform::LazyLibrary lib(c.file);
    SdlFunctions f;
    std::string why;
    EXPECT_FALSE(BindSdl(lib, f, &why));
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace viewer
