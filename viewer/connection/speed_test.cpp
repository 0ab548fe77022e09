#include "viewer/connection/speed_test.h"

#include <limits>

#include "base/byte_order.h"
#include "base/logger.h"
#include "viewer/connection/relay_route.h"

namespace viewer {
namespace {

constexpr uint8_t kProbe = 0x3C;
constexpr int32_t kAnswerLimitS = 20;
constexpr int32_t kDownloadLimitS = 120;

}  // namespace

double DownloadSpeedMbps(uint32_t size, double elapsed_ms) {
  const double seconds = elapsed_ms / 1000.0;
  if (seconds <= 0) return std::numeric_limits<double>::infinity();
  return static_cast<double>(size) * 8 / (1'000'000 * seconds);
}

char QualityLevelForSpeed(double mbps) {
  if (mbps <= 2.0) return '3';
  if (mbps < 4.0) return '4';
  return '6';
}

bool HostTakesSpeedTest(int32_t host_os, int32_t host_build) { return host_os == 1 && host_build >= 7683; }

bool SpeedTestChannel::Adopt(std::shared_ptr<ZAVWebSocket> channel) {
  std::lock_guard lock(mu_);
  if (stopped_) {
    channel->StopReceivingData();
    channel->CloseWebSocket();
    return false;
  }
  channel_ = std::move(channel);
  return true;
}

void SpeedTestChannel::StopReceivingData() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  if (channel_) channel_->StopReceivingData();
}

void SpeedTestChannel::CloseWebSocket() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  if (channel_) channel_->CloseWebSocket();
}

bool SpeedTestChannel::stopped() {
  std::lock_guard lock(mu_);
  return stopped_;
}

void PingPongWebSockThread(SpeedTestChannel& holder, const SpeedTestContext& c) {
  base::Clock& clock = c.clock ? *c.clock : base::GetClock();
  base::WriteLog(1, "WEBSOCKET : PINGPONG : Initiated pingpong.");
  base::WriteLog(1, "WEBSOCKET : PINGPONG : Going to create pingpong socket");
  std::shared_ptr<ZAVWebSocket> ch;
  try {
    ch = c.open();
  } catch (const std::exception&) {
    base::WriteLog(1, "WEBSOCKET : PINGPONG : got exception at ping websocket");
  }
  if (!ch || !holder.Adopt(ch)) {
    if (c.ended) c.ended();
    return;
  }
  uint8_t ended = 0;
  const std::string start = ch->RecieveDataAsString(&ended, false, kAnswerLimitS);
  base::WriteLog(1, "WEBSOCKET : PINGPONG : start Message recived : %s", start.c_str());
  if (start.find(kJoinedMarker) != std::string::npos) {
    if (c.joined) c.joined();
    ended = 0;
    // Once the host's elevation is confirmed the host restarts its side: the test goes with it.
    auto confirmed = [&c] { return c.elevation_confirmed && c.elevation_confirmed(); };
    do {
      if (c.measure) {
        const int64_t started = clock.NowMs();
        const uint8_t probe[1] = {kProbe};
        ch->SendDataAsBinary(probe, 1);
        const std::vector<uint8_t> answer = ch->RecieveDataAsBinary(kAnswerLimitS, 0);
        const uint32_t size = answer.size() >= 4 ? base::ReadBE32(answer.data()) : 0;
        if (size > 0) {
          base::WriteLog(1, "WEBSOCKET : PINGPONG : Message recived file size==%d", static_cast<int>(size));
          uint64_t received = 0;
          bool first = true;
          while (received < size && !ended && !holder.stopped()) {
            received += ch->RecieveDataAsString(&ended, true, kDownloadLimitS).size();
            base::WriteLog(1, first ? "WEBSOCKET : PINGPONG : DOWNLOAD_SPEED total string received = %d"
                                    : "WEBSOCKET : PINGPONG 2 : DOWNLOAD_SPEED total string received = %d",
                           static_cast<int>(received));
            first = false;
          }
          if (!ended && received >= size) {
            const double ms = static_cast<double>(clock.NowMs() - started);
            const double mbps = DownloadSpeedMbps(size, ms);
            base::WriteLog(1,
                           "WEBSOCKET : PINGPONG : DOWNLOAD_SPEED  total_read_bytes = %d,elapsed_seconds = %f "
                           "DOWNLOAD SPEED is===%f Mbps(mega bits per sec)",
                           static_cast<int>(size), ms / 1000.0, mbps);
            const char level = QualityLevelForSpeed(mbps);
            base::WriteLog(1, "WEBSOCKET : PINGPONG :Sending QUALITY_MSG after first frame received:%d", level);
            c.send_quality(level);
          }
        }
      }
      // The next message on the channel starts the next measurement; the relay sends one only on request.
      if (!ended && !holder.stopped() && !confirmed()) ch->RecieveDataAsString(&ended, false, 0);
    } while (!ended && !holder.stopped() && !confirmed());
  }
  ch->StopReceivingData();
  ch->CloseWebSocket();
  base::WriteLog(1, "WEBSOCKET : PINGPONG : Exited pingpong");
  if (c.ended) c.ended();
}

}  // namespace viewer
