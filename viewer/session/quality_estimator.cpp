#include "viewer/session/quality_estimator.h"

#include <algorithm>
#include <cmath>

#include "base/logger.h"

namespace viewer {

char QualityForRate(double b) {
  if (std::isnan(b)) return '6';
  if (b < 9000) return '0';
  if (b < 15000) return '1';
  if (b < 30000) return '2';
  if (b < 60000) return '3';
  if (b < 80000) return '4';
  if (b < 120000) return '5';
  return '6';
}

namespace {

QualityChange::Via ViaFor(QualityRow row) {
  return row == QualityRow::kP2PVideo || row == QualityRow::kP2PPlayerPacket ? QualityChange::Via::kP2P
                                                                              : QualityChange::Via::kQualityMessage;
}

bool IsLanOrP2PPlayerPacket(QualityRow row) {
  return row == QualityRow::kLanPlayerPacket || row == QualityRow::kP2PPlayerPacket;
}

bool IsNewWindowsHost(const protocol::HostIdentity& host) {
  return host.os == protocol::HostOs::kWindows && host.build >= 7683;
}

}  // namespace

std::optional<QualityChange> QualityEstimator::OnFrame(QualityRow row, double size, double read_ms, double rtt_s,
                                                       const protocol::HostIdentity& host) {
  const double b = size / read_ms * 1000.0;
  const double r = read_ms / 1000.0;
  // The peer-to-peer row has no round-trip time of its own; the read time stands in.
  const double rtt = row == QualityRow::kP2PVideo ? r : rtt_s;
  const double m = size * 8.0 / (rtt * 1024.0 * 1024.0);
  if (!estimated_) return First(row, b, m, rtt_s, host);

  const bool later = row == QualityRow::kLanVideo || row == QualityRow::kPlayerPacket || IsLanOrP2PPlayerPacket(row) ||
                     !IsNewWindowsHost(host);
  if (!later || adjustments_ >= kMaxAdjustments) return std::nullopt;
  if (r > 1) {
    if (trend_ < -1) {
      auto change = Candidate(row, b, m, false);
      trend_ = 0;
      return change;
    }
    trend_ = std::min(trend_, 1) - 1;
  } else if (r < 0.15 && size > 5000) {
    if (trend_ < 6) {
      if (trend_ < 0) trend_ = -1;
      ++trend_;
    } else {
      auto change = Candidate(row, b, m, true);
      trend_ = 0;
      return change;
    }
  }
  return std::nullopt;
}

std::optional<QualityChange> QualityEstimator::First(QualityRow row, double b, double m, double rtt_s,
                                                     const protocol::HostIdentity& host) {
  estimated_ = true;
  switch (row) {
    case QualityRow::kLanVideo:
      quality_ = '6';
      WriteLog(1, "Changing quality first:%d", quality_);
      break;
    case QualityRow::kP2PVideo:
      quality_ = QualityForRate(b);
      WriteLog(1, "p2p==Changing quality first:%d", quality_);
      break;
    case QualityRow::kPlayerPacket:
    case QualityRow::kLanPlayerPacket:
      quality_ = QualityForRate(b);
      WriteLog(1, "Changing quality first:%d", quality_);
      break;
    case QualityRow::kP2PPlayerPacket:
      quality_ = QualityForRate(b);
      WriteLog(1, "P2P--->Changing quality first:%d", quality_);
      break;
    case QualityRow::kWebSocketVideo:
      quality_ = QualityForRate(b);
      if (rtt_s > 0) {
        best_mbps_ = m;
        quality_ = m <= 3 ? '3' : m < 6 ? '4' : '6';
      }
      if (IsNewWindowsHost(host)) quality_ = '4';
      break;
  }
  return QualityChange{quality_, ViaFor(row), 0};
}

std::optional<QualityChange> QualityEstimator::Candidate(QualityRow row, double b, double m, bool fast_step) {
  char candidate = QualityForRate(b);
  if (row == QualityRow::kPlayerPacket) {
    // Sound quality only moves the player's pacing, and only in the direction of the step.
    if (fast_step ? candidate <= quality_ : candidate >= quality_) return std::nullopt;
    quality_ = candidate;
    ++adjustments_;
    WriteLog(1, fast_step ? "Changing Sound quality(FAST) %d" : "Changing Sound quality %d", quality_);
    return QualityChange{quality_, QualityChange::Via::kPlayerTimestamp, fast_step ? 10 : 30};
  }
  if (IsLanOrP2PPlayerPacket(row)) {
    // A slow run only lowers the quality, a fast one only raises it.
    if (fast_step ? candidate <= quality_ : candidate >= quality_) return std::nullopt;
    quality_ = candidate;
    ++adjustments_;
    return QualityChange{quality_, ViaFor(row), 0};
  }
  if (row == QualityRow::kLanVideo) {
    candidate = '6';
  } else {
    if (m < best_mbps_) best_mbps_ = m;
    else if (m > 25 * best_mbps_) m = best_mbps_;
    const bool mid = row == QualityRow::kWebSocketVideo && fast_step ? m <= 6 : m < 6;
    if (m <= 3) candidate = '3';
    else if (mid && candidate > '4') candidate = '4';
  }
  if (candidate == quality_) return std::nullopt;
  quality_ = candidate;
  ++adjustments_;
  if (row == QualityRow::kWebSocketVideo)
    WriteLog(1, fast_step ? "QUALITY_MSG : TCP : sending quality msg quality3 :%d"
                          : "QUALITY_MSG : TCP : sending quality during session quality 2:%d",
             quality_);
  return QualityChange{quality_, ViaFor(row), 0};
}

}  // namespace viewer
