#include "peers/session-service/loopback_host_starter.h"

#include <gtest/gtest.h>

#include "base/logger.h"
#include "peers/session-service/session_service.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/peers/session-service/viewer_client.h"

namespace session_service {
namespace {

using protocol::Bytes;
using testing::RawViewer;

constexpr char kStarterKey[] = "loopback-key";

Bytes Text21(const Bytes& body) {
  Bytes out{21, 0, 0, 0, static_cast<uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The service starts a separate host program from its absolute path, with the 26 fields, and relays
// between it and raw viewer sockets.
TEST(LoopbackHost, StartsTheHostProgramAndRelaysItsSocketsBothWays) {
  ServiceOptions options;
  options.ports = {0, 0, 0};
  options.handshake.key = kStarterKey;
  LoopbackHostStarter starter({FAKE_HOST_PATH});
  SessionService service(options, starter);
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();
  RawViewer viewer(ports.data, ports.usb, ports.sound);
  ASSERT_TRUE(viewer.connected());
  ASSERT_TRUE(viewer.SendInitialInformation());
  ASSERT_EQ(viewer.Handshake(kStarterKey), 0);
  // The screen description is what the host reported of itself.
  EXPECT_EQ(viewer.ReceiveLengthText(), "FAKEHOST");
  EXPECT_EQ(viewer.ReceiveLengthText(), "1||1||1024*768*0||0*0||1024*768*5*1||");
  // The host's microphone receiver connected its redirect port: the viewer is told it may redirect.
  ASSERT_EQ(viewer.Receive(2), (Bytes{97, '1'}));
  // The host read its own command line: 26 fields, a Windows viewer of 7.8.0.0, the 16-byte header form.
  ASSERT_EQ(viewer.Receive(1), (Bytes{21}));
  EXPECT_EQ(viewer.ReceiveLengthText(), "fields=26 viewer=11/7800 av=1 cp=3 vres=1280*720");
  // The statistics notice stays with the service; the video frame arrives whole.
  EXPECT_EQ(viewer.Receive(20), (Bytes{64, 3, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(viewer.ReceiveSound(13), (Bytes{'A', '-', 's', 'o', 'u', 'n', 'd', '-', 'b', 'y', 't', 'e', 's'}));
  // What the viewer writes reaches the host in the service's form (the typed clipboard's length
  // little-endian).
  viewer.Send(Bytes{141, 0, 0, 0, 2, 'h', 'i'});
  EXPECT_EQ(viewer.Receive(12), Text21({141, 2, 0, 0, 0, 'h', 'i'}));
  service.Stop();
}

// Any local program can connect the host's loopback ports (they show in its command line). One that
// gets there first is turned away; the session is the started host's.
TEST(LoopbackHost, OnlyTheStartedHostMayConnectItsPorts) {
  struct Env {
    Env() { ::setenv("FAKE_HOST_INTERLOPER", "1", 1); }
    ~Env() { ::unsetenv("FAKE_HOST_INTERLOPER"); }
  } interloper;
  ServiceOptions options;
  options.ports = {0, 0, 0};
  options.handshake.key = kStarterKey;
  LoopbackHostStarter starter({FAKE_HOST_PATH});
  SessionService service(options, starter);
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();
  RawViewer viewer(ports.data, ports.usb, ports.sound);
  ASSERT_TRUE(viewer.connected());
  ASSERT_TRUE(viewer.SendInitialInformation());
  ASSERT_EQ(viewer.Handshake(kStarterKey), 0);
  EXPECT_EQ(viewer.ReceiveLengthText(), "FAKEHOST");
  EXPECT_EQ(viewer.ReceiveLengthText(), "1||1||1024*768*0||0*0||1024*768*5*1||");
  ASSERT_EQ(viewer.Receive(2), (Bytes{97, '1'}));
  ASSERT_EQ(viewer.Receive(1), (Bytes{21}));
  EXPECT_EQ(viewer.ReceiveLengthText(), "fields=26 viewer=11/7800 av=1 cp=3 vres=1280*720");
  EXPECT_EQ(viewer.Receive(20), (Bytes{64, 3, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(viewer.ReceiveSound(13), (Bytes{'A', '-', 's', 'o', 'u', 'n', 'd', '-', 'b', 'y', 't', 'e', 's'}));
  // What the viewer types reaches the started host, not the interloper.
  viewer.Send(Bytes{141, 0, 0, 0, 2, 'h', 'i'});
  EXPECT_EQ(viewer.Receive(12), Text21({141, 2, 0, 0, 0, 'h', 'i'}));
  service.Stop();
}

// The host's microphone receiver connects the redirect port from its own thread, once its session
// runs: here only after the service's first message. The connection is still taken, and the viewer's
// microphone bytes reach it.
TEST(LoopbackHost, ARedirectPortConnectedLateStillCarriesTheMicrophone) {
  struct Env {
    Env() { ::setenv("FAKE_HOST_REDIRECT_ON_MESSAGE", "1", 1); }
    ~Env() { ::unsetenv("FAKE_HOST_REDIRECT_ON_MESSAGE"); }
  } late;
  LoopbackHostStarter starter({FAKE_HOST_PATH});
  std::unique_ptr<HostLink> link = starter.Start(HostLaunchParams{});
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->WriteToHost(Bytes{'g', 'o'}));
  ASSERT_TRUE(link->HasMicrophone());
  ASSERT_TRUE(link->WriteHostRedirect(Bytes{'c', 'm'}));
  const Bytes want = Text21({'m', 'i', 'c', ':', 'c', 'm'});
  bool heard = false;
  for (int i = 0; i < 20 && !heard; ++i) {
    HostOutput out;
    if (link->ReadHostOutput(out) != protocol::ReadStatus::kOk) break;
    heard = out.wire == want;
  }
  EXPECT_TRUE(heard) << "the microphone bytes did not reach the host";
  link->Close();
}

// A host that dies leaves its end in the service's log: the signal that ended it.
TEST(LoopbackHost, AHostThatDiesIsLoggedWithTheSignal) {
  struct Env {
    Env() { ::setenv("FAKE_HOST_CRASH", "1", 1); }
    ~Env() { ::unsetenv("FAKE_HOST_CRASH"); }
  } crash;
  zvtest::TempDir dir;
  base::DestroyLoggerForTesting();
  base::CreateLoggerAt(dir.File("service.txt"));
  ServiceOptions options;
  options.ports = {0, 0, 0};
  options.handshake.key = kStarterKey;
  {
    LoopbackHostStarter starter({FAKE_HOST_PATH});
    SessionService service(options, starter);
    ASSERT_TRUE(service.Start());
    const auto ports = service.bound_ports();
    RawViewer viewer(ports.data, ports.usb, ports.sound);
    ASSERT_TRUE(viewer.connected());
    ASSERT_TRUE(viewer.SendInitialInformation());
    ASSERT_EQ(viewer.Handshake(kStarterKey), 0);
    EXPECT_TRUE(zvtest::WaitForFileText(dir.File("service.txt"), "ended by signal 9", 30'000));
    service.Stop();
  }
  base::DestroyLoggerForTesting();
}

}  // namespace
}  // namespace session_service
