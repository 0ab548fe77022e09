#pragma once
// The connection thread's rules between attempts, the reconnection counter the host is told, and the
// notice that ends the sound player.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace viewer {

// What the connection thread does after a failed attempt: try again, restart through a forced
// reconnect (a second loss arrived during the reconnection), or give up and end the viewer.
enum class AttemptStep { kRetry, kForceReconnect, kExit };
AttemptStep DecideAfterFailedAttempt(int attempt, bool force_required, int32_t forced_reconnects);
// The pause between attempts: longer once the session has shown video.
int64_t RetryWaitMs(bool first_frame_received);

// The reconnection counter runs 1 to 9 and wraps to 1; newer Windows hosts are told it, others "1".
int32_t NextReconnectionCounter(int32_t counter);
std::string ReconnectionCountText(int32_t host_os, int32_t host_version_number, int32_t counter);

// The 1,288-byte record of the shutdown notice to the sound player.
inline constexpr size_t kSoundPlayerRecordSize = 1288;
inline constexpr uint32_t kSoundPlayerShutdown = 10010;
std::array<uint8_t, kSoundPlayerRecordSize> MakeSoundPlayerShutdownRecord();

}  // namespace viewer
