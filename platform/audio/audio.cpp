#include "platform/audio/audio.h"

#include <atomic>

namespace platform::audio {

namespace {
std::atomic<AudioSystem*> g_system{nullptr};
}

AudioSystem* GetAudioSystem() { return g_system.load(); }
void SetAudioSystem(AudioSystem* system) { g_system.store(system); }

}  // namespace platform::audio
