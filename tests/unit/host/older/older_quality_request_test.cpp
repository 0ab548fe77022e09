// The older release's quality request through the host frame's control object: the frames in
// advance it sets for qualities 2, 4 and 6, and what the receiver is told.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "host/app/edition_policy.h"
#include "host/app/video_encoding_control.h"
#include "platform/display/fake_display.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

TEST(OlderQualityRequest, QualitiesTwoFourAndSixSetTheOlderCounts) {
  ScopedEdition edition(kOlderEdition);
  zvtest::TempDir dir;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ServiceSocket socket(fds[0]);
  ServiceSender sender(&socket);
  display::FakeDisplaySystem fake;
  fake.SetMonitors({display::FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 1920, 1080, {{1920, 1080}})});
  AdapterStore store(&fake);
  HostDisplays displays(store, &fake, dir.File("ZAVSettings.ini"), &sender);
  EncodingDeps deps;
  deps.settings_path = dir.File("ZAVSettings.ini");
  ZAVVideoEncoding encoding(std::move(deps), 11, 1);
  VideoEncodingControl control(encoding, displays, &sender, dir.File("ZAVSettings.ini"), 11, 7695);
  std::pair<int, int> told{-1, -1};
  control.SetFrameCountListener([&](int udp, int tcp) { told = {udp, tcp}; });
  const std::pair<int, int> configured{encoding.ConfiguredUdpFramesInAdvance(), encoding.ConfiguredTcpFramesInAdvance()};
  struct Case {
    int quality;
    std::pair<int, int> counts;  // UDP, TCP
  };
  const Case cases[] = {{2, {4, 4}}, {4, {5, 5}}, {6, configured}, {0, {4, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    control.ProcessQualityRequest(c.quality, 0);
    EXPECT_EQ(std::make_pair(encoding.GetUdpFramesInAdvance(), encoding.GetTcpFramesInAdvance()), c.counts);
    EXPECT_EQ(told, c.counts);
  }
  ::close(fds[1]);
}

}  // namespace
}  // namespace host
