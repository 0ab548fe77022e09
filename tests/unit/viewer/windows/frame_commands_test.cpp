// The frame's decisions that need no session: monitor stepping, where the monitor windows' shortcut
// items land, the close sequence's variants and the settings a close resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/ini.h"
#include "tests/support/temp_dir.h"
#include "viewer/windows/close_sequence.h"
#include "viewer/windows/frame_commands.h"

namespace viewer {
namespace {

TEST(FrameCommands, MonitorStepping) {
  struct Case {
    const char* name;
    bool next;
    int current, count;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"next from monitor 1 of 2", true, 1, 2, 51003},
      {"next from the last wraps to monitor 1", true, 3, 3, 51002},
      {"previous from monitor 1 goes to the last", false, 1, 3, 51004},
      {"previous from monitor 2", false, 2, 2, 51002},
      {"next from all-in-one shows monitor 1", true, 0, 2, 51002},
      {"previous from all-in-one selects nothing", false, 0, 2, std::nullopt},
      {"a current number beyond the count", true, 4, 2, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(MonitorStepCommand(c.next, c.current, c.count), c.expected) << c.name;
}

TEST(FrameCommands, MonitorWindowItemsLandOnTheirOwnSlots) {
  EXPECT_EQ(SlotForMonitorWindowCommand(51011), MonitorWindowSlot::kZavShortcuts);
  EXPECT_EQ(SlotForMonitorWindowCommand(51012), MonitorWindowSlot::kSystemShortcuts);
  EXPECT_EQ(SlotForMonitorWindowCommand(51013), MonitorWindowSlot::kInputReleaseShortcuts);
  EXPECT_EQ(SlotForMonitorWindowCommand(51014), MonitorWindowSlot::kRemapCmdShortcuts);
  EXPECT_EQ(SlotForMonitorWindowCommand(51015), MonitorWindowSlot::kRodiru);
  EXPECT_EQ(SlotForMonitorWindowCommand(51009), MonitorWindowSlot::kNone);
  EXPECT_EQ(SlotForMonitorWindowCommand(51016), MonitorWindowSlot::kNone);
}

TEST(FrameCommands, CtrlAltDigitsPickMonitorItems) {
  const std::pair<int, std::optional<int>> cases[] = {
      {'1', 51002}, {'3', 51004}, {'6', 51007}, {'0', std::nullopt}, {'7', std::nullopt}, {'F', std::nullopt},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(MonitorMenuIdFromKey(key), want) << static_cast<char>(key);
}

TEST(FrameCommands, OnlyTheTogglesGoOnToDefaultProcessing) {
  for (int id : {40007, 40014, 40086, 40095, 40113, 40122}) EXPECT_TRUE(FrameCommandGoesToDefault(id)) << id;
  for (int id : {40001, 141, 51009, 10001, 40079}) EXPECT_FALSE(FrameCommandGoesToDefault(id)) << id;
}

TEST(FrameCommands, ConnectionInfoNamesTheCodecByEachRoadsRule) {
  const struct {
    bool frame_form, session_hevc, decoder_hevc, android;
    const char* codec;
  } cases[] = {
      {true, false, true, false, "H265"},   // the frame: the library offers HEVC
      {true, true, false, false, "H264"},   // the frame: no HEVC decoder, whatever the session decodes
      {false, false, true, false, "H264"},  // the toolbar: the session decodes H.264
      {false, true, false, false, "H265"},  // the toolbar: the session decodes HEVC
      {true, true, true, true, "H264"},     // an Android host, either road
      {false, true, true, true, "H264"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frame_form << c.session_hevc << c.decoder_hevc << c.android);
    EXPECT_STREQ(viewer::ConnectionInfoCodec(c.frame_form, c.session_hevc, c.decoder_hevc, c.android), c.codec);
  }
}

TEST(CloseSequence, VariantsByTheHelpersThisViewerLaunched) {
  struct Case {
    CloseHelperFacts facts;
    CloseVariant expected;
  };
  const Case cases[] = {
      {{true, true, false, false}, CloseVariant::kA},
      {{true, false, true, true}, CloseVariant::kB},  // the drag-and-drop console decides first
      {{false, false, true, true}, CloseVariant::kC},
      {{false, false, true, false}, CloseVariant::kD},
      {{false, true, false, true}, CloseVariant::kE},  // running but not ours: nothing to end
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseCloseVariant(c.facts), c.expected) << CloseVariantName(c.expected);
}

TEST(CloseSequence, WhereEachVariantReportsToHostAndLauncher) {
  // The host hears 123 before the launcher hears 1018 in A and B, after it in C, D and E; only E
  // tells the file-transfer viewer the connection closed; every variant ends with the clean-up.
  auto index = [](CloseVariant v, CloseStep s) {
    const auto steps = CloseSteps(v);
    return static_cast<int>(std::find(steps.begin(), steps.end(), s) - steps.begin());
  };
  for (CloseVariant v : {CloseVariant::kA, CloseVariant::kB, CloseVariant::kC, CloseVariant::kD, CloseVariant::kE}) {
    SCOPED_TRACE(CloseVariantName(v));
    const auto steps = CloseSteps(v);
    const bool report_first = v == CloseVariant::kA || v == CloseVariant::kB;
    EXPECT_EQ(index(v, CloseStep::kExitReport) < index(v, CloseStep::kPipe1018), report_first);
    EXPECT_EQ(index(v, CloseStep::kFtViewerPipeClosed) < static_cast<int>(steps.size()), v == CloseVariant::kE);
    EXPECT_EQ(steps.back(), CloseStep::kCleanup);
    EXPECT_EQ(steps[steps.size() - 2], CloseStep::kDestroyMonitorWindows);
  }
  EXPECT_STREQ(CloseTexts(CloseVariant::kE).pipe_marker, "1018------------->6");
  EXPECT_STREQ(CloseTexts(CloseVariant::kA).exit_line, "ZAV : ZAVClientConnection=send 123===5");
}

TEST(CloseSequence, SettingsResetOnlyExactOnesAndEmptyThePrinterPreferences) {
  zvtest::TempDir dir;
  const std::string ini = dir.File("ZAVSettings.ini");
  base::WriteIniString(ini, "General Settings", "ViewOnlyWeb", "2");
  base::WriteIniString(ini, "General Settings", "ViewOnlyPolicyFlag", "1");
  base::WriteIniString(ini, "General Settings", "PauseRecordPolicy", "11");
  base::WriteIniString(ini, "Printer Preference", "Duplex", "1");
  base::WriteIniString(ini, "Printer Preference", "Paper Size Name", "A4");
  ResetSessionSettingsOnClose(ini);
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ViewOnlyWeb", "?"), "2");
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "ViewOnlyPolicyFlag", "?"), "0");
  EXPECT_EQ(base::ReadIniString(ini, "General Settings", "PauseRecordPolicy", "?"), "11");
  EXPECT_EQ(base::ReadIniString(ini, "Printer Preference", "Duplex", "?"), "");
  EXPECT_EQ(base::ReadIniString(ini, "Printer Preference", "Paper Size Name", "?"), "");
  EXPECT_EQ(base::ReadIniString(ini, "Printer Preference", "Pages Per Sheet", "?"), "");
}

}  // namespace
}  // namespace viewer
