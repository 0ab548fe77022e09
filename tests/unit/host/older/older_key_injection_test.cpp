// Key injection in the older release against the recording input fake: no Ctrl-letter shortcuts for
// any viewer and no Slovak or Polish exception.
#include <gtest/gtest.h>

#include "host/app/edition_policy.h"
#include "host/app/host_input_injector.h"
#include "platform/input/fake_input.h"

namespace host {
namespace {

using platform::input::FakeInput;
using platform::input::KeyboardInput;
using platform::input::KeyboardLayout;
constexpr uint32_t UP = platform::input::KEYEVENTF_KEYUP;

// A US layout that reports another layout id, to reach the layout exceptions.
class RelabelledLayout : public FakeInput {
 public:
  explicit RelabelledLayout(uint16_t id) : id_(id) {}
  bool GetForegroundKeyboardLayout(KeyboardLayout* layout) override {
    *layout = (KeyboardLayout{id_} << 16) | id_;
    return true;
  }

 private:
  uint16_t id_;
};

TEST(OlderKeyInjection, F14FromViewer12Build7800StaysF14OnlyInTheOlderRelease) {
  struct Case {
    const EditionPolicy* edition;
    std::vector<KeyboardInput> expected;
  };
  const Case cases[] = {
      {&kOlderEdition, {{0x7D, 0x65, 0}, {0x7D, 0x65, UP}}},
      {&kStandardEdition, {{0x11, 0, 0}, {0x43, 0, 0}, {0x43, 0, UP}, {0x11, 0, UP}, {0x7D, 0x65, UP}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edition->name);
    ScopedEdition edition(*c.edition);
    FakeInput input;
    HostInputInjector injector(input, nullptr, nullptr);
    injector.SetViewer(12, 7800);
    injector.ProcessKeyEvent(0xFFCB, true);  // F14
    injector.ProcessKeyEvent(0xFFCB, false);
    EXPECT_EQ(input.key_events(), c.expected);
  }
}

TEST(OlderKeyInjection, NoSlovakOrPolishExceptionOtherRowsKept) {
  struct Case {
    uint16_t layout_id;
    bool ctrl_alt;
    uint16_t ch;
    bool older_typed_as_key;
    bool current_typed_as_key;
  };
  const Case cases[] = {
      {0x0415, true, 'a', true, false},   // Polish with Ctrl and Alt held
      {0x040A, false, '@', false, false}, // the Spanish row stays
      {0x041F, false, '#', false, false}, // the Turkish row stays
  };
  for (const Case& c : cases) {
    for (bool older : {true, false}) {
      SCOPED_TRACE(::testing::Message() << std::hex << c.layout_id << " older " << older);
      RelabelledLayout input(c.layout_id);
      input::KeyInjector injector(input::InputTargets{&input, nullptr, nullptr});
      injector.set_older_rules(older);
      if (c.ctrl_alt) {
        injector.InjectKey(0xA2, false, false);
        injector.InjectKey(0xA4, false, false);
      }
      KeyboardLayout layout = 0;
      input.GetForegroundKeyboardLayout(&layout);
      EXPECT_EQ(injector.SearchVirtualKey(c.ch, layout).has_value(),
                older ? c.older_typed_as_key : c.current_typed_as_key);
    }
  }
}

}  // namespace
}  // namespace host
