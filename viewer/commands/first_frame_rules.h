#pragma once
// Decisions a connection's first picture takes that depend on values alone.
#include <cstdint>
#include <string>

namespace viewer {

// The decimal number at the start of the host's OS detail text (an Android host's version), 0 when
// it does not start with one.
int32_t AndroidVersionNumber(const std::string& os_detail);

// Android hosts before build 119 or below Android 10 (version 29) cannot play the viewer's sound.
bool AndroidSoundRestricted(int32_t host_os, int32_t host_build, const std::string& os_detail);

// A scheduler host without concurrent access starts its first connection of the process with blank
// host screen and block remote input as the schedule says, unless a deployment fixed either.
bool ScheduledDefaultsApply(bool scheduler_host, bool concurrent_access, bool first_frame_ever_received,
                            bool blank_enforced, bool block_enforced);

}  // namespace viewer
