// Raw viewer sockets reach the real host program through the session-service stand-in: the opening
// exchange, the host started with its 26 fields, the viewer's messages in the link's form, a quiet
// stretch longer than the host's silence limit, a second viewer refused, and the end of the session.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "peers/session-service/loopback_host_starter.h"
#include "peers/session-service/monitor_text_describer.h"
#include "peers/session-service/relay_conversions.h"
#include "peers/session-service/session_service.h"
#include "platform/display/fake_display.h"
#include "base/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/peers/session-service/viewer_client.h"

namespace session_service {
namespace {

using protocol::Bytes;
using testing::RawViewer;

constexpr char kKey[] = "e2e-host-key";

void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  size_t at = 0;
  for (const auto& line : lines) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- log ---\n" << log;
    at = found + line.size();
  }
}

Bytes WithLength(uint8_t type, const std::string& text) {
  Bytes out(5 + text.size(), 0);
  out[0] = type;
  out[4] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), out.begin() + 5);
  return out;
}

TEST(SessionServiceWithRealHost, ViewerSocketsReachTheHostAndTheSessionOutlivesTheSilenceLimit) {
  zvtest::TempDir dir;
  // The host finds no path file beside it: it says so and writes its log into the user's product
  // folder, here one of the test's own, never into the folder it is started in.
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);

  // A host without a display does not describe its screen itself: the stand-in builds the description
  // from the host's monitor texts over a scripted display.
  display::FakeDisplaySystem display;
  display.SetMonitors({display::FakeDisplaySystem::MakeMonitor("DISPLAY1", "MONITOR A", 0, 0, 1280, 720,
                                                                {{800, 600}, {1280, 720}})});
  host::AdapterStore monitors(&display);
  ServiceOptions options;
  options.ports = {0, 0, 0};
  options.handshake.key = kKey;
  options.describe_screen = [&] { return DescribeFromMonitorTexts(monitors); };
  LoopbackHostStarter starter({ZV_HOST_BINARY});
  SessionService service(options, starter);
  ASSERT_TRUE(service.Start());
  const auto ports = service.bound_ports();

  {
    RawViewer viewer(ports.data, ports.usb, ports.sound);
    ASSERT_TRUE(viewer.connected());
    ASSERT_TRUE(viewer.SendInitialInformation());
    ASSERT_EQ(viewer.Handshake(kKey), 0);
    EXPECT_FALSE(viewer.ReceiveLengthText().empty());  // the desktop name
    EXPECT_EQ(viewer.ReceiveLengthText().substr(0, 22), "1||1||1280*720*0||0*0|");

    // Quiet for longer than the host's silence limit: the keep-alive holds the session.
    std::this_thread::sleep_for(std::chrono::milliseconds(kHostSilenceLimitMs + 2'000));

    // A second viewer while the first is live: its key is right, the answer is "refused".
    {
      RawViewer second(ports.data, ports.usb, ports.sound);
      ASSERT_TRUE(second.SendInitialInformation());
      EXPECT_EQ(second.Handshake(kKey), 2);
    }

    viewer.Send(WithLength(90, "E2EVIEWER"));  // machine name
    viewer.Send(Bytes{126});                   // key-frame request
    viewer.Send(Bytes{240, 0});                // recording stop: the host does not record, so it stays here
    viewer.Send(Bytes{113});                   // sticky note: not for the host, kept back
    viewer.Send(WithLength(90, "AFTERNOTE"));  // the host is still in step
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }  // the viewer goes: the stand-in ends the host's session

  for (int i = 0; i < 1000 && service.session_live(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(service.session_live());
  service.Stop();
  // The host shuts down in its own order once its session has ended.
  for (int i = 0; i < 3000 && starter.hosts_running() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(starter.hosts_running(), 0);
  ASSERT_EQ(chdir(previous), 0);
  ::unsetenv("XDG_STATE_HOME");

  EXPECT_FALSE(std::filesystem::exists(dir.File("ZovizuvoDesktop.txt")));
  const std::string log = zvtest::ReadFileBytes(dir.File("state/Zovizuvo/ZovizuvoDesktop.txt"));
  EXPECT_NE(log.find("Path file " + base::ExeDirectoryOf(ZV_HOST_BINARY) + "/LMAPath.ini is missing; using " +
                     dir.File("state/Zovizuvo") + "/"),
            std::string::npos);
  ExpectInOrder(log, {
      "CMD : Connection Type : 1", "CMD : Viewer Type : 11", "CMD : Is Audio video support\t: 1",
      "CMD : Current viewer version : 7800", "CMD : Viewer Resolution received from Client : 1280*720",
      "IPC : Main socket connected sucessfully.", "IPC : Sound socket connected sucessfully.",
      "StartZAVMsgReceiverThread enterd", "ZAV : strViewerName received...E2EVIEWER",
      "KEY_FRAME_PROTOCOL : TCP/LAN : Received key frame request protocol",
      "ZAV : strViewerName received...AFTERNOTE", "EXIT : Session got close request.", "ZAV : Desktop:: Exiting"});
  EXPECT_EQ(log.find("ReadExact Failed"), std::string::npos) << "the host's silence rule ended the session";
  EXPECT_EQ(log.find("Unknown message type"), std::string::npos);
  // Message 240 to an idle host would start a recording.
  EXPECT_EQ(log.find("S3 Recording"), std::string::npos) << "the viewer's recording stop reached an idle host";
  EXPECT_EQ(log.find("TOPIC00001"), std::string::npos) << "the proxy topic reached the log";
}

}  // namespace
}  // namespace session_service
