#pragma once
// The connection's quality number ('0' worst to '6' best), estimated from how long each video frame
// or player packet took to arrive, and the changes reported to the host.
#include <optional>

#include "common/protocol/peer_identity.h"

namespace viewer {

char QualityForRate(double bytes_per_second);

// kPlayerPacket: message 63 on the websocket (moves the player's pacing); kLanPlayerPacket and
// kP2PPlayerPacket: message 63 on the LAN socket and the peer-to-peer channel (quality messages).
enum class QualityRow { kWebSocketVideo, kLanVideo, kP2PVideo, kPlayerPacket, kLanPlayerPacket, kP2PPlayerPacket };

struct QualityChange {
  enum class Via { kQualityMessage, kP2P, kPlayerTimestamp };
  char quality = '6';
  Via via = Via::kQualityMessage;
  int player_timestamp = 0;  // 30 slower, 10 faster (kPlayerTimestamp only)
};

class QualityEstimator {
 public:
  static constexpr int kMaxAdjustments = 20;

  explicit QualityEstimator(char initial = '6') : quality_(initial) {}
  // One frame of `size` bytes read in `read_ms` milliseconds, `rtt_s` seconds after its type byte.
  // Returns the change to report, if any.
  std::optional<QualityChange> OnFrame(QualityRow row, double size, double read_ms, double rtt_s,
                                       const protocol::HostIdentity& host);

  char quality() const { return quality_; }
  bool estimated() const { return estimated_; }
  int adjustments() const { return adjustments_; }
  int trend() const { return trend_; }
  double best_mbps() const { return best_mbps_; }

 private:
  std::optional<QualityChange> First(QualityRow row, double bytes_per_second, double mbps, double rtt_s,
                                     const protocol::HostIdentity& host);
  std::optional<QualityChange> Candidate(QualityRow row, double bytes_per_second, double mbps, bool fast_step);

  char quality_;
  bool estimated_ = false;
  double best_mbps_ = 0;
  int adjustments_ = 0;
  int trend_ = 0;
};

}  // namespace viewer
