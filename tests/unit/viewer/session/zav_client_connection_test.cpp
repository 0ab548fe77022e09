#include "viewer/session/zav_client_connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/base64.h"
#include "platform/display/display.h"
#include "platform/display/fake_display.h"
#include "tests/support/run_command.h"
#include "tests/unit/host/input/log_capture.h"
#include "tests/unit/viewer/session/session_fixture.h"
#include "viewer/app/command_line.h"
#include "viewer/session/helper_launches.h"

namespace {

using viewer::SessionFacts;
using viewer::ZAVClientConnection;
using viewer::ZAVClientConnectionArgs;

struct ConstructionCase {
  const char* name;
  std::function<void(zvtest::SessionFixture&, ZAVClientConnectionArgs&)> given;
  std::function<void(const SessionFacts&)> expect;
};

// The Android bar's size is settled with the session, before any window is made.
TEST(ZAVClientConnectionConstruction, TheAndroidBarSizeComesWithTheSession) {
  struct Case {
    const char* host_os;
    uint32_t widest_mode;
    int size;
  };
  for (const Case& c : {Case{"4", 1920, 32}, Case{"4", 2560, 64}, Case{"1", 2560, 0}}) {
    auto fake = std::make_shared<display::FakeDisplaySystem>();
    display::MonitorDesc m;
    m.primary = true;
    m.rect = {0, 0, 1920, 1080};
    m.modes = {{0, 1920, 1080, 60}, {1, c.widest_mode, 1080, 60}};
    fake->SetMonitors({m});
    display::SetDisplaySystem(fake);
    zvtest::SessionFixture fx;
    const ZAVClientConnectionArgs args = zvtest::SessionFixture::Args();
    fx.Set(args.HostDesc, "HostOS", c.host_os);
    ZAVClientConnection session(args, fx.Env());
    EXPECT_EQ(session.facts().android_display, c.size) << c.host_os << " " << c.widest_mode;
    EXPECT_EQ(session.window_port().WindowState().caption_height, c.size) << c.host_os << " " << c.widest_mode;
  }
  display::SetDisplaySystem(nullptr);
}

TEST(ZAVClientConnectionConstruction, TheReasonTextsStartAtTheirUnknownValues) {
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  EXPECT_EQ(session.parts().reports.reason_text(), "DEFAULT_UNKNOWN_REASON_15");
  EXPECT_EQ(session.parts().reports.reason_code(), "15");
  EXPECT_EQ(session.parts().reports.reconnection_reason(),
            "Reconnection for unknown reason. Mostly firewall blocking or network issue");
}

TEST(ZAVClientConnectionConstruction, SettingsAndLaunchValuesBecomeMembers) {
  const std::string host = "00-11-22-33-44-55";
  const std::string desc = "Office PC";
  const ConstructionCase cases[] = {
      {"defaults", [](auto&, auto&) {},
       [](const SessionFacts& f) {
         EXPECT_EQ(f.host_key, "4242");
         EXPECT_EQ(f.best_proxy_count, 2);
         EXPECT_TRUE(f.auto_quality);
         EXPECT_FALSE(f.better_speed || f.better_quality);
         EXPECT_EQ(f.route_label, "");  // no IsLANorTCP text: no label until a route is taken
         EXPECT_FALSE(f.lan);
         EXPECT_EQ(f.host_os, 1);
         EXPECT_EQ(f.host_version_number, 7800);
         EXPECT_EQ(f.host_os_major, 10);
         EXPECT_EQ(f.host_os_minor, 0);
         EXPECT_TRUE(f.ft_allowed);
         EXPECT_TRUE(f.content_copy_paste_allowed);
         EXPECT_EQ(f.host_ip, "192.168.1.20");
         EXPECT_EQ(f.codec_profile, "0");
       }},
      {"web launch with key 0 uses the default key setting",
       [](auto&, auto& a) { a.IsFromWeb = true; a.HostKey = "0"; },
       [](const SessionFacts& f) { EXPECT_EQ(f.host_key, "7351"); EXPECT_TRUE(f.web_launch); EXPECT_EQ(f.best_proxy_count, 5); }},
      {"web launch keeps another key", [](auto&, auto& a) { a.IsFromWeb = true; a.HostKey = "0815"; },
       [](const SessionFacts& f) { EXPECT_EQ(f.host_key, "0815"); }},
      {"normal launch keeps key 0", [](auto&, auto& a) { a.HostKey = "0"; },
       [](const SessionFacts& f) { EXPECT_EQ(f.host_key, "0"); }},
      {"default key is a setting",
       [](auto& s, auto& a) { s.Set("WebLauncher", "DefaultHostKey", "9999"); a.IsFromWeb = true; a.HostKey = "0"; },
       [](const SessionFacts& f) { EXPECT_EQ(f.host_key, "9999"); }},
      {"best proxy count from the description section",
       [&](auto& s, auto&) { s.Set(desc, "HostBestProxyCount", "4"); },
       [](const SessionFacts& f) { EXPECT_EQ(f.best_proxy_count, 4); }},
      {"best proxy count 1 becomes 2", [&](auto& s, auto&) { s.Set(desc, "HostBestProxyCount", "1"); },
       [](const SessionFacts& f) { EXPECT_EQ(f.best_proxy_count, 2); }},
      {"SPEED selects better speed regardless of case",
       [](auto& s, auto&) { s.Set("General Settings", "SelectedQuality", "SPEED"); },
       [](const SessionFacts& f) { EXPECT_TRUE(f.better_speed); EXPECT_FALSE(f.auto_quality); }},
      {"quality", [](auto& s, auto&) { s.Set("General Settings", "SelectedQuality", "quality"); },
       [](const SessionFacts& f) { EXPECT_TRUE(f.better_quality); }},
      {"the user's quality policy overrides the choice",
       [](auto& s, auto&) {
         s.Set("General Settings", "SelectedQuality", "speed");
         s.Set("DesktopIconClick", "Username", "alice");
         s.Set("alice", "session_quality_enabled", "1");
         s.Set("alice", "session_quality_mode", "1");
       },
       [](const SessionFacts& f) { EXPECT_TRUE(f.better_quality); EXPECT_FALSE(f.better_speed); }},
      {"the web policy overrides on a web launch",
       [](auto& s, auto& a) {
         a.IsFromWeb = true;
         s.Set("WebLauncher", "session_quality_enabled", "1");
         s.Set("WebLauncher", "session_quality_mode", "7");
         s.Set("General Settings", "SelectedQuality", "speed");
       },
       [](const SessionFacts& f) { EXPECT_TRUE(f.auto_quality); }},
      {"GO_LAN gives the LAN route", [](auto&, auto& a) { a.IsLANorTCP = "GO_LAN:abc:12:34"; },
       [](const SessionFacts& f) {
         EXPECT_EQ(f.route_label, "LAN CONNECTION");
         EXPECT_TRUE(f.lan);
         EXPECT_EQ(f.lan_item2, "abc");
         EXPECT_EQ(f.lan_item3, 12);
         EXPECT_EQ(f.lan_item4, 34);
       }},
      {"GO_LAN for a Linux host stays TCP",
       [&](auto& s, auto& a) { s.Set(desc, "HostOS", "6"); a.IsLANorTCP = "GO_LAN"; },
       [](const SessionFacts& f) { EXPECT_EQ(f.route_label, "TCP CONNECTION"); EXPECT_FALSE(f.lan); EXPECT_EQ(f.host_os, 6); }},
      {"GO_UDP", [](auto&, auto& a) { a.IsLANorTCP = "GO_UDP"; },
       [](const SessionFacts& f) { EXPECT_EQ(f.route_label, "UDP CONNECTION"); }},
      {"GO_TCP", [](auto&, auto& a) { a.IsLANorTCP = "GO_TCP"; },
       [](const SessionFacts& f) { EXPECT_EQ(f.route_label, "TCP CONNECTION"); }},
      {"an OS detail with a second dot is only logged", [](auto&, auto& a) { a.HostOSDetail = "10.15.7"; },
       [](const SessionFacts& f) { EXPECT_EQ(f.host_os_major, 0); EXPECT_EQ(f.host_os_minor, 0); }},
      {"ViewerHW 0 starts with StretchBlt", [](auto& s, auto&) { s.Set("Advanced Settings", "ViewerHW", "0"); },
       [](const SessionFacts& f) { EXPECT_FALSE(f.hardware_enabled); EXPECT_FALSE(f.d3d_usable); }},
      {"first-level FTAllowed 0 blocks file transfer",
       [](auto& s, auto&) { s.Set("DesktopIconClick", "Username", "bob"); s.Set("bob", "FTAllowed", "0"); },
       [](const SessionFacts& f) { EXPECT_FALSE(f.ft_allowed); }},
      {"host FTAllowed 0 blocks file transfer", [&](auto& s, auto&) { s.Set(host, "FTAllowed", "0"); },
       [](const SessionFacts& f) { EXPECT_FALSE(f.ft_allowed); }},
      {"web copy-paste policy blocks content copy-paste",
       [](auto& s, auto&) { s.Set("DesktopIconClick", "Username", "bob"); s.Set("bob", "web_copy_paste", "0"); },
       [](const SessionFacts& f) { EXPECT_FALSE(f.content_copy_paste_allowed); }},
      {"host copy_paste 2 blocks content copy-paste", [&](auto& s, auto&) { s.Set(host, "copy_paste", "2"); },
       [](const SessionFacts& f) { EXPECT_FALSE(f.content_copy_paste_allowed); }},
      {"placeholder host IP means none", [](auto&, auto& a) { a.HostIp = viewer::kNoHostIpPlaceholder; },
       [](const SessionFacts& f) { EXPECT_EQ(f.host_ip, ""); }},
      {"lock on session end", [&](auto& s, auto&) { s.Set(host, "LockOnSessionEnd", "1"); },
       [](const SessionFacts& f) { EXPECT_TRUE(f.lock_on_session_end); }},
      {"ls_deployment_updated 2 ignores it",
       [&](auto& s, auto&) { s.Set(host, "LockOnSessionEnd", "1"); s.Set(host, "ls_deployment_updated", "2"); },
       [](const SessionFacts& f) { EXPECT_FALSE(f.lock_on_session_end); }},
      {"the pipe suffix of the suite", [](auto& s, auto&) { s.Set("General Settings", "Pipe", "Suite7"); },
       [](const SessionFacts& f) { EXPECT_EQ(f.pipe_suffix, "Suite7"); }},
      {"the app launcher's pipe on a zip web launch",
       [&](auto& s, auto& a) {
         a.IsFromWeb = true;
         s.Set("General Settings", "zip_launch", "1");
         s.Set("General Settings", "Pipe", "Suite7");
         s.Set(host, "Pipe", "App3");
       },
       [](const SessionFacts& f) { EXPECT_EQ(f.pipe_suffix, "App3"); }},
      {"host key cut to its buffer", [](auto&, auto& a) { a.HostKey = std::string(300, 'k'); },
       [](const SessionFacts& f) { EXPECT_EQ(f.host_key.size(), 127u); }},
      {"viewer version number", [](auto& s, auto&) { s.Set("General Settings", "ProductVersion", "7.8.0.0"); },
       [](const SessionFacts& f) { EXPECT_EQ(f.viewer_version_number, 7800); }},
      {"schedule values from the host section",
       [&](auto& s, auto&) {
         s.Set(host, "is_scheduler_host", "1");
         s.Set(host, "scheduled_end_time", "23:59");
         s.Set(host, "scheduler_settings", "{\"concurent_access\":true,\"notify_user_before_session_end_minutes\":15}");
         s.Set(host, "resource_settings", "{\"exclusive_access\": true}");
       },
       [](const SessionFacts& f) {
         EXPECT_TRUE(f.schedule.is_scheduler_host);
         EXPECT_TRUE(f.schedule.concurent_access);
         EXPECT_EQ(f.schedule.notify_user_before_session_end_minutes, 15);
         EXPECT_FALSE(f.schedule.res_exclusive_access);  // written with a blank: never "true"
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::SessionFixture fx;
    auto args = zvtest::SessionFixture::Args();
    c.given(fx, args);
    ZAVClientConnection session(args, fx.Env());
    EXPECT_EQ(session.facts().settings_path, fx.settings());
    c.expect(session.facts());
    EXPECT_EQ(session.GetHandler(), nullptr);
    EXPECT_EQ(session.GetUSBSocket(), -1);
    EXPECT_EQ(session.GetProtocolLevel(), 1);
  }
}

TEST(ZAVClientConnectionConstruction, CommandLineFieldsReachTheArguments) {
  viewer::LaunchLine launch;
  launch.IsFromWeb = true;
  launch.IsInstant = true;
  viewer::ViewerCommandLine f;
  f.ProxyTopic = "p";
  f.OwnerTopicId = "o";
  f.HostMacID = "m";
  f.HostKey = "k";
  f.HostDesc = "d";
  f.CommandTail = "secret";
  f.IsLANorTCP = "GO_LAN";
  f.IsAdminMode = 1;
  const auto a = viewer::MakeSessionArgs(launch, f, "/data/", true);
  EXPECT_EQ(a.ProxyTopic, "p");
  EXPECT_EQ(a.OwnerTopicId, "o");
  EXPECT_EQ(a.HostOsPassword, "secret");
  EXPECT_EQ(a.IsLANorTCP, "GO_LAN");
  EXPECT_TRUE(a.IsFromWeb && a.IsInstant && a.IsAdminMode && a.Debug);
  EXPECT_EQ(a.HostDescIniPath, "/data/HostDesc.ini");
}

TEST(ZAVClientConnectionConstruction, StartUpsSessionArgumentsReachTheSession) {
  viewer::ViewerSessionArgs args;
  args.fields.ProxyTopic = "p";
  args.fields.HostMacID = "m";
  args.fields.HostDesc = "d";
  args.fields.CommandTail = "secret";
  args.IsHostDescUnicode = true;
  args.IsInstant = true;
  args.debug = true;
  args.HostDescIniPath = "/data/HostDesc.ini";
  args.HostDescUnicode = u"\u6771\u4eac";
  const auto a = viewer::MakeSessionArgs(args);
  EXPECT_EQ(a.HostDescUnicode, u"\u6771\u4eac");
  EXPECT_EQ(a.ProxyTopic, "p");
  EXPECT_EQ(a.HostMacID, "m");
  EXPECT_EQ(a.HostOsPassword, "secret");
  EXPECT_TRUE(a.IsHostDescUnicode && a.IsInstant && a.Debug);
  EXPECT_FALSE(a.IsFromWeb);
  EXPECT_EQ(a.HostDescIniPath, "/data/HostDesc.ini");

  // The factory start-up uses makes the session object itself.
  zvtest::SessionFixture fx;
  const auto session = viewer::MakeViewerSessionFactory(fx.Env())(args);
  const auto* made = dynamic_cast<const viewer::ZAVClientConnection*>(session.get());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->facts().relay_topic, "p");
  EXPECT_EQ(made->facts().host_mac_id, "m");
  EXPECT_EQ(made->facts().host_desc_ini_path, "/data/HostDesc.ini");
  EXPECT_EQ(session->FrameWindow(), nullptr);  // no windows before StartSession
}

// A description the launcher gave as Unicode text reaches the file-transfer viewer as it is, and the
// drag-and-drop programs in base64.
// The host's announcement of its drag (message 120) arms the display's and monitor views' drag start.
TEST(ZAVClientConnectionConstruction, TheHostsDraggedPathsArmTheWindowsDrag) {
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  EXPECT_FALSE(session.window_port().WindowState().host_drag_armed.load());
  session.OnDraggedPathsReceived();
  EXPECT_TRUE(session.window_port().WindowState().host_drag_armed.load());
}

TEST(ZAVClientConnectionConstruction, UnicodeHostDescReachesTheFileTransferViewerPlain) {
  for (const bool unicode : {false, true}) {
    zvtest::SessionFixture fx;
    auto args = zvtest::SessionFixture::Args();
    args.IsHostDescUnicode = unicode;
    ZAVClientConnection session(args, fx.Env());
    const std::string desc = session.facts().host_desc;
    ASSERT_FALSE(desc.empty());
    EXPECT_EQ(session.parts().helpers.helper_launches().FTViewerWords("", 0, 2).at(6),
              unicode ? desc : base::Base64Encode(desc))
        << unicode;
    EXPECT_EQ(session.parts().helpers.helper_launches().DragDropHelperWords("", 0, 2, 0, "").at(6),
              base::Base64Encode(desc))
        << unicode;
  }
}

TEST(ZAVClientConnectionConstruction, WebLaunchWritesItsMarksAndOwner) {
  zvtest::SessionFixture fx;
  auto args = zvtest::SessionFixture::Args();
  args.IsFromWeb = true;
  args.OwnerTopicId = "owner-9";
  ZAVClientConnection session(args, fx.Env());
  EXPECT_EQ(fx.Get("General Settings", "LaunchFromWeb"), "1");
  EXPECT_EQ(fx.Get("Office PC", "TokenOwner"), "owner-9");
}

TEST(ZAVClientConnectionConstruction, OneSessionFlagsAndPrinterPreferencesAreReset) {
  zvtest::SessionFixture fx;
  fx.Set("General Settings", "ViewOnlyWeb", "1");
  fx.Set("General Settings", "PauseRecordPolicy", "1");
  fx.Set("Printer Preference", "Duplex", "1");
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  EXPECT_EQ(fx.Get("General Settings", "ViewOnlyWeb"), "0");
  EXPECT_EQ(fx.Get("General Settings", "PauseRecordPolicy"), "0");
  EXPECT_EQ(fx.Get("Printer Preference", "Duplex"), "");
}

TEST(ZAVClientConnectionConstruction, RemoteResolutionWithNAIsCleared) {
  zvtest::SessionFixture fx;
  fx.Set("00-11-22-33-44-55", "RemoteResolution", "NA;");
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  EXPECT_EQ(fx.Get("00-11-22-33-44-55", "RemoteResolution"), "");
}

TEST(ZAVClientConnectionConstruction, TheLogSaysTheSessionStartsOnH264WhateverProfileIsAskedFor) {
  for (const char* profile : {"0", "1", "2"}) {
    SCOPED_TRACE(profile);
    zvtest::LogCapture log;
    zvtest::SessionFixture fx;
    fx.Set("encoder", "profile", profile);
    ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
    EXPECT_EQ(session.facts().codec_profile, "0");
    const std::string text = log.Text();
    const auto asked = text.find("ENCODE : encode type is H26");
    ASSERT_NE(asked, std::string::npos);
    // An H.265 preference is followed by what actually runs until the host's stream says otherwise.
    const auto runs = text.find("ENCODE : the session starts on H264 until the host names its codec");
    if (std::string(profile) == "0") EXPECT_EQ(runs, std::string::npos);
    else EXPECT_GT(runs, asked);
  }
}

TEST(ZAVClientConnectionConstruction, TheLocalComputerIsDescribedByItsOwnNameAndMachine) {
  zvtest::LogCapture log;
  zvtest::SessionFixture fx;
  // With hardware rendering switched off the log names the architecture the session was given.
  fx.Set("Advanced Settings", "ViewerHW", "0");
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  const SessionFacts& f = session.facts();
  // The computer's own addresses as iproute2 lists them, loopback aside: the last one.
  std::string resolved;
  std::istringstream lines(zvtest::RunCommand({"ip", "-4", "-o", "addr", "show"}).out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string index, name, family, address;
    words >> index >> name >> family >> address;
    if (family == "inet" && address.rfind("127.", 0) != 0) resolved = address.substr(0, address.find('/'));
  }
  EXPECT_EQ(f.local_ip, resolved);
  // The viewer's own Windows identity: 10.0 on a workstation.
  EXPECT_TRUE(log.Contains("ZAV : Desktop :                [1][10][0]"));
  EXPECT_EQ(f.local_windows_version_code, 0);
  EXPECT_FALSE(f.local_windows_server);
  EXPECT_EQ(f.local_windows_version, 10);
  const std::string machine = zvtest::RunCommand({"uname", "-m"}).out;
  if (machine.rfind("x86_64", 0) == 0) {
    EXPECT_TRUE(log.Contains("SYSTEM_ARCH=x64 (AMD64)")) << log.Text();
  } else if (machine.rfind("aarch64", 0) == 0) {
    EXPECT_TRUE(log.Contains("SYSTEM_ARCH=ARM64"));
  }
}

TEST(ZAVClientConnectionConstruction, AUnicodeDescriptionIsTheHostDescription) {
  struct Case {
    bool unicode;
    const char* want;
  };
  for (const Case& c : {Case{true, "B\u00fcro \u6771\u4eac"}, Case{false, "Office PC"}}) {
    SCOPED_TRACE(c.unicode);
    zvtest::SessionFixture fx;
    auto args = zvtest::SessionFixture::Args();
    args.IsHostDescUnicode = c.unicode;
    args.HostDescUnicode = u"B\u00fcro \u6771\u4eac";
    ZAVClientConnection session(args, fx.Env());
    EXPECT_EQ(session.GetHostDescription(), c.want);
    // The description's own section keeps the command line's name.
    EXPECT_EQ(session.facts().host_desc, "Office PC");
  }
}

TEST(ZAVClientConnectionSettings, SavedMonitorNumber) {
  struct Case {
    const char* host_os;
    bool instant;
    const char* value;
    const char* expected;
  } cases[] = {
      {"1", false, "1920*1080*0*1;2;", "2"},
      {"2", false, "1920*1080*0*1;3;", "3"},
      {"1", true, "1920*1080*0*1;2;", "1"},
      {"6", false, "1920*1080*0*1;2;", "1"},
      {"1", false, "", "1"},
      {"1", false, "NA;2;", "1"},
      {"1", false, "2;1920*1080*0*1;", "1"},
      {"1", false, "2", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    zvtest::SessionFixture fx;
    fx.Set("Office PC", "HostOS", c.host_os);
    auto args = zvtest::SessionFixture::Args();
    args.IsInstant = c.instant;
    ZAVClientConnection session(args, fx.Env());
    fx.Set("00-11-22-33-44-55", "RemoteResolution", c.value);  // construction may clear an NA value
    EXPECT_EQ(session.GetSavedMonitorNumber(), c.expected);
  }
}

TEST(ExtractJsonValue, ReadsAsTheProductDoes) {
  struct Case {
    const char* text;
    const char* key;
    const char* expected;
  } cases[] = {
      {R"({"a":true,"b":12})", "a", "true"},
      {R"({"a":true,"b":12})", "b", "12"},
      {R"({"a":"text","b":1})", "a", "text"},
      {R"({"a": 12})", "a", " 12"},
      {R"({"a": true})", "a", " true"},
      {R"({"a": "x","b":1})", "a", " \"x\""},
      {R"({"a":1})", "missing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(viewer::ExtractJsonValue(c.text, c.key), c.expected) << c.text;
}

TEST(IniSafeName, HostTextsCannotShapeTheSettingsFile) {
  EXPECT_EQ(viewer::IniSafeName("Office PC"), "Office PC");
  EXPECT_EQ(viewer::IniSafeName("a]\r\n[General Settings]"), "a____General Settings_");
  EXPECT_EQ(viewer::IniSafeName(";x=y"), "_x_y");
}

TEST(IniSafeName, AHostDescriptionCannotWriteIntoAnotherSection) {
  // A host description that tries to close its section header and open [General Settings].
  zvtest::SessionFixture fx;
  fx.Set("General Settings", "Pipe", "Suite7");
  auto args = zvtest::SessionFixture::Args();
  args.IsFromWeb = true;
  args.OwnerTopicId = "evil";
  args.HostDesc = "General Settings]\n[General Settings";
  ZAVClientConnection session(args, fx.Env());
  EXPECT_EQ(fx.Get("General Settings", "TokenOwner"), "<none>");
  EXPECT_EQ(fx.Get("General Settings", "Pipe"), "Suite7");
  EXPECT_EQ(fx.Get(viewer::IniSafeName(args.HostDesc), "TokenOwner"), "evil");
  for (const auto& name : base::IniSectionNames(fx.settings())) EXPECT_EQ(name.find('\n'), std::string::npos);
}

}  // namespace

namespace viewer {
namespace {

// The interface's sync flag is the one the player's refresh turns read.
TEST(ZAVClientConnectionPlayer, TheSyncFlagIsThePlayersEagerFlush) {
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  EXPECT_FALSE(session.audio_player().IsEagerAudioFlush());
  session.SetPlayerSyncFlag(true);
  EXPECT_TRUE(session.audio_player().IsEagerAudioFlush());
  session.SetPlayerSyncFlag(false);
  EXPECT_FALSE(session.audio_player().IsEagerAudioFlush());
}

// The remote size the connection set-up reads is the renderer's too, before any frame comes.
TEST(ZAVClientConnectionVideo, TheRemoteSizeIsTheRenderersRemoteSize) {
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  zvtest::LogCapture log;
  session.SetRemoteScreenSize(1366, 768);
  EXPECT_TRUE(log.Contains("DIRECTX11 : Main Class : Remote Machine  Width : 1366, Height : 768\r\n")) << log.Text();
  int w = 0, h = 0;
  session.parts().render_path->GetRenderSourceSize(&w, &h);
  EXPECT_EQ(w, 1366);
  EXPECT_EQ(h, 768);
}

TEST(ZAVClientConnectionVideo, NewResolutionRebuildsTheBitmapAndFramesFillIt) {
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  session.OnMonitorChanged(1366, 768);
  EXPECT_EQ(session.parts().video_output.framebuffer_width(), 1356);
  std::vector<uint8_t> picture(1366 * 768 * 4, 0x40);
  session.UpdateVideoBitmap(picture.data(), picture.size(), 1366 * 4, false);
  const auto bitmap = session.parts().video_output.Snapshot();
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->width(), 1366);
  EXPECT_EQ(bitmap->Pixel(1365, 767), 0x40404040u);
}

// Entering the mode with a 1366-wide first monitor: the session window is laid out for that monitor.
TEST(ZAVClientConnectionVideo, MonitorChangedForMultiTakesTheFirstMonitorsSize) {
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  session.OnMonitorChangedForMulti(1366, 768);
  EXPECT_EQ(session.parts().video_output.framebuffer_width(), 1356);
  int32_t w = 0, h = 0;
  session.GetRemoteScreenSize(w, h);
  EXPECT_EQ(w, 1366);
  EXPECT_EQ(h, 768);
  const auto bitmap = session.parts().video_output.Snapshot();
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width(), 1366);
  EXPECT_EQ(bitmap->height(), 768);
}

}  // namespace
}  // namespace viewer

namespace viewer {
namespace {

// A new remote size rebuilds the monitor menu, from the host's list where the host sends one and as
// the older menu elsewhere, and the View menu for every host but an Android one.
TEST(ZAVClientConnectionMonitorChange, MenusAreRebuiltByTheHostsKind) {
  struct Case {
    const char* name;
    const char* host_os;
    const char* version;
    bool legacy_menu, view_menu;
  };
  const Case cases[] = {
      {"current Windows host", "1", "7.8.0.0", false, true},
      {"Windows host before 7.5.5", "1", "7.5.4", true, true},
      {"Android host", "4", "7.8.0.0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::SessionFixture fx;
    fx.Set("Office PC", "HostOS", c.host_os);
    auto args = zvtest::SessionFixture::Args();
    args.hostVersion = c.version;
    ZAVClientConnection session(args, fx.Env());
    zvtest::LogCapture log;
    session.OnMonitorChanged(1280, 720);
    EXPECT_EQ(log.Contains("MONITOR : legacy monitor menu"), c.legacy_menu) << log.Text();
    EXPECT_EQ(log.Contains("ToolBar : Create viewer menu for first connection"), c.view_menu) << log.Text();
  }
}

// Every new remote size is weighed against the viewer's monitor, which may bring the hardware
// renderer back.
TEST(ZAVClientConnectionMonitorChange, ANewSizeIsWeighedForTheHardwareRenderer) {
  zvtest::SessionFixture fx;
  ZAVClientConnection session(zvtest::SessionFixture::Args(), fx.Env());
  zvtest::LogCapture log;
  session.OnMonitorChanged(1366, 768);
  EXPECT_TRUE(log.Contains("this->GetRemoteScreenHeight()-768,this->GetRemoteScreenWidth()-1366")) << log.Text();
}

}  // namespace
}  // namespace viewer

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {
namespace {

// The player's picture takes the renderer when it draws, as it is or, while a recording runs, as BGRA
// through the renderer's image step; without it the bitmap takes the picture as BGRA.
TEST(PlayerPictureSink, EachPictureTakesTheRoadOfTheRenderTypeAndTheRecording) {
  struct Case {
    bool hardware, recording;
    std::vector<std::string> calls;
  } cases[] = {
      {false, false, {"bitmap 8192 256"}},
      {false, true, {"record", "bitmap 8192 256"}},
      {true, false, {"frame 64x32"}},
      {true, true, {"record", "image 8192"}},
  };
  AVFrame* frame = av_frame_alloc();
  ASSERT_NE(frame, nullptr);
  frame->width = 64;
  frame->height = 32;
  frame->format = AV_PIX_FMT_YUV420P;
  ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hardware ? "hardware" : "bitmap") + (c.recording ? ", recording" : ""));
    std::vector<std::string> calls;
    PlayerPictureRoads roads;
    roads.hardware = [&] { return c.hardware; };
    roads.record = [&](const AVFrame&) { calls.push_back("record"); };
    roads.render_frame = [&](const AVFrame& f) {
      calls.push_back("frame " + std::to_string(f.width) + "x" + std::to_string(f.height));
    };
    roads.render_image = [&](const uint8_t*, size_t bytes) { calls.push_back("image " + std::to_string(bytes)); };
    roads.update_bitmap = [&](const uint8_t*, size_t bytes, int line) {
      calls.push_back("bitmap " + std::to_string(bytes) + " " + std::to_string(line));
    };
    PlayerPictureSink sink(roads);
    sink(*frame, c.recording);
    EXPECT_EQ(calls, c.calls);
  }
  av_frame_free(&frame);

  // A picture narrower than the scaler's vectors reaches the bitmap whole, and nothing past it is written.
  AVFrame* narrow = av_frame_alloc();
  ASSERT_NE(narrow, nullptr);
  narrow->width = 4;
  narrow->height = 2;
  narrow->format = AV_PIX_FMT_YUV420P;
  ASSERT_EQ(av_frame_get_buffer(narrow, 0), 0);
  std::vector<std::string> calls;
  PlayerPictureRoads roads;
  roads.hardware = [] { return false; };
  roads.update_bitmap = [&](const uint8_t*, size_t bytes, int line) {
    calls.push_back("bitmap " + std::to_string(bytes) + " " + std::to_string(line));
  };
  for (int i = 0; i < 3; ++i) {
    PlayerPictureSink sink(roads);
    sink(*narrow, false);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"bitmap 32 16", "bitmap 32 16", "bitmap 32 16"}));
  av_frame_free(&narrow);
}

}  // namespace
}  // namespace viewer
