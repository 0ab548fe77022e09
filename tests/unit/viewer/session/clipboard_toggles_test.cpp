// The clipboard permission table, the two sync switches with their stored keys, and message 141 as it
// reaches the host.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "platform/ui/menu.h"
#include "tests/unit/viewer/session/command_session.h"
#include "viewer/commands/keystroke_text.h"
#include "viewer/commands/menu_ids.h"

namespace viewer {
namespace {

using zvtest::Checked;
using zvtest::kHost;

using zvtest::CommandSession;
using zvtest::HostKind;

TEST(ClipboardPermission, Table) {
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
    CommandSession s(HostKind{}, [&](zvtest::SessionFixture& fx) {
      if (!c.content) fx.Set(kHost, "copy_paste", "2");
      if (!c.ft) fx.Set(kHost, "FTAllowed", "0");
      fx.Set(kHost, "ClipboardSyncV2H", c.v2h ? "1" : "0");
      fx.Set(kHost, "ClipboardSyncH2V", c.h2v ? "1" : "0");
    });
    s.Connect();
    if (c.view_only) s->OnViewOnly();
    EXPECT_EQ(s->GetClipboardPermission(1, true), c.type1);
    EXPECT_EQ(s->GetClipboardPermission(3, false), c.type1);
    EXPECT_EQ(s->GetClipboardPermission(4, true), c.type4_v2h);
    EXPECT_EQ(s->GetClipboardPermission(4, false), c.type4_h2v);
    EXPECT_EQ(s->GetClipboardPermission(5, true), c.type5);
    EXPECT_EQ(s->GetClipboardPermission(6, true), c.type6);
  }
}


TEST(ClipboardSync, SwitchesStoreTheirStateAndTheRemoteToLocalQuirk) {
  struct Case {
    const char* name;
    bool content;
    const char* v2h_after, *h2v_after;
    bool h2v_checked;
  };
  const Case cases[] = {
      {"content allowed: both toggle off", true, "0", "0", false},
      // Without content copy-paste the permission is false whatever the flag: stored "0", unchecked.
      {"content forbidden", false, "0", "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The account's web setting forbids content copy-paste without fixing the sync items.
    CommandSession s(HostKind{}, [&](zvtest::SessionFixture& fx) {
      fx.Set("DesktopIconClick", "Username", "alice");
      if (!c.content) fx.Set("alice", "web_copy_paste", "0");
    });
    s.Connect();
    ASSERT_FALSE(s->parts().permissions.clipboard_policy().load());
    s->OnBlockV2HClipboard();
    s->OnBlockH2VClipboard();
    EXPECT_EQ(s.fx.Get(kHost, "ClipboardSyncV2H"), c.v2h_after);
    EXPECT_EQ(s.fx.Get(kHost, "ClipboardSyncH2V"), c.h2v_after);
    EXPECT_FALSE(Checked(s->menus().tool_bar().actions_menu(), menu::kClipboardLocalToRemote));
    EXPECT_EQ(Checked(s->menus().tool_bar().actions_menu(), menu::kClipboardRemoteToLocal), c.h2v_checked);
    // The kept quirk: without content copy-paste the flag turns on though the item shows off.
    EXPECT_EQ(s->parts().permissions.clipboard_h2v().load(), !c.content);
    s->OnBlockV2HClipboard();
    s->OnBlockH2VClipboard();
    EXPECT_EQ(s.fx.Get(kHost, "ClipboardSyncV2H"), "1");
    EXPECT_EQ(s.fx.Get(kHost, "ClipboardSyncH2V"), c.content ? "1" : "0");
    EXPECT_TRUE(s->parts().permissions.clipboard_h2v().load());
  }
}

TEST(ClipboardKeystrokes, FirstHundredUnitsNeverHalfAPair) {
  const std::u16string emoji = u"\U0001F600";  // two UTF-16 units, four UTF-8 bytes
  struct Case {
    const char* name;
    std::u16string text;
    std::string want;  // without the terminating zero
  };
  const Case cases[] = {
      {"150 characters: the first 100", std::u16string(150, u'a'), std::string(100, 'a')},
      {"a pair across the cut is left out whole", std::u16string(99, u'b') + emoji + u"c", std::string(99, 'b')},
      {"a pair inside the cut stays", std::u16string(98, u'b') + emoji + u"c", std::string(98, 'b') + "\xF0\x9F\x98\x80"},
      {"short text whole", u"h\u00e9", "h\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> want(c.want.begin(), c.want.end());
    want.push_back(0);
    EXPECT_EQ(KeystrokeText(c.text), want);
  }
}

TEST(ClipboardKeystrokes, Message141AtTheHost) {
  CommandSession s(HostKind{});
  s.Connect();
  s.Sent();
  s->parts().clipboard.SendKeystrokeText(std::u16string(150, u'x'));
  protocol::Bytes want = {141, 0, 0, 0, 101};
  want.insert(want.end(), 100, 'x');
  want.push_back(0);
  EXPECT_EQ(s.Sent(), want);
}

}  // namespace
}  // namespace viewer
