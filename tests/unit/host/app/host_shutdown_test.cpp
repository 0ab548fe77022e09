// The session's end with an encoding object present: the steps run in their fixed order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

#include "base/ini.h"
#include "host/app/edition_policy.h"
#include "host/app/host_input_injector.h"
#include "host/app/host_program.h"
#include "host/app/os_facts.h"
#include "host/app/older_monitor_inventory.h"
#include "host/encoding/zav_video_encoding.h"
#include "platform/input/fake_input.h"
#include "platform/system/fake_desktop_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/app/recording_fakes.h"
#include "tests/unit/host/input/log_capture.h"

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

// The screen saver the user has on is off for the session, marked in the settings, and on again after
// the last connection; a state that cannot be read switches nothing off.
TEST(HostShutdown, ScreenSaverIsOffForTheSessionAndBackAfterTheLastConnection) {
  struct Case {
    std::optional<bool> at_start;
    const char* remaining;  // [.. conn] count at the end; nullptr: missing
    std::optional<bool> during, after;
    const char* mark_during;
    const char* mark_after;
  };
  const Case cases[] = {
      {true, "0", false, true, "1", "0"},
      {true, "1", false, false, "1", "1"},
      {true, nullptr, false, false, "1", "1"},
      {false, "0", false, false, "", ""},
      {std::nullopt, "0", std::nullopt, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remaining ? c.remaining : "missing");
    zvtest::TempDir dir;
    platform::system::FakeDesktopShell shell;
    shell.SetScreenSaver(c.at_start);
    const std::string ini = dir.File("ZAVSettings.ini");
    const std::string desc = dir.File("HostDesc.ini");
    host::SwitchOffScreenSaverForSession(shell, ini);
    EXPECT_EQ(shell.ScreenSaverOn(), c.during);
    EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ScreenSaver", "", 10), c.mark_during);
    if (c.remaining)
      base::WriteIniStringWide(desc, host::CurrentEdition().connection_count_section, "count",
                               std::u16string(c.remaining, c.remaining + std::strlen(c.remaining)));
    host::CloseActions(desc, ini, dir.File("Print/"), shell);
    EXPECT_EQ(shell.ScreenSaverOn(), c.after);
    EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ScreenSaver", "", 10), c.mark_after);
  }
}

// A left-handed user's buttons are normal for the session unless MouseSwap says no, and swapped back
// by the shutdown.
TEST(HostShutdown, SwappedButtonsAreNormalForTheSessionAndSwappedBackAtTheEnd) {
  struct Case {
    bool swapped;
    const char* mouse_swap;  // nullptr: missing
    bool restored;
  };
  const Case cases[] = {
      {true, nullptr, true},
      {true, "1", true},
      {true, "0", false},
      {false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mouse_swap ? c.mouse_swap : "missing");
    zvtest::TempDir dir;
    platform::system::FakeDesktopShell shell;
    shell.SetMouseSwap(c.swapped);
    const std::string ini = dir.File("ZAVSettings.ini");
    if (c.mouse_swap) base::WriteIniString(ini, "RegSettings", "MouseSwap", c.mouse_swap);
    const bool restored = host::RestoreMouseButtonsForSession(shell, ini);
    EXPECT_EQ(restored, c.restored);
    EXPECT_EQ(shell.MouseButtonsSwapped(), c.swapped && !c.restored);
    // Either release's shutdown swaps them back.
    for (const auto shutdown : {&host::RunSessionShutdown, &host::RunOlderSessionShutdown}) {
      shell.SetMouseSwap(c.swapped && !c.restored);
      host::ShutdownContext context;
      context.settings_path = ini;
      context.buttons_restored = restored;
      context.shell = &shell;
      shutdown(context);
      EXPECT_EQ(shell.MouseButtonsSwapped(), c.swapped);
    }
  }
}

// Lock keys that are on at the start are turned off: one press and one release each, nothing for keys
// that are off or held.
TEST(HostStartUp, LockKeysThatAreOnGetOnePressAndRelease) {
  using platform::input::KeyboardInput;
  constexpr uint32_t kExt = platform::input::KEYEVENTF_EXTENDEDKEY, kUp = platform::input::KEYEVENTF_KEYUP;
  const KeyboardInput caps_down{0x14, 0x45, kExt}, caps_up{0x14, 0x45, kExt | kUp};
  const KeyboardInput scroll_down{0x91, 0x45, kExt}, scroll_up{0x91, 0x45, kExt | kUp};
  struct Case {
    bool caps, caps_held, scroll;
    std::vector<KeyboardInput> keys;
  };
  const Case cases[] = {
      {true, false, true, {caps_down, caps_up, scroll_down, scroll_up}},
      {true, false, false, {caps_down, caps_up}},
      {false, false, true, {scroll_down, scroll_up}},
      {true, true, false, {}},
      {false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.caps << c.caps_held << c.scroll);
    platform::input::FakeInput input;
    input.SetCapsLock(c.caps);
    input.SetKeyDown(0x14, c.caps_held);
    input.SetScrollLock(c.scroll);
    host::TurnOffLockKeysForSession(input);
    EXPECT_EQ(input.key_events(), c.keys);
  }
}

// The host clipboard the viewer's text went onto is emptied at the end, on systems above 6.0 only; the
// log says so only when the clipboard could be emptied.
TEST(HostShutdown, ViewerTextLeavesTheClipboardAtTheEnd) {
  class Clipboard final : public host::IHostSystem {
   public:
    explicit Clipboard(bool opens) : opens_(opens) {}
    bool SetClipboardText(const std::string& text) override {
      texts.push_back(text);
      return opens_;
    }
    void LockWorkStation() override {}
    void SendSecureAttention() override {}
    bool LaunchHelper(const std::string&, const std::string&) override { return false; }
    std::string InputDesktopName() override { return "Default"; }
    int DesktopWindowHeight() override { return 0; }
    std::vector<std::string> texts;

   private:
    bool opens_;
  };
  struct Case {
    bool viewer_text;
    uint32_t major, minor;
    bool opens;
    std::vector<std::string> texts;  // every text the host clipboard was given
    bool logged;
  };
  const Case cases[] = {
      {true, 10, 0, true, {"hello", ""}, true},
      {true, 6, 1, true, {"hello", ""}, true},
      {true, 10, 0, false, {"hello", ""}, false},
      {true, 6, 0, true, {"hello"}, false},
      {false, 10, 0, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewer_text << " " << c.major << "." << c.minor << " " << c.opens);
    host::OsFactsValues values;
    values.major = c.major;
    values.minor = c.minor;
    host::OsFacts facts(values);
    facts.CacheOsVersion();
    host::ScopedOsFactsOverride use(facts);
    zvtest::TempDir dir;
    zvtest::CallLog calls;
    zvtest::RecordingEncoding encoding(calls);
    Clipboard clipboard(c.opens);
    host::HostParts parts;
    parts.system = &clipboard;
    host::ReceiverConfig config;
    config.settings_path = dir.File("ZAVSettings.ini");
    auto receiver = std::make_unique<host::ZAVMsgReceiver>(config, &encoding, nullptr, nullptr, parts);
    if (c.viewer_text) receiver->SetClipboardText("hello");
    host::ShutdownContext context;
    context.encoding = &encoding;
    context.receiver = receiver.get();
    context.settings_path = config.settings_path;
    context.print_folder = dir.File("Print/");
    context.host_desc_path = dir.File("HostDesc.ini");
    context.delete_objects = [&] { receiver.reset(); };
    zvtest::LogCapture logs;
    host::RunSessionShutdown(context);
    EXPECT_EQ(clipboard.texts, c.texts);
    EXPECT_EQ(logs.Contains("ZAV : EmptyClipboard 1"), c.logged) << logs.Text();
  }
}

// The lock at the session's end: the viewer's own request stands alone; without it the deployment value
// "1" or the user's policy "3" asks for it; a session the host's user closed from its notice is not locked.
TEST(HostShutdown, LockOnSessionEndFollowsTheViewerThenTheSettings) {
  struct Case {
    bool from_session;
    const char* msi;     // [General Settings] LockOnSessionEndMSI; nullptr: missing
    const char* policy;  // the user's lock_on_session_end; nullptr: missing
    const char* ended_by_host;
    bool locks;
    const char* deploy_line;  // nullptr: the settings are not read
    const char* outcome;      // nullptr: no lock line
  };
  constexpr const char* kLocking = "ZAV : Desktop : Locking system";
  constexpr const char* kNotLocked = "ZAV : Desktop : System is not locked as closed via toast popup ";
  const Case cases[] = {
      {false, nullptr, nullptr, nullptr, false, "auto_lock_deploy: 0", nullptr},
      {false, "1", nullptr, nullptr, true, "auto_lock_deploy: 0", kLocking},
      {false, "2", "3", nullptr, true, "auto_lock_deploy: 3", kLocking},
      {false, "11", "1", nullptr, false, "auto_lock_deploy: 1", nullptr},
      {false, nullptr, "3", "1", true, "auto_lock_deploy: 3", kNotLocked},
      {true, "0", "0", nullptr, true, nullptr, kLocking},
      {true, "0", "0", "1", true, nullptr, kNotLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from_session << " " << (c.msi ? c.msi : "-") << " "
                                    << (c.policy ? c.policy : "-") << " " << (c.ended_by_host ? c.ended_by_host : "-"));
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    base::WriteIniString(ini, "RegSettings", "Username", "alice");
    if (c.msi) base::WriteIniString(ini, "General Settings", "LockOnSessionEndMSI", c.msi);
    if (c.policy) base::WriteIniString(ini, "alice", "lock_on_session_end", c.policy);
    if (c.ended_by_host) base::WriteIniString(ini, "ConnectedMachine", "EndedByHost", c.ended_by_host);
    zvtest::LogCapture logs;
    EXPECT_EQ(host::LockOnSessionEndDecision(c.from_session, ini), c.locks);
    const std::string text = logs.Text();
    if (c.deploy_line) {
      EXPECT_NE(text.find(std::string(c.deploy_line) + "\r\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("auto_lock_deploy"), std::string::npos) << text;
    }
    EXPECT_NE(text.find(c.locks ? "m_AutoLock: 1" : "m_AutoLock: 0"), std::string::npos) << text;
    for (const char* line : {kLocking, kNotLocked}) {
      EXPECT_EQ(text.find(line) != std::string::npos, c.outcome == line) << line << "\n" << text;
    }
  }
}

// Only the print folder's own regular files ending in ".pdf" go; other names, upper-case extensions,
// folders and links stay. A folder that cannot be walked is said in the log.
TEST(HostShutdown, PrintFolderLosesOnlyItsPdfFiles) {
  zvtest::TempDir dir;
  const std::string folder = dir.File("Print/");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string outside = dir.File("kept.pdf");
  for (const std::string& name : {folder + "job1.pdf", folder + "job2.pdf", folder + "notes.txt",
                                  folder + "SCAN.PDF", folder + "pdf", outside}) {
    zvtest::WriteFileBytes(name, "x");
  }
  ASSERT_EQ(::mkdir((folder + "inner.pdf").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "link.pdf").c_str()), 0);
  {
    zvtest::LogCapture logs;
    EXPECT_EQ(host::DeletePrintFolderPdfs(folder), 2);
    EXPECT_TRUE(logs.Contains("PRINTER : Deleted 2 Unwanted files from Printer Path")) << logs.Text();
  }
  struct stat st;
  for (const char* gone : {"job1.pdf", "job2.pdf"}) EXPECT_NE(::lstat((folder + gone).c_str(), &st), 0) << gone;
  for (const char* kept : {"notes.txt", "SCAN.PDF", "pdf", "inner.pdf", "link.pdf"})
    EXPECT_EQ(::lstat((folder + kept).c_str(), &st), 0) << kept;
  EXPECT_EQ(::lstat(outside.c_str(), &st), 0);
  {
    zvtest::LogCapture logs;
    EXPECT_EQ(host::DeletePrintFolderPdfs(folder), 0);
    EXPECT_FALSE(logs.Contains("PRINTER : Deleted")) << logs.Text();
  }
  zvtest::LogCapture logs;
  EXPECT_EQ(host::DeletePrintFolderPdfs(dir.File("NoSuchFolder/")), 0);
  EXPECT_TRUE(logs.Contains("PRINTER : An error occurred while remove files : Error : ")) << logs.Text();
}

// The Shift, Ctrl and Alt keys the viewer left down go up by the codes of the platform the start-up
// read: the left- and right-hand keys on NT, the generic ones on any other platform.
TEST(HostInputInjector, ModifierKeysGoUpByThePlatformTheStartUpRead) {
  using platform::input::KeyboardInput;
  constexpr uint32_t kUp = platform::input::KEYEVENTF_KEYUP;
  struct Case {
    uint32_t platform_id;
    std::vector<KeyboardInput> keys;
  };
  const Case cases[] = {
      {host::kPlatformWin32NT, {{0xA0, 0x2A, kUp}, {0xA2, 0x1D, kUp}, {0xA5, 0x38, kUp}}},
      {host::kPlatformWin32Windows, {{0x10, 0x2A, kUp}, {0x11, 0x1D, kUp}, {0x12, 0x38, kUp}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform_id);
    host::OsFactsValues values;
    values.platform_id = c.platform_id;
    host::OsFacts facts(values);
    facts.CacheOsVersion();
    host::ScopedOsFactsOverride use(facts);
    platform::input::FakeInput input;
    for (uint8_t vk : {0xA0, 0xA2, 0xA5}) input.SetKeyDown(vk, true);
    host::HostInputInjector injector(input, nullptr, nullptr);
    injector.ReleaseModifierKeys();
    EXPECT_EQ(input.key_events(), c.keys);
  }
}

// The session kind is kept by the encoding object: "1" exactly marks an attended (instant) session and
// automatic quality; anything else, a missing key too, leaves them off.
TEST(HostStartUp, SessionKindSettingsAreKeptByTheEncodingObject) {
  struct Case {
    const char* instant;  // null: the key is missing
    const char* auto_quality;
    bool attended, auto_on;
    const char* line;
  };
  const Case cases[] = {
      {"1", "1", true, true, "ZAV : Desktop : Instant enabled"},
      {"0", "0", false, false, "ZAV : Desktop : Un-Attended enabled"},
      {nullptr, nullptr, false, false, "ZAV : Desktop : Un-Attended enabled"},
      {"11", "1", false, true, "ZAV : Desktop : Un-Attended enabled"},
      {"1", "01", true, false, "ZAV : Desktop : Instant enabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.instant ? c.instant : "-") << " " << (c.auto_quality ? c.auto_quality : "-"));
    zvtest::TempDir dir;
    const std::string ini = dir.File("ZAVSettings.ini");
    base::WriteIniString(ini, "General Settings", "Other", "x");
    if (c.instant) base::WriteIniString(ini, "General Settings", "InstantInSession", c.instant);
    if (c.auto_quality) base::WriteIniString(ini, "Advanced Settings", "EnableAutoQuality", c.auto_quality);
    host::EncodingDeps deps;
    deps.settings_path = ini;
    host::ZAVVideoEncoding video(std::move(deps), 11, 1);
    // The opposite of what the settings say first, so a setting that is not applied shows.
    video.SetAttended(!c.attended);
    video.SetAutoQuality(!c.auto_on);
    zvtest::LogCapture logs;
    host::ApplySessionKindSettings(ini, video);
    EXPECT_EQ(video.IsAttended(), c.attended);
    EXPECT_EQ(video.IsAutoQuality(), c.auto_on);
    EXPECT_TRUE(logs.Contains(c.line));
  }
}

}  // namespace

namespace {

// The older release's messages 75 and 76 end with the computer name, written with their head as one
// message; without a service socket nothing is written.
TEST(OlderStartUpMessages, TheMachineNameFollowsTheHeadInOneMessage) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  host::ServiceSocket socket(fds[0]);
  host::ServiceSender sender(&socket);
  const uint8_t head[] = {75, 0, 0, 5, 0x56};
  ASSERT_TRUE(host::SendMachineNameToViewer(sender, protocol::ByteView(head, sizeof head)));
  std::string got;
  char b[256];
  ssize_t n;
  while ((n = ::recv(fds[1], b, sizeof b, MSG_DONTWAIT)) > 0) got.append(b, static_cast<size_t>(n));
  const std::string name = host::OlderComputerName(host::ChatComputerName());
  const std::string want = std::string("\x4b\x00\x00\x05\x56", 5) + std::string("\x00\x00\x00", 3) +
                           static_cast<char>(name.size()) + name;
  EXPECT_EQ(got, want);
  ::close(fds[1]);

  host::ServiceSender unset(nullptr);
  EXPECT_FALSE(host::SendMachineNameToViewer(unset, protocol::ByteView(head, sizeof head)));
}

}  // namespace

namespace {

// The older release has no remote stylus: nothing is made for it, not even the probe of the
// application in front that the drawing-tool switching reads.
TEST(HostStylus, OnlyTheCurrentHostMakesTheStylusAndItsProbe) {
  zvtest::TempDir dir;
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "older" : "current");
    int opened = 0;
    host::HostPlatform backends;
    backends.open_foreground = [&opened] {
      ++opened;
      return std::unique_ptr<platform::input::ForegroundProbe>();
    };
    const std::unique_ptr<host::HostStylus> stylus =
        host::MakeHostStylus(older, backends, nullptr, dir.File("ZAVSettings.ini"));
    EXPECT_EQ(stylus == nullptr, older);
    EXPECT_EQ(opened, older ? 0 : 1);
    if (stylus) {
      EXPECT_NE(stylus->channel(), nullptr);
    }
  }
}

}  // namespace
