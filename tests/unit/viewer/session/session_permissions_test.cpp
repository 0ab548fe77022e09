// The clipboard permission table and the policy locks, on the permissions part alone.
#include "viewer/session/session_permissions.h"

#include <gtest/gtest.h>

#include <atomic>

#include "viewer/session/session_facts.h"

namespace viewer {
namespace {

TEST(SessionPermissionsTest, ClipboardTable) {
  struct Case {
    const char* name;
    bool content, ft, v2h, h2v, view_only;
    bool type1, type4_v2h, type4_h2v, type5, type6;
  };
  const Case cases[] = {
      {"all allowed", true, true, true, true, false, true, true, true, true, false},
      {"sync switches decide text", true, true, false, true, false, true, false, true, true, false},
      {"no content copy-paste: 4 and 5 refused, files follow FT", false, true, true, true, false, true, false, false, false, false},
      {"no file transfer", true, false, true, true, false, false, true, true, false, false},
      {"view-only refuses every type", true, true, true, true, true, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFacts facts;
    facts.content_copy_paste_allowed = c.content;
    facts.ft_allowed = c.ft;
    std::atomic<bool> view_only{c.view_only};
    SessionPermissions p(facts, view_only);
    p.clipboard_v2h().store(c.v2h);
    p.clipboard_h2v().store(c.h2v);
    EXPECT_EQ(p.ClipboardAllowed(ClipboardKind::kFilePaths, true), c.type1);
    EXPECT_EQ(p.ClipboardAllowed(ClipboardKind::kFileDragDrop, false), c.type1);
    EXPECT_EQ(p.ClipboardAllowed(ClipboardKind::kHostFilePaste, false), c.type1);
    EXPECT_EQ(p.ClipboardAllowed(ClipboardKind::kContent, true), c.type4_v2h);
    EXPECT_EQ(p.ClipboardAllowed(ClipboardKind::kContent, false), c.type4_h2v);
    EXPECT_EQ(p.ClipboardAllowed(ClipboardKind::kClipboardFiles, true), c.type5);
    EXPECT_EQ(p.ClipboardAllowed(6, true), c.type6);
    EXPECT_EQ(p.ClipboardAllowed(0, true), false);
  }
}

// The part reads the session's view-only flag as it is at each question, not as it was when made.
TEST(SessionPermissionsTest, ViewOnlyIsReadAtEachQuestion) {
  SessionFacts facts;
  std::atomic<bool> view_only{false};
  SessionPermissions p(facts, view_only);
  EXPECT_TRUE(p.ClipboardAllowed(ClipboardKind::kContent, true));
  view_only.store(true);
  EXPECT_FALSE(p.ClipboardAllowed(ClipboardKind::kContent, true));
  view_only.store(false);
  EXPECT_TRUE(p.ClipboardAllowed(ClipboardKind::kContent, true));
}

TEST(SessionPermissionsTest, PolicyLocksByName) {
  struct Case {
    const char* policy;
    std::atomic<bool>& (SessionPermissions::*lock)() const;
  };
  const Case cases[] = {
      {"FILETRANSFER", &SessionPermissions::ft_policy},
      {"LOCKSCREEN_LOCKONEXIT", &SessionPermissions::lock_policy},
      {"BLANKHOSTSCREEN", &SessionPermissions::bhs_policy},
      {"BLOCKINPUTS", &SessionPermissions::bri_policy},
      {"REMOTESOUND", &SessionPermissions::sound_policy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    SessionFacts facts;
    std::atomic<bool> view_only{false};
    SessionPermissions p(facts, view_only);
    p.SetPolicyLock(c.policy, true);
    // Exactly the named lock is set.
    for (const Case& other : cases) EXPECT_EQ((p.*other.lock)().load(), &other == &c) << other.policy;
    p.SetPolicyLock(c.policy, false);
    EXPECT_FALSE((p.*c.lock)().load());
  }
  // A name without a lock, and the clipboard and keystroke locks the menus set, stay as they are.
  SessionFacts facts;
  std::atomic<bool> view_only{false};
  SessionPermissions p(facts, view_only);
  p.SetPolicyLock("CLIPBOARD", true);
  p.SetPolicyLock("filetransfer", true);
  for (const Case& c : cases) EXPECT_FALSE((p.*c.lock)().load()) << c.policy;
  EXPECT_FALSE(p.clipboard_policy().load());
}

}  // namespace
}  // namespace viewer
