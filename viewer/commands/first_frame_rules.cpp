#include "viewer/commands/first_frame_rules.h"

namespace viewer {

namespace {
constexpr int32_t kAndroidHost = 4, kFirstSoundBuild = 119, kFirstSoundVersion = 29;
constexpr int32_t kMaxVersion = 100000;  // beyond any real version; keeps the sum from overflowing
}  // namespace

int32_t AndroidVersionNumber(const std::string& os_detail) {
  int32_t n = 0;
  for (char c : os_detail) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > kMaxVersion) return kMaxVersion;
  }
  return n;
}

bool AndroidSoundRestricted(int32_t host_os, int32_t host_build, const std::string& os_detail) {
  return host_os == kAndroidHost && (host_build < kFirstSoundBuild || AndroidVersionNumber(os_detail) < kFirstSoundVersion);
}

bool ScheduledDefaultsApply(bool scheduler_host, bool concurrent_access, bool first_frame_ever_received,
                            bool blank_enforced, bool block_enforced) {
  return scheduler_host && !concurrent_access && !first_frame_ever_received && !blank_enforced && !block_enforced;
}

}  // namespace viewer
