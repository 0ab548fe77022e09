#include "host/services/clipboard_watcher.h"

#include <gtest/gtest.h>

#include "platform/ui/fake_clipboard.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct Rig {
  ui::FakeClipboard* clipboard = nullptr;
  std::unique_ptr<host::ClipboardWatcher> watcher;
  bool set_by_viewer = false;
  bool viewer_text_on_clipboard = true;
  std::vector<std::string> sent;

  Rig(bool hears_owner_changes, int mode) {
    auto cb = std::make_unique<ui::FakeClipboard>();
    cb->SetHearsOwnerChanges(hears_owner_changes);
    clipboard = cb.get();
    host::ClipboardWatcherDeps d;
    d.take_set_by_viewer = [this] { return std::exchange(set_by_viewer, false); };
    d.clear_viewer_text_on_clipboard = [this] { viewer_text_on_clipboard = false; };
    d.store_outgoing_text = [this](std::string t) { sent.push_back(std::move(t)); };
    watcher = host::ClipboardWatcher::Start(std::move(cb), mode, std::move(d));
  }
};

TEST(ClipboardWatcher, ListensUnlessTheServiceOwnsANotifyingClipboard) {
  struct Case {
    bool hears;
    int mode;
    bool listening;
  } cases[] = {
      {true, 0, true}, {true, 2, true}, {true, 3, false}, {true, 4, false},
      // Polling stands for the older chain, which watched whatever the mode.
      {false, 0, true}, {false, 3, true},
  };
  for (const Case& c : cases) {
    Rig r(c.hears, c.mode);
    ASSERT_TRUE(r.watcher);
    EXPECT_EQ(r.watcher->new_approach(), c.mode >= 3);
    EXPECT_EQ(r.watcher->listening(), c.listening) << c.hears << " " << c.mode;
    r.clipboard->CopyFromOtherProgram({{ui::ClipFormat::kText, Bytes("copied")}});
    EXPECT_EQ(r.sent, c.listening ? std::vector<std::string>{"copied"} : std::vector<std::string>{});
  }
}

TEST(ClipboardWatcher, SwallowsTheViewersOwnTextOnceAndIgnoresCopiesWithoutText) {
  Rig r(true, 0);
  r.set_by_viewer = true;
  r.clipboard->CopyFromOtherProgram({{ui::ClipFormat::kText, Bytes("from the viewer")}});
  EXPECT_TRUE(r.sent.empty());
  EXPECT_FALSE(r.set_by_viewer);
  EXPECT_TRUE(r.viewer_text_on_clipboard);  // still the viewer's text

  r.clipboard->CopyFromOtherProgram({{ui::ClipFormat::kPng, Bytes("\x89PNG")}, {ui::ClipFormat::kUriList, Bytes("file:///a")}});
  EXPECT_TRUE(r.sent.empty());

  r.clipboard->CopyFromOtherProgram({{ui::ClipFormat::kText, Bytes("host's own")}, {ui::ClipFormat::kHtml, Bytes("<b>h</b>")}});
  EXPECT_EQ(r.sent, std::vector<std::string>{"host's own"});
  EXPECT_FALSE(r.viewer_text_on_clipboard);
}

// The process-wide skip flag lets one change pass unsent, then clears itself.
TEST(ClipboardWatcher, SkipFlagLetsTheNextChangePassUnsent) {
  Rig r(true, 0);
  host::g_clipboardWatcherSkip = true;
  r.clipboard->CopyFromOtherProgram({{ui::ClipFormat::kText, Bytes("first")}});
  EXPECT_TRUE(r.sent.empty());
  EXPECT_FALSE(host::g_clipboardWatcherSkip.load());
  r.clipboard->CopyFromOtherProgram({{ui::ClipFormat::kText, Bytes("second")}});
  EXPECT_EQ(r.sent, std::vector<std::string>{"second"});
}

}  // namespace
