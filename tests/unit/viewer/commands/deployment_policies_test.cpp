// The deployment policies of the four host settings: the outcome table against a settings file, with
// the exact bytes the host receives, the launcher's pipe texts and the menu marks.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "base/ini.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/host/input/log_capture.h"
#include "viewer/app/pipe_client.h"
#include "viewer/commands/deployment_policies.h"

namespace viewer {
namespace {

constexpr char kHost[] = "00-11-22-33-44-55";
constexpr char kDesc[] = "Office PC";
constexpr char kUser[] = "alice";

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

class RecordingTarget final : public IDeploymentTarget {
 public:
  std::optional<int> WriteToHost(uint8_t type, const std::vector<uint8_t>& body) override {
    if (!connected) return std::nullopt;
    std::vector<uint8_t> wire{type};
    wire.insert(wire.end(), body.begin(), body.end());
    wire_.push_back(Hex(wire));
    return write_result;
  }
  bool HasHost() override { return connected; }
  void ConnectionBroken() override { ++broken; }
  void RecordBlankScreen(bool on) override { blank_recorded.push_back(on); }
  void SendPipe(int code) override {
    PipeMessageContext ctx;
    pipe.push_back(BuildPipeMessage(code, kDesc, 0, ctx).value_or("?"));
  }
  void MarkMonitorMenus(int id, MenuMark mark) override { menus.push_back("monitors " + Mark(id, mark)); }
  void MarkSessionMenu(int id, MenuMark mark) override { menus.push_back("session " + Mark(id, mark)); }
  void HideSoundOption() override { ++sound_hidden; }
  void ShowSoundState(bool on) override { sound_shown.push_back(on); }
  std::vector<std::string> TakeWire() { return std::exchange(wire_, {}); }

  static std::string Mark(int id, MenuMark m) {
    return std::to_string(id) + (m == MenuMark::kCheck ? " check" : m == MenuMark::kUncheck ? " uncheck" : " disable");
  }
  bool connected = true;
  int write_result = 1, broken = 0, sound_hidden = 0;
  std::vector<std::string> pipe, menus;
  std::vector<bool> sound_shown, blank_recorded;

 private:
  std::vector<std::string> wire_;
};

class DeploymentTest : public ::testing::Test {
 protected:
  DeploymentPlaces Places(bool web = false, bool instant = false) {
    DeploymentPlaces p;
    p.ini = ini;
    p.host_section = kHost;
    p.desc_section = kDesc;
    p.web_launch = web;
    p.instant = instant;
    return p;
  }
  void Set(const std::string& section, const std::string& key, const std::string& value) {
    base::WriteIniString(ini, section, key, value);
  }
  std::string Get(const std::string& section, const std::string& key) {
    return base::ReadIniString(ini, section, key, "<none>", 64);
  }
  zvtest::TempDir dir;
  std::string ini = dir.File("ZAVSettings.ini");
  RecordingTarget target;
};

// One evaluation of blank host screen or block remote input from a fresh process (state off).
struct HostSettingCase {
  const char* name;
  const char* permission;
  const char* deployment;
  const char* acknowledged;  // "" leaves the key out
  const char* stored;        // "" leaves the key out
  bool state, enforced;
  bool blank_sent;  // blank host screen sends on a change or when enforced
  const char* blank_stored_after;
  const char* block_stored_after;
};

const HostSettingCase kHostSettingCases[] = {
    {"permission 0: nothing sent, choice untouched", "0", "3", "", "1", false, false, false, "1", "1"},
    {"new 1: on and stored", "", "1", "", "0", true, false, true, "1", "1"},
    {"new 0: off and stored", "1", "0", "", "1", false, false, true, "0", "0"},
    {"acknowledged 1: the stored choice rules", "", "1", "1", "0", false, false, false, "0", "0"},
    {"3: on and enforced, choice untouched", "", "3", "3", "0", true, true, true, "0", "0"},
    {"2: off and enforced, choice untouched", "", "2", "", "1", false, true, true, "1", "1"},
    {"other value: the stored choice", "", "9", "9", "1", true, false, true, "1", "1"},
    {"nothing at all: off", "", "", "", "", false, false, false, "<none>", "0"},
};

TEST_F(DeploymentTest, BlankHostScreenOutcomeTable) {
  for (const HostSettingCase& c : kHostSettingCases) {
    SCOPED_TRACE(c.name);
    std::remove(ini.c_str());
    Set("DesktopIconClick", "Username", kUser);
    Set(kUser, "BHS", c.permission);
    Set(kHost, "bhs_deployment", c.deployment);
    if (*c.acknowledged) Set(kHost, "bhs_deployment_updated", c.acknowledged);
    if (*c.stored) Set(kHost, "BlankHostScreen", c.stored);
    target = RecordingTarget();
    DeploymentPolicies p(Places(), target);
    p.ApplyBlankHostScreenDeployment();
    EXPECT_EQ(p.screen_blanked(), c.state);
    EXPECT_EQ(p.blank_enforced(), c.enforced);
    EXPECT_EQ(Get(kHost, "bhs_deployment_updated"), c.deployment);
    EXPECT_EQ(Get("WebLauncher", "bhs_deployment_updated"), *c.acknowledged ? "<none>" : c.deployment);
    EXPECT_EQ(Get(kHost, "BlankHostScreen"), c.blank_stored_after);
    std::vector<std::string> wire, pipe, menus;
    if (c.blank_sent) {
      wire.push_back(c.state ? "09 09 01 00 00" : "09 09 00 00 00");
      if (c.state) pipe.push_back("3001|Office PC|BHS");
      const char* mark = c.state ? " check" : " uncheck";
      menus = {std::string("monitors 40007") + mark, std::string("session 40007") + mark};
    }
    if (std::string(c.permission) == "0") menus = {"monitors 40007 disable", "session 40007 disable"};
    EXPECT_EQ(target.TakeWire(), wire);
    EXPECT_EQ(target.pipe, pipe);
    EXPECT_EQ(target.menus, menus);
    EXPECT_EQ(target.blank_recorded, c.blank_sent ? std::vector<bool>{c.state} : std::vector<bool>{});
    EXPECT_EQ(p.blank_not_allowed(), std::string(c.permission) == "0");
    // Later evaluations in the same process change nothing once it is not allowed.
    if (p.blank_not_allowed()) {
      Set(kUser, "BHS", "1");
      Set(kHost, "bhs_deployment", "1");
      p.ApplyBlankHostScreenDeployment();
      EXPECT_TRUE(target.TakeWire().empty());
      EXPECT_FALSE(p.screen_blanked());
    }
  }
}

TEST_F(DeploymentTest, BlockRemoteInputOutcomeTableSendsOnEveryRun) {
  for (const HostSettingCase& c : kHostSettingCases) {
    SCOPED_TRACE(c.name);
    std::remove(ini.c_str());
    Set("WebLauncher", "BRI", c.permission);  // a web launch reads its permission here
    Set(kHost, "bri_deployment", c.deployment);
    if (*c.acknowledged) Set(kHost, "bri_deployment_updated", c.acknowledged);
    if (*c.stored) Set(kHost, "BlockRemoteInput", c.stored);
    target = RecordingTarget();
    DeploymentPolicies p(Places(/*web=*/true), target);
    p.ApplyBlockRemoteInputDeployment();
    EXPECT_EQ(p.input_blocked(), c.state);
    EXPECT_EQ(p.block_enforced(), c.enforced);
    const bool sent = std::string(c.permission) != "0";
    std::vector<std::string> wire, pipe, menus;
    if (sent) {
      wire.push_back(c.state ? "80 80 01" : "80 80 00");
      if (c.state) pipe.push_back("3002|Office PC|BRI");
      const char* mark = c.state ? " check" : " uncheck";
      menus = {std::string("monitors 40113") + mark, std::string("session 40113") + mark};
    } else {
      menus = {"monitors 40113 disable", "session 40113 disable"};
    }
    EXPECT_EQ(target.TakeWire(), wire);
    EXPECT_EQ(target.pipe, pipe);
    EXPECT_EQ(target.menus, menus);
    EXPECT_EQ(Get(kHost, "BlockRemoteInput"), c.block_stored_after);
    p.ApplyBlockRemoteInputDeployment();
    EXPECT_EQ(target.TakeWire(), wire);
  }
}

TEST_F(DeploymentTest, BlankHostScreenSecondRunWithNothingChangedSendsNothing) {
  Set(kHost, "bhs_deployment", "1");
  DeploymentPolicies p(Places(), target);
  p.ApplyBlankHostScreenDeployment();
  EXPECT_EQ(target.TakeWire(), (std::vector<std::string>{"09 09 01 00 00"}));
  p.ApplyBlankHostScreenDeployment();
  EXPECT_TRUE(target.TakeWire().empty());
  // The user turns it off; the acknowledged deployment does not turn it on again.
  Set(kHost, "BlankHostScreen", "0");
  p.ApplyBlankHostScreenDeployment();
  EXPECT_EQ(target.TakeWire(), (std::vector<std::string>{"09 09 00 00 00"}));
  EXPECT_FALSE(p.screen_blanked());
  EXPECT_EQ(target.pipe, (std::vector<std::string>{"3001|Office PC|BHS"}));
}

TEST_F(DeploymentTest, EnforcementOutlivesLaterValuesAndNotificationsKeepTheChoice) {
  Set(kHost, "bhs_deployment", "3");
  Set(kHost, "BlankHostScreen", "0");
  DeploymentPolicies p(Places(), target);
  p.ApplyBlankHostScreenDeployment();
  EXPECT_TRUE(p.blank_enforced());
  Set(kHost, "bhs_deployment", "5");
  p.ApplyBlankHostScreenDeployment();
  EXPECT_TRUE(p.blank_enforced());
  EXPECT_TRUE(p.screen_blanked());  // the stored "0" is not consulted any more
  p.SetBlankHostScreenState(false);
  EXPECT_EQ(Get(kHost, "BlankHostScreen"), "0");
  p.SetBlankHostScreenState(true);
  EXPECT_EQ(Get(kHost, "BlankHostScreen"), "0");
}

TEST_F(DeploymentTest, LockOnSessionEndTable) {
  struct Case {
    const char* name;
    const char* deployment;
    const char* stored;
    bool not_allowed;
    bool state, enforced;
    std::vector<std::string> wire;
    // An enforced value leaves the user's choice as it was, also through the menu-state step.
    const char* stored_after;
  };
  const Case cases[] = {
      {"new 1", "1", "0", false, true, false, {"7C 01"}, "1"},
      {"3", "3", "0", false, true, true, {"7C 01"}, "0"},
      {"2 keeps it off", "2", "1", false, false, true, {"7C 00"}, "1"},
      {"stored choice", "", "1", false, true, false, {"7C 01"}, "1"},
      {"not allowed: read, not sent", "", "1", true, true, false, {}, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(ini.c_str());
    Set(kHost, "ls_deployment", c.deployment);
    Set(kHost, "LockOnSessionEnd", c.stored);
    target = RecordingTarget();
    DeploymentPolicies p(Places(), target);
    if (c.not_allowed) p.SetLockOnSessionEndNotAllowed();
    p.ApplyLockOnSessionEndDeployment();
    EXPECT_EQ(p.lock_on_session_end(), c.state);
    EXPECT_EQ(p.lock_enforced(), c.enforced);
    EXPECT_EQ(target.TakeWire(), c.wire);
    EXPECT_TRUE(target.pipe.empty());
    EXPECT_EQ(Get(kHost, "LockOnSessionEnd"), c.stored_after);
    if (c.not_allowed) {
      EXPECT_EQ(target.menus, (std::vector<std::string>{"monitors 40080 disable", "session 40080 disable"}));
    }
    // The host's report of its state then: the menus follow, the stored choice only when not enforced.
    p.SetLockOnSessionEndState(c.state ? 0 : 1);
    EXPECT_EQ(Get(kHost, "LockOnSessionEnd"), c.enforced ? c.stored_after : (c.state ? "0" : "1"));
  }
}

// Each connection's check answers for its own write: an earlier failure does not fail the next one.
TEST_F(DeploymentTest, TheLockCheckAnswersForItsOwnWrite) {
  DeploymentPolicies p(Places(), target);
  for (const int result : {-1, 2, -1, 2}) {
    target.write_result = result;
    EXPECT_EQ(p.ApplyLockOnSessionEndAndCheck(), result > 0) << result;
  }
  EXPECT_EQ(target.broken, 2);
}

TEST_F(DeploymentTest, FailedWritesReportTheLossAndTheLockIsNotDelivered) {
  target.write_result = -1;
  DeploymentPolicies p(Places(), target);
  p.ApplyLockOnSessionEndDeployment();
  EXPECT_FALSE(p.lock_delivered());
  p.SendBlockRemoteInput(true);
  EXPECT_EQ(target.broken, 2);
  EXPECT_TRUE(p.input_blocked());  // the state stays as set
  // Without a connection the senders only record the state, and say nothing of a change they did not
  // send; the pipe still hears of "on".
  zvtest::LogCapture log;
  target.connected = false;
  p.SendHostBlankScreen(true);
  EXPECT_EQ(target.broken, 2);
  EXPECT_FALSE(log.Contains("SendHostBlankScreen::SendHostBlankScreen changed"));
  EXPECT_TRUE(p.screen_blanked());
  EXPECT_EQ(target.pipe, (std::vector<std::string>{"3002|Office PC|BRI", "3001|Office PC|BHS"}));
  target.connected = true;
  target.write_result = 1;
  p.SendHostBlankScreen(false);
  EXPECT_TRUE(log.Contains("SendHostBlankScreen::SendHostBlankScreen changed : 0"));
}

TEST_F(DeploymentTest, RemoteSoundTable) {
  struct Case {
    const char* name;
    const char* permission;
    const char* deployment;
    const char* stored;
    bool on, enforced, hidden;
  };
  const Case cases[] = {
      {"new 1", "", "1", "0", true, false, false},
      {"new 0", "", "0", "1", false, false, false},
      {"3", "", "3", "0", true, true, false},
      {"2", "", "2", "1", false, true, false},
      {"stored", "", "", "1", true, false, false},
      {"permission 0 hides the button; a stored 1 still plays", "0", "3", "1", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(ini.c_str());
    Set("DesktopIconClick", "Username", kUser);
    Set(kUser, "ResumeSound", c.permission);
    Set(kHost, "rs_deployment", c.deployment);
    Set(kHost, "ResumeSound", c.stored);
    target = RecordingTarget();
    DeploymentPolicies p(Places(), target);
    p.ApplyResumeSoundDeployment();
    EXPECT_EQ(p.sound_on(), c.on);
    EXPECT_EQ(p.sound_enforced(), c.enforced);
    EXPECT_EQ(target.sound_hidden, c.hidden ? 1 : 0);
    EXPECT_EQ(p.sound_option(), !c.hidden);
    EXPECT_EQ(p.sound_permission(), c.permission);
    EXPECT_EQ(target.sound_shown, std::vector<bool>{c.on});
    EXPECT_TRUE(target.TakeWire().empty());
  }
}

// Unlike the host settings, a sound deployment once seen new keeps being applied for the process:
// the user's later choice does not outlast the next evaluation while the value stays "1" or "0".
TEST_F(DeploymentTest, SoundDeploymentSeenNewKeepsApplyingForTheProcess) {
  Set(kHost, "rs_deployment", "1");
  Set(kHost, "bri_deployment", "1");
  DeploymentPolicies p(Places(), target);
  p.ApplyResumeSoundDeployment();
  p.ApplyBlockRemoteInputDeployment();
  ASSERT_TRUE(p.sound_on());
  ASSERT_TRUE(p.input_blocked());
  Set(kHost, "ResumeSound", "0");
  Set(kHost, "BlockRemoteInput", "0");
  p.ApplyResumeSoundDeployment();
  p.ApplyBlockRemoteInputDeployment();
  EXPECT_TRUE(p.sound_on());
  EXPECT_EQ(Get(kHost, "ResumeSound"), "1");
  EXPECT_FALSE(p.input_blocked());
  EXPECT_EQ(Get(kHost, "BlockRemoteInput"), "0");
  // A fresh process finds the value acknowledged and leaves the choice in charge.
  DeploymentPolicies later(Places(), target);
  Set(kHost, "ResumeSound", "0");
  later.ApplyResumeSoundDeployment();
  EXPECT_FALSE(later.sound_on());
}

TEST_F(DeploymentTest, AndroidResetAppliesACurrentSoundDeploymentAgain) {
  Set(kHost, "rs_deployment", "1");
  DeploymentPolicies p(Places(), target);
  p.ApplyResumeSoundDeployment();
  EXPECT_TRUE(p.sound_on());
  p.ResetSoundForAndroid();
  EXPECT_EQ(Get(kHost, "ResumeSound"), "0");
  EXPECT_EQ(Get(kHost, "rs_deployment_updated"), "");
  p.ApplyResumeSoundDeployment();
  EXPECT_TRUE(p.sound_on());
  EXPECT_EQ(Get(kHost, "ResumeSound"), "1");
}

TEST_F(DeploymentTest, InstantSessionsUseTheDescriptionSectionOnly) {
  Set(kHost, "bhs_deployment", "3");
  Set(kDesc, "BlankHostScreen", "1");
  Set(kDesc, "LockOnSessionEnd", "junk");
  DeploymentPolicies p(Places(false, /*instant=*/true), target);
  p.ApplyBlankHostScreenSetting();
  p.ApplyBlockRemoteInputSetting();
  p.ApplyLockOnSessionEndSetting();
  EXPECT_EQ(target.TakeWire(), (std::vector<std::string>{"09 09 01 00 00", "80 80 00", "7C 00"}));
  EXPECT_EQ(target.menus, (std::vector<std::string>{"monitors 40007 check", "session 40007 check", "monitors 40113 uncheck",
                                                    "session 40113 uncheck", "monitors 40080 uncheck", "session 40080 uncheck"}));
  EXPECT_EQ(Get(kDesc, "LockOnSessionEnd"), "0");
  EXPECT_EQ(Get(kDesc, "BlockRemoteInput"), "0");
  EXPECT_EQ(Get(kHost, "bhs_deployment_updated"), "<none>");
  // The host's reports change no menu of an instant session.
  target.menus.clear();
  p.SetBlankHostScreenState(false);
  p.SetBlockRemoteInputState(true);
  EXPECT_TRUE(target.menus.empty());
}

}  // namespace
}  // namespace viewer
