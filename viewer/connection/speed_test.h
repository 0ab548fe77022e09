#pragma once
// The relay session's speed test: a side channel to the relay, a one-byte probe, the relay's download
// timed, and the video quality the viewer then asks the host for.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/connection/zav_web_socket.h"

namespace viewer {

// Mbit/s of `size` bytes in `elapsed_ms` (infinite at 0 ms).
double DownloadSpeedMbps(uint32_t size, double elapsed_ms);
// '3' up to 2 Mbit/s, '4' below 4 Mbit/s, '6' from 4 Mbit/s on.
char QualityLevelForSpeed(double mbps);
// Whether the host takes a measured quality: Windows hosts of build 7683 on.
bool HostTakesSpeedTest(int32_t host_os, int32_t host_build);

// The speed-test channel as the session holds it: stopping it ends the thread's waits, also before
// the thread has opened the channel.
class SpeedTestChannel final : public ISessionWebSocket {
 public:
  // False when stopped already (the channel is then closed here).
  bool Adopt(std::shared_ptr<ZAVWebSocket> channel);
  void StopReceivingData() override;
  void CloseWebSocket() override;
  bool stopped();

 private:
  std::mutex mu_;
  bool stopped_ = false;
  std::shared_ptr<ZAVWebSocket> channel_;
};

struct SpeedTestContext {
  std::function<std::shared_ptr<ZAVWebSocket>()> open;  // the kind-1 channel
  bool measure = false;                                // HostTakesSpeedTest
  base::Clock* clock = nullptr;
  std::function<void(char level)> send_quality;        // stores it in the handler and asks the host
  std::function<void()> joined, ended;                 // the session's count of open channels
  std::function<bool()> elevation_confirmed;           // the user said yes to the host's elevation prompt
};

// The speed-test thread's body; returns when the channel ends or is stopped.
void PingPongWebSockThread(SpeedTestChannel& holder, const SpeedTestContext& context);

}  // namespace viewer
