// The session's end with an encoding object present: the steps run in their fixed order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "base/ini.h"
#include "host/app/host_program.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/app/recording_fakes.h"

namespace {

TEST(HostShutdown, RunsTheStepsInOrderWithAnEncodingObject) {
  zvtest::TempDir dir;
  zvtest::CallLog log;
  zvtest::RecordingEncoding encoding(log);
  zvtest::RecordingInjector injector(log);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  host::ServiceSocket socket(fds[0]);
  host::ServiceSender sender(&socket);
  host::ReceiverConfig config;
  config.settings_path = dir.File("ZAVSettings.ini");
  host::HostParts parts;
  parts.injector = &injector;
  auto receiver = std::make_unique<host::ZAVMsgReceiver>(config, &encoding, &socket, &sender, parts);
  // The viewer left the left Windows key down; the user's settings block remote input.
  protocol::KeyEventRecord key;
  key.keysym = 0xFFEB;
  key.down = true;
  receiver->OnKeyEvent(key);
  base::WriteIniString(config.settings_path, "RegSettings", "Username", "alice");
  base::WriteIniString(config.settings_path, "alice", "block_remote_input", "3");
  encoding.stats.encoded_frames = 10;
  encoding.stats.total_encode_ms = 50;

  host::ShutdownContext c;
  c.encoding = &encoding;
  c.receiver = receiver.get();
  c.injector = &injector;
  c.settings_path = config.settings_path;
  c.print_folder = dir.File("Print/");
  c.host_desc_path = dir.File("HostDesc.ini");
  c.close_sockets = [&] { log.Add("CloseSockets"); };
  c.reset_resolution = [&] { log.Add("ResetDefaultResolution"); };
  c.delete_objects = [&] {
    log.Add("DeleteObjects");
    receiver.reset();
  };
  host::RunSessionShutdown(c);
  ::close(fds[1]);

  std::vector<std::string> steps;
  for (const auto& call : log.Calls()) {
    for (const char* step : {"StopSession", "CloseSockets", "CleanupMonitorThread", "SendKeysym 65515 0",
                             "BlockInput 0", "ResetDefaultResolution", "EncodingShutdown", "DeleteObjects"}) {
      if (call == step) steps.push_back(call);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"StopSession", "CloseSockets", "CleanupMonitorThread",
                                             "SendKeysym 65515 0", "BlockInput 0", "ResetDefaultResolution",
                                             "EncodingShutdown", "DeleteObjects"}));
  EXPECT_EQ(base::ReadIniString(config.settings_path, "ConnectedMachine", "EndedByHost", "", 8), "0");
  EXPECT_EQ(base::ReadIniString(config.settings_path, "General Settings", "LockOnSessionEndMSI", "", 8), "2");
}

TEST(HostShutdown, WithoutAnEncodingObjectOnlyTheSocketsCloseBeforeTheObjectsGo) {
  zvtest::CallLog log;
  host::ShutdownContext c;
  c.close_sockets = [&] { log.Add("CloseSockets"); };
  c.reset_resolution = [&] { log.Add("ResetDefaultResolution"); };
  c.delete_objects = [&] { log.Add("DeleteObjects"); };
  host::RunSessionShutdown(c);
  EXPECT_EQ(log.Calls(), (std::vector<std::string>{"CloseSockets", "DeleteObjects"}));
}

// The older shutdown starts the appearance reset only when the settings file counts no connection left.
TEST(HostShutdown, OlderShutdownResetsTheAppearanceOnlyAfterTheLastConnection) {
  struct Case {
    const char* count;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"0", {"ResetAppearance", "DeleteObjects", "CloseSockets"}},
      {"1", {"DeleteObjects", "CloseSockets"}},
      {"", {"DeleteObjects", "CloseSockets"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    zvtest::TempDir dir;
    zvtest::CallLog log;
    host::ShutdownContext context;
    context.settings_path = dir.File("ZAVSettings.ini");
    context.print_folder = dir.File("Print/");
    if (*c.count) base::WriteIniString(context.settings_path, "multiple_conn", "count", c.count);
    context.close_sockets = [&] { log.Add("CloseSockets"); };
    context.delete_objects = [&] { log.Add("DeleteObjects"); };
    context.reset_appearance = [&] { log.Add("ResetAppearance"); };
    host::RunOlderSessionShutdown(context);
    EXPECT_EQ(log.Calls(), c.calls);
  }
}

}  // namespace
