// The older release's recording listens for its stop on the one fixed event name; the current host's
// name carries the settings' prefix. In-process named objects, so no other run on the machine is reached.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/app/edition_policy.h"
#include "host/app/video_encoding_control.h"
#include "base/paths.h"
#include "platform/display/fake_display.h"
#include "platform/ipc/fake_ipc.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace host {
namespace {

// The name the recording's stop thread created the event under.
std::string StopEventName(const EditionPolicy& policy) {
  ScopedEdition edition(policy);
  platform::ipc::FakeIpc ipc;
  platform::ipc::ScopedIpcOverride use(ipc);
  zvtest::TempDir dir;
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  ServiceSocket socket(fds[0]);
  ServiceSender sender(&socket);
  display::FakeDisplaySystem fake;
  fake.SetMonitors({display::FakeDisplaySystem::MakeMonitor("A", "A", 0, 0, 640, 480, {{640, 480}})});
  AdapterStore store(&fake);
  HostDisplays displays(store, &fake, dir.File("ZAVSettings.ini"), &sender);
  EncodingDeps deps;
  deps.settings_path = dir.File("ZAVSettings.ini");
  ZAVVideoEncoding encoding(std::move(deps), 11, 1);
  const std::string fixed = "Global\\KVTAQRecordingStop";
  const std::string prefixed = base::MakeGlobalEventName(dir.File("ZAVSettings.ini"), "RecordingStop");
  std::string name;
  {
    VideoEncodingControl control(encoding, displays, &sender, dir.File("ZAVSettings.ini"), 11, 7695);
    control.ProcessRecording(0, 0, 0);  // a recording start: its stop thread opens the event
    zvtest::WaitUntil([&] { return ipc.OpenEvent(fixed) || ipc.OpenEvent(prefixed); }, 10'000);
    if (ipc.OpenEvent(fixed)) name = fixed;
    if (ipc.OpenEvent(prefixed)) name += prefixed;
  }
  ::close(fds[1]);
  return name;
}

TEST(OlderRecordingStop, TheFixedNameIsTheOlderReleasesOnly) {
  EXPECT_EQ(StopEventName(kOlderEdition), "Global\\KVTAQRecordingStop");
  const std::string standard = StopEventName(kStandardEdition);
  EXPECT_NE(standard, "");
  EXPECT_EQ(standard.find("KVTAQ"), std::string::npos);
}

}  // namespace
}  // namespace host
